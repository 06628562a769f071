/*
 * Shows the drives as rows under one root and runs the commands on them: ticking, attaching
 * images, unlocking, saving an image and the scan options. The catalogue's drive table holds the
 * state, and a row's position is the drive's index in that table, so both must be renewed
 * together, as drawDrives does. Notes from reading the drives are queued until start() has been
 * called. The widgets are built without words; applyTexts fills them in and runs again for another
 * language.
 */
#include "app/drives_panel.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "app/dump_questions.h"
#include "app/links.h"
#include "app/pictures.h"
#include "app/qt_text.h"

namespace nuvrel::app {

using namespace nuvrel::i18n;

DrivesPanel::DrivesPanel(MainLogic& logic, WindowRunServices& services, const QStringList& images, QWidget* parent)
    : QWidget(parent), m_logic(logic), m_program(logic.program()), m_services(services) {
  // Made absolute, since these paths are later compared as text with the sources of the drives and
  // with images attached afterwards.
  for (const QString& image : images) m_images.append(QFileInfo(image).absoluteFilePath());
  setObjectName(QStringLiteral("AdvNavBarPanelDrives"));
  // Only the widgets are built here; the rows come with showDrives.
  buildTree();
  buildMenu();
}

void DrivesPanel::buildTree() {
  auto* drives = new QVBoxLayout(this);
  drives->setContentsMargins(2, 2, 2, 2);
  auto* header = new QHBoxLayout;
  m_fastSearchLabel = new QLabel(this);
  m_fastSearchLabel->setObjectName(QStringLiteral("FastSearchSection"));
  QFont bold = m_fastSearchLabel->font();
  bold.setBold(true);
  m_fastSearchLabel->setFont(bold);
  m_refreshButton = new QToolButton(this);
  m_refreshButton->setObjectName(QStringLiteral("RefreshAdvRepeatButton"));
  m_refreshButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  m_refreshButton->setAutoRaise(true);
  header->addWidget(m_fastSearchLabel, 1);
  header->addWidget(m_refreshButton, 0, Qt::AlignRight);
  drives->addLayout(header);
  m_driveTree = new QTreeWidget(this);
  m_driveTree->setObjectName(QStringLiteral("DriveHTMLTreeview"));
  m_driveTree->setHeaderHidden(true);
  m_driveTree->setIconSize(QSize(32, 16));
  m_driveTree->setContextMenuPolicy(Qt::CustomContextMenu);
  drives->addWidget(m_driveTree, 1);
  drives->addWidget(buildLinks());
  // Unlike showDrives, a refresh does not tick the attached images again.
  connect(m_refreshButton, &QToolButton::clicked, this, [this] {
    drawDrives();
    noteUnreadableDrives();
  });
  connect(m_driveTree, &QTreeWidget::itemClicked, this, &DrivesPanel::toggleDrive);
  connect(m_driveTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = m_driveTree->itemAt(at);
    // Only a drive's row has a parent. The root and the empty space give -1, which turns the
    // commands for a single drive off and leaves the others usable. The index is kept for the
    // command chosen from the menu.
    m_menuDrive = item != nullptr && item->parent() != nullptr ? item->parent()->indexOfChild(item) : -1;
    m_saveImage->setEnabled(m_menuDrive >= 0);
    // The index is tested first, as -1 must not reach the drive table.
    m_unlock->setEnabled(m_menuDrive >= 0 && m_program.catalogue.Drives[static_cast<std::size_t>(m_menuDrive)].Locked);
    m_menu->exec(m_driveTree->viewport()->mapToGlobal(at));
  });
}

