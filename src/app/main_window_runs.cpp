#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <utility>

#include "app/file_list_model.h"
#include "app/main_window.h"
#include "app/pictures.h"
#include "app/qt_text.h"
#include "base/text.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "ui/main/drive_list.h"
namespace nuvrel::app {

using namespace nuvrel::i18n;

// ---- drives ----

void MainWindow::draw_drives() {
  m_driveTree->clear();
  auto* root = new QTreeWidgetItem(m_driveTree, QStringList(text(kTextMyComputer)));
  root->setIcon(0, FolderImage(0));
  std::vector<std::string> images;
  images.reserve(static_cast<std::size_t>(m_images.size()));
  for (const QString& image : m_images) images.push_back(image.toStdString());
  const std::vector<DriveNote> notes = get_drives(m_program.catalogue, images);
  for (std::size_t k = 0; k < m_program.catalogue.Drives.size(); ++k) {
    new QTreeWidgetItem(root, QStringList(fromStd(DriveCaption(m_program.catalogue.Drives[k]))));
    drawDriveNode(static_cast<int>(k));
  }
  drawDriveHints();
  m_driveTree->expandAll();
  m_fastSearchLabel->setText(fromStd(FastSearchCaption(m_program.LanguageBase, m_program.catalogue.Drives.size())));
  // A refused image is forgotten, so that a refresh does not refuse it again.
  for (const DriveNote& note : notes)
    if (note.refusesImage()) m_images.removeAll(QString::fromStdString(note.source));
  m_driveNotes.insert(m_driveNotes.end(), notes.begin(), notes.end());
  if (m_started) tellDriveNotes();
}

void MainWindow::drawDriveHints() {
  QTreeWidgetItem* root = m_driveTree->topLevelItem(0);
  for (std::size_t k = 0; root != nullptr && k < m_program.catalogue.Drives.size(); ++k) {
    const DriveInfo& drive = m_program.catalogue.Drives[k];
    std::string hint = DriveSourceText(m_program.LanguageBase, drive);
    if (const std::string space = DriveSpaceText(m_program.LanguageBase, drive); !space.empty()) hint += "\n" + space;
    root->child(static_cast<int>(k))->setToolTip(0, fromStd(hint));
  }
}

void MainWindow::tellDriveNotes() {
  for (const DriveNote& note : std::exchange(m_driveNotes, {}))
    m_services.out_text(DriveNoteText(m_program.LanguageBase, note),
                        note.refusesImage() ? MsgKind::Error : MsgKind::Plain, note.refusesImage());
}

void MainWindow::drawDriveNode(int index) {
  QTreeWidgetItem* root = m_driveTree->topLevelItem(0);
  if (root == nullptr || index >= root->childCount()) return;
  root->child(index)->setIcon(
      0, DriveNodeImage(m_program.catalogue.Drives[static_cast<std::size_t>(index)].Selected == 1));
}

void MainWindow::noteUnreadableDrives() {
  for (const DriveInfo& drive : m_program.catalogue.Drives) {
    if (SourceReadable(drive)) continue;
    m_services.out_text(
        OwnText(m_program.LanguageBase, kOwnNeedsRootRights, {DriveRoot(drive.Letter), drive.Source, kProductName}),
        MsgKind::Plain, false);
  }
}

void MainWindow::DriveHTMLTreeviewClick(QTreeWidgetItem* item) {
  if (item == nullptr || item->parent() == nullptr) return;
  const int index = item->parent()->indexOfChild(item);
  toggle_drive(m_program.catalogue, static_cast<std::size_t>(index));
  drawDriveNode(index);
}

void MainWindow::attachImages(const QStringList& images) {
  if (!m_logic.Controls.drivePanel) return;  // the drive table is in use by a run
  for (const QString& image : images) {
    const QString path = QFileInfo(image).absoluteFilePath();
    if (!m_images.contains(path)) m_images.append(path);
  }
  draw_drives();
  tickAttachedImages();
}

// Images the user named (as arguments, chosen or dropped) are what the user
// wants scanned: they start ticked, beside the usual first drive.
void MainWindow::tickAttachedImages() {
  for (std::size_t k = 0; k < m_program.catalogue.Drives.size(); ++k) {
    DriveInfo& drive = m_program.catalogue.Drives[k];
    if (!m_images.contains(QString::fromStdString(drive.Source))) continue;
    drive.Selected = 1;
    drawDriveNode(static_cast<int>(k));
  }
}

void MainWindow::AddDiskImageClick() {
  const QStringList chosen =
      QFileDialog::getOpenFileNames(this, ownText(kOwnAddDiskImageTitle), QString(),
                                    ownText(kOwnDiskImagesFilter, {"*.img *.dd *.raw *.bin *.iso *.vhd"}) +
                                        QStringLiteral(";;") + ownText(kOwnAllFilesFilter, {"*"}));
  if (!chosen.isEmpty()) attachImages(chosen);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    if (!url.isLocalFile()) return;
  event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.append(url.toLocalFile());
  attachImages(files);
  event->acceptProposedAction();
}

// ---- runs ----

// A run executes inside the click that started it; closing the window asks it
// to stop, so that the program does not go on reading a volume unseen.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (m_logic.Controls.stopButton) m_program.StopRequested = true;
  QMainWindow::closeEvent(event);
}