QWidget* DrivesPanel::buildLinks() {
  auto* links = new QWidget(this);
  auto* column = new QVBoxLayout(links);
  column->setContentsMargins(2, 4, 2, 2);
  const QString site = QString::fromLatin1(kWebSite);
  const QString mail = QString::fromLatin1(kSupportMail);
  for (const auto& [caption, target] : {std::pair{QString(site).remove(QStringLiteral("https://")), site},
                                        std::pair{mail, QStringLiteral("mailto:") + mail}}) {
    // Address and caption are escaped because the label reads its text as HTML.
    auto* label =
        new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), caption.toHtmlEscaped()), links);
    label->setCursor(Qt::PointingHandCursor);
    // A label does not open links by itself unless told to; it only sends this signal.
    connect(label, &QLabel::linkActivated, this, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    column->addWidget(label);
  }
  return links;
}

// The entries start with empty texts, and those whose words or state change later are kept as
// members.
void DrivesPanel::buildMenu() {
  m_menu = new QMenu(this);
  m_menu->setObjectName(QStringLiteral("DrivesAdvPopupMenu"));
  m_selectAll = addTickCommand(&select_all_drives);
  m_unselectAll = addTickCommand(&unselect_all_drives);
  m_reverse = addTickCommand(&reverse_drive_selection);
  m_menu->addSeparator();
  m_addImage = m_menu->addAction(QString(), this, &DrivesPanel::addDiskImage);
  m_saveImage = m_menu->addAction(QString(), this, &DrivesPanel::saveDriveImage);
  m_saveImage->setObjectName(QStringLiteral("SaveDriveImage"));
  m_unlock = m_menu->addAction(QString(), this, &DrivesPanel::unlockDrive);
  m_unlock->setObjectName(QStringLiteral("UnlockDrive"));
  m_includeStreams = m_menu->addAction(QString());
  m_includeStreams->setObjectName(QStringLiteral("IncludeStreams"));
  m_includeStreams->setCheckable(true);
  // The signal comes only when the tick changes, so building the entry does not write the option.
  // The two options below work the same way.
  connect(m_includeStreams, &QAction::toggled, this, [this](bool on) { m_program.options.IncludeStreams = on; });
  m_searchLostFolders = m_menu->addAction(QString());
  m_searchLostFolders->setObjectName(QStringLiteral("SearchLostFolders"));
  m_searchLostFolders->setCheckable(true);
  connect(m_searchLostFolders, &QAction::toggled, this, [this](bool on) { m_program.options.SearchLostFolders = on; });
  m_searchByContent = m_menu->addAction(QString());
  m_searchByContent->setObjectName(QStringLiteral("SearchByContent"));
  m_searchByContent->setCheckable(true);
  connect(m_searchByContent, &QAction::toggled, this, [this](bool on) { m_program.options.SearchByContent = on; });
  m_firstSectorSeparator = m_menu->addSeparator();
  // The reading is passed on as a function that takes the question for a save path, so runDump
  // supplies the dialog and the logic stays free of widgets.
  m_readFirstSector = m_menu->addAction(QString(), this, [this] {
    runDump(window(), [this](const AskSavePath& askSavePath) { return m_logic.ReadFirstSectors(askSavePath); });
  });
}

// A command may change the tick of several drives, so all the rows are drawn again after it.
QAction* DrivesPanel::addTickCommand(void (*command)(Catalogue&)) {
  return m_menu->addAction(QString(), this, [this, command] {
    command(m_program.catalogue);
    drawAllDriveNodes();
  });
}

QString DrivesPanel::text(int number) const { return langText(m_program.LanguageBase, number); }

// The order matters: drawDrives fills the drive table and makes the rows that the ticking then
// marks.
void DrivesPanel::showDrives() {
  drawDrives();
  tickAttachedImages();
}

// Reads the drives again and rebuilds the tree from them. Rows are added in the order of the
// table, which is what lets the other methods use a row's position as the drive's index.
void DrivesPanel::drawDrives() {
  m_driveTree->clear();
  auto* root = new QTreeWidgetItem(m_driveTree, QStringList(text(kTextMyComputer)));
  root->setIcon(0, FolderImage(0));
  std::vector<std::string> images;
  images.reserve(static_cast<std::size_t>(m_images.size()));
  for (const QString& image : m_images) images.push_back(image.toStdString());
  // The attached images go in with each reading, or they would be missing from the list after a
  // refresh.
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
  // Added to the queue rather than replacing it, since the list may be drawn more than once before
  // start().
  m_driveNotes.insert(m_driveNotes.end(), notes.begin(), notes.end());
  if (m_started) tellDriveNotes();
}