void MainWindow::StartAdvToolButtonClick() {
  const bool starting = m_logic.Controls.scanCaption == kTextStartScan;
  m_logic.StartScanClick();
  if (!starting) return;
  drawFolderTree();
  draw_types();
  showTotal();
}

void MainWindow::UndeleteAdvToolButtonClick() {
  m_logic.UndeleteClick(m_targetFolder->text().toStdString(), [this] { return m_keepFolders->isChecked(); });
  showTotal();
  refreshList();
}

void MainWindow::WipeAdvToolButtonClick() {
  const bool starting = m_logic.Controls.wipeCaption == kTextStartWipe;
  m_logic.WipeClick([this] {
    QMessageBox box(QMessageBox::Question, productName(), text(kTextWipeQuestion), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  });
  if (!starting) return;
  draw_types();
  showTotal();
  refreshList();
}

void MainWindow::StopButtonClick() { m_program.StopRequested = true; }

std::optional<std::string> MainWindow::askSavePath(const std::string& suggestedName) {
  const QString path = QFileDialog::getSaveFileName(this, QString(), fromStd(suggestedName));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

void MainWindow::ReadSelectedMftClick() {
  const std::string error = m_logic.ReadSelectedMft([this](const std::string& name) { return askSavePath(name); });
  if (!error.empty()) QMessageBox::critical(this, productName(), fromStd(error));
}

void MainWindow::ReadFirstSectorClick() {
  const std::string error = m_logic.ReadFirstSectors([this](const std::string& name) { return askSavePath(name); });
  if (!error.empty()) QMessageBox::critical(this, productName(), fromStd(error));
}

// ---- the target folder ----

namespace {

// The folder itself, or the nearest folder above it that exists: a dialog
// started at a missing folder would open somewhere else entirely.
QString nearestExistingFolder(const QString& folder) {
  QString path = QDir::cleanPath(folder);
  while (!path.isEmpty() && !QFileInfo(path).isDir()) {
    const QString parent = QFileInfo(path).path();
    if (parent == path) break;
    path = parent;
  }
  return path;
}

}  // namespace

void MainWindow::SaveAdvDirectoryEditBrowse() {
  const QString folder = QFileDialog::getExistingDirectory(this, ownText(kOwnSelectFolderTitle),
                                                           nearestExistingFolder(m_targetFolder->text()));
  if (!folder.isEmpty()) setTargetFolder(folder);
}

void MainWindow::OpenLabelClick() { QDesktopServices::openUrl(QUrl::fromLocalFile(m_targetFolder->text())); }

}  // namespace nuvrel::app