// Writes caption and tooltip of the existing rows without reading the drives again. Each drive
// must have its row by now, as child() gives null past the last one. Without a root, before the
// first drawing, nothing is done.
void DrivesPanel::drawDriveHints() {
  QTreeWidgetItem* root = m_driveTree->topLevelItem(0);
  for (std::size_t k = 0; root != nullptr && k < m_program.catalogue.Drives.size(); ++k) {
    const DriveInfo& drive = m_program.catalogue.Drives[k];
    std::string hint = DriveSourceText(m_program.LanguageBase, drive);
    // An empty space text adds no line, so the tooltip has no blank one.
    if (const std::string space = DriveSpaceText(m_program.LanguageBase, drive); !space.empty()) hint += "\n" + space;
    // The caption is built from the drive each time, so the mark for a locked drive neither piles
    // up nor stays after an unlock.
    QString caption = fromStd(DriveCaption(drive));
    if (drive.Locked) {
      caption += QStringLiteral(" (%1)").arg(ownText(m_program.LanguageBase, kOwnDriveLocked));
      hint += "\n" + lockedHint(drive);
    }
    root->child(static_cast<int>(k))->setText(0, caption);
    root->child(static_cast<int>(k))->setToolTip(0, fromStd(hint));
  }
}

std::string DrivesPanel::lockedHint(const DriveInfo& drive) const {
  // The name of the command is taken from the same text as the menu entry, so that the hint
  // matches what the user sees there.
  return OwnText(m_program.LanguageBase, kOwnDriveLockedHint,
                 {DriveRoot(drive.Letter), OwnText(m_program.LanguageBase, kOwnUnlockDrive)});
}

void DrivesPanel::drawDriveNode(int index) {
  QTreeWidgetItem* root = m_driveTree->topLevelItem(0);
  // The tree may be empty or shorter than the table; there is then no icon to set.
  if (root == nullptr || index >= root->childCount()) return;
  root->child(index)->setIcon(
      0, DriveNodeImage(m_program.catalogue.Drives[static_cast<std::size_t>(index)].Selected == 1));
}

void DrivesPanel::drawAllDriveNodes() {
  for (int k = 0; k < static_cast<int>(m_program.catalogue.Drives.size()); ++k) drawDriveNode(k);
}

// From here on drawDrives tells its notes at once instead of leaving them in the queue.
void DrivesPanel::start() {
  m_started = true;
  tellDriveNotes();
}

void DrivesPanel::tellDriveNotes() {
  // The queue is emptied before the first note goes out, so each note is told once even if telling
  // it leads to another drawing.
  for (const DriveNote& note : std::exchange(m_driveNotes, {}))
    m_services.out_text(DriveNoteText(m_program.LanguageBase, note),
                        note.refusesImage() ? MsgKind::Error : MsgKind::Plain, note.refusesImage());
}

void DrivesPanel::noteUnreadableDrives() {
  for (const DriveInfo& drive : m_program.catalogue.Drives)
    if (drive.Locked) m_services.out_text(" " + lockedHint(drive), MsgKind::Plain, false);
}

void DrivesPanel::unlockDrive() {
  // The index dates from when the menu opened; the table may have been read again and be shorter
  // since.
  if (m_menuDrive < 0 || static_cast<std::size_t>(m_menuDrive) >= m_program.catalogue.Drives.size()) return;
  // A reference to the table's own entry, so the redraw below shows the drive's new state.
  DriveInfo& drive = m_program.catalogue.Drives[static_cast<std::size_t>(m_menuDrive)];
  const platform::Unlock unlock = UnlockDrive(drive, platform::VolumeDevice::Access::Read);
  const std::string said = UnlockText(m_program.LanguageBase, drive, unlock);
  m_services.out_text(said, unlock.opened() ? MsgKind::Plain : MsgKind::Error, false);
  drawDriveHints();
  // The message list has the result either way; only a failure also opens a box.
  if (unlock.opened()) return;
  std::string box = said;
  // Without polkit the window itself has to run with rights.
  if (unlock.kind == platform::Unlock::Kind::Failed)
    box += "\n\n" +
           OwnText(m_program.LanguageBase, kOwnNeedsRootRights, {DriveRoot(drive.Letter), drive.Source, kProductName});
  QMessageBox::warning(window(), productName(), fromStd(box).trimmed());
}

void DrivesPanel::toggleDrive(QTreeWidgetItem* item) {
  // The root has no parent, so a click on it toggles nothing.
  if (item == nullptr || item->parent() == nullptr) return;
  const int index = item->parent()->indexOfChild(item);
  // The tick lives in the catalogue; the row only shows it through its icon.
  toggle_drive(m_program.catalogue, static_cast<std::size_t>(index));
  drawDriveNode(index);
}

void DrivesPanel::attachImages(const QStringList& images) {
  if (!m_logic.Controls.drivePanel) return;  // the drive table is in use by a run
  for (const QString& image : images) {
    const QString path = QFileInfo(image).absoluteFilePath();
    // The path is already absolute here, so "a.img" and its full path count as one image.
    if (!m_images.contains(path)) m_images.append(path);
  }
  // Done even when no image was new, so naming a known image again ticks it again.
  showDrives();
}

// Images the user named (as arguments, chosen or dropped) are what the user
// wants scanned: they start ticked, beside the usual first drive.
void DrivesPanel::tickAttachedImages() {
  for (std::size_t k = 0; k < m_program.catalogue.Drives.size(); ++k) {
    DriveInfo& drive = m_program.catalogue.Drives[k];
    // Compares the text of the source with the absolute paths in m_images; drives that match none
    // keep their tick as it is.
    if (!m_images.contains(QString::fromStdString(drive.Source))) continue;
    drive.Selected = 1;
    drawDriveNode(static_cast<int>(k));
  }
}

void DrivesPanel::addDiskImage() {
  const QStringList chosen = QFileDialog::getOpenFileNames(
      window(), ownText(m_program.LanguageBase, kOwnAddDiskImageTitle), QString(),
      ownText(m_program.LanguageBase, kOwnDiskImagesFilter, {"*.img *.dd *.raw *.bin *.iso *.vhd"}) +
          QStringLiteral(";;") + ownText(m_program.LanguageBase, kOwnAllFilesFilter, {"*"}));
  // A cancelled dialog gives an empty list, and the drives are then not read again.
  if (!chosen.isEmpty()) attachImages(chosen);
}

void DrivesPanel::applyTexts() {
  // The caption includes the number of drives, so drawDrives sets it as well.
  m_fastSearchLabel->setText(fromStd(FastSearchCaption(m_program.LanguageBase, m_program.catalogue.Drives.size())));
  m_refreshButton->setToolTip(text(kTextRefreshList));
  m_selectAll->setText(text(kTextSelectAllDrives));
  m_unselectAll->setText(text(kTextUnselectAllDrives));
  m_reverse->setText(text(kTextReverseDrives));
  m_addImage->setText(ownText(m_program.LanguageBase, kOwnAddDiskImage));
  m_saveImage->setText(ownText(m_program.LanguageBase, kOwnSaveDriveImage));
  m_unlock->setText(ownText(m_program.LanguageBase, kOwnUnlockDrive));
  m_includeStreams->setText(ownText(m_program.LanguageBase, kOwnIncludeStreams));
  m_searchLostFolders->setText(ownText(m_program.LanguageBase, kOwnSearchLostFolders));
  m_searchByContent->setText(ownText(m_program.LanguageBase, kOwnSearchByContent));
  m_readFirstSector->setText(ownText(m_program.LanguageBase, kOwnReadFirstSector));
  // The root exists only after the first drawing; until then drawDrives will give it its text.
  if (m_driveTree->topLevelItemCount() > 0) m_driveTree->topLevelItem(0)->setText(0, text(kTextMyComputer));
  drawDriveHints();
}

// Gives the image path, or nothing when the user cancels or the path is refused. A refusal has
// been shown to the user by then, so the caller simply stops. Drive c is offered as "drive-c.img"
// in the home folder.
std::optional<QString> DrivesPanel::askImagePath(const DriveInfo& drive) {
  const QString suggested = QDir::home().filePath(QStringLiteral("drive-%1.img").arg(QChar::fromLatin1(drive.Letter)));
  QString caption = ownText(m_program.LanguageBase, kOwnSaveDriveImage);
  // The dots that announce a dialog in the menu do not belong in the dialog's title.
  caption.remove(QStringLiteral("..."));
  // The dialog itself asks before an existing image is chosen: one without its map then starts again.
  const QString image =
      QFileDialog::getSaveFileName(window(), caption, suggested, QStringLiteral("*.img *.dd *.raw *.bin;;*"));
  if (image.isEmpty()) return std::nullopt;
  // The map lies beside the image: "drive-c.img" has "drive-c.img.map". saveDriveImage builds the
  // name again in the same way, so the two must change together or the check covers another file
  // than the one written.
  const QString map = image + QStringLiteral(".map");
  const ImageFilesCheck check = RefuseImageFiles(drive, image.toStdString(), map.toStdString(), true);
  if (check.refusal == ImageRefusal::None) return image;
  QMessageBox::warning(window(), productName(), fromStd(ImageRefusalText(m_program.LanguageBase, drive, check)));
  return std::nullopt;
}

void DrivesPanel::saveDriveImage() {
  if (m_menuDrive < 0 || static_cast<std::size_t>(m_menuDrive) >= m_program.catalogue.Drives.size()) return;
  // A copy: the drive list may be read again while the dialogs are open.
  const DriveInfo drive = m_program.catalogue.Drives[static_cast<std::size_t>(m_menuDrive)];
  const std::optional<QString> image = askImagePath(drive);
  if (!image) return;
  const QString map = *image + QStringLiteral(".map");
  // The dialog lives on the stack; the connections made to it end when it goes at the end of this
  // method.
  QProgressDialog progress(
      ownText(m_program.LanguageBase, kOwnImaging, {DriveName(drive.Letter), image->toStdString(), map.toStdString()})
          .trimmed(),
      text(kTextStop), 0, 100, window());
  progress.setWindowTitle(productName());
  progress.setWindowModality(Qt::WindowModal);
  // Shown at once, where the default would wait to see whether the work takes long.
  progress.setMinimumDuration(0);
  // By default the dialog resets and hides itself on reaching 100, which could happen before
  // ImageDrive has returned.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // Stop only raises a flag; it does not itself end the call below.
  connect(&progress, &QProgressDialog::canceled, this, [this] { m_program.StopRequested = true; });
  // The progress is copied from the window's own bar; without one the dialog stays at 0 but can
  // still stop the run.
  if (QProgressBar* bar = m_services.progressBar())
    connect(bar, &QProgressBar::valueChanged, &progress, &QProgressDialog::setValue);
  progress.show();
  (void)m_logic.ImageDrive(drive, image->toStdString(), map.toStdString(), true);
}

void DrivesPanel::apply(const ControlStates& controls) {
  // While the panel is off a run is using the drive table, so the hints wait until it is on again.
  setEnabled(controls.drivePanel);
  // A scan may have unlocked drives.
  if (controls.drivePanel) drawDriveHints();
}

// The separator goes with its entry, or the menu would end in a bare line.
void DrivesPanel::setAdminMode(bool on) {
  m_firstSectorSeparator->setVisible(on);
  m_readFirstSector->setVisible(on);
}

}  // namespace nuvrel::app
