/*
 * Runs the file list, its preview and the two trees that filter it. The event filter turns mouse,
 * key and focus events into handler calls; these change m_logic, and the list is then refreshed or
 * reloaded from the model. Both trees write to the same filter in m_logic, so the tree used last
 * decides what the list shows. m_previewPicture holds the picture at full size for refitting, and
 * is emptied whenever the list is reloaded or left.
 */
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>

#include "app/file_list_model.h"
#include "app/main_window.h"
#include "app/pictures.h"
#include "app/qt_text.h"
#include "base/text.h"
#include "dispatch/dispatch.h"
#include "dispatch/preview.h"
#include "i18n/lang_text.h"
namespace nuvrel::app {
namespace {

using namespace nuvrel::i18n;

// Folder nodes carry the first three values and type nodes the last. They start at Qt::UserRole to
// keep clear of the roles Qt uses itself.
constexpr int kFolderIdRole = Qt::UserRole;
constexpr int kDriveLetterRole = Qt::UserRole + 1;
constexpr int kLevelRole = Qt::UserRole + 2;
constexpr int kTypeNoRole = Qt::UserRole + 3;
// A press on the status header this far from its left edge or more means
// its "Preview" word.
constexpr int kPreviewHeaderX = 80;

// Adds the children of a node, not the node itself, and goes down depth first. drawFolderTree
// starts it at level 1, so a child of the root gets 1 and that child's own children get 2.
void addFolderNodes(QTreeWidgetItem* parent, const FolderNode& node, int level) {
  for (const FolderNode& child : node.children) {
    auto* item = new QTreeWidgetItem(parent, QStringList(fromStd(child.caption)));
    item->setIcon(0, FolderImage(child.image));
    item->setData(0, kFolderIdRole, child.folderId);
    // Stored as an int; FolderHTMLTreeviewChange casts it back to a char.
    item->setData(0, kDriveLetterRole, static_cast<int>(child.driveLetter));
    item->setData(0, kLevelRole, level);
    addFolderNodes(item, child, level + 1);
  }
}

}  // namespace

// ---- the file list ----

void MainWindow::reloadList() {
  m_model->reload();
  // After a reload the rows may stand for other files, so the old picture must not come back on
  // the next resize.
  m_previewPicture = QPixmap();
}

void MainWindow::refreshList() { m_model->refreshRows(); }

void MainWindow::showTotal() {
  // With nothing ticked the size is 0 and the label is hidden instead of showing a zero.
  if (m_logic.CheckedSize > 0) {
    m_totalLabel->setText(text(kTextTotalFileSize).toHtmlEscaped() + QStringLiteral(" <b>") +
                          fromStd(SizeText(m_logic.CheckedSize)) + QStringLiteral("</b>"));
    m_totalLabel->show();
  } else {
    m_totalLabel->hide();
  }
}

void MainWindow::AdvListViewLeftClickCell(int row, int column, bool shift) {
  m_logic.ClickRow(row, column, shift);
  showTotal();
  refreshList();
}

void MainWindow::AdvListViewKeyDown(int key) {
  // Space works on the current row and needs one; other keys only have the rows refreshed.
  if (key == Qt::Key_Space && m_list->currentIndex().isValid()) {
    m_logic.SpaceBar(m_list->currentIndex().row());
    showTotal();
  }
  refreshList();
}

void MainWindow::AdvListViewColumnClick(int column) {
  if (m_program.catalogue.ViewIndex.empty() || !m_logic.Controls.sortSelector) return;
  // Columns count from 0 and sort keys from 1, so column 0 sorts by key 1.
  const int key = column + 1;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_logic.SortBy(key);
  // The selector has entries only up to kTextSortModified - kTextSortNone. A column beyond that
  // still sorts, but the choice becomes -1, which leaves the selector with no entry shown.
  m_logic.Controls.sortChoice = key <= kTextSortModified - kTextSortNone ? key : -1;
  {
    // Keeps the selector from announcing a change made by the program, which could start a second
    // sort.
    const QSignalBlocker quiet(m_sortSelector);
    m_sortSelector->setCurrentIndex(m_logic.Controls.sortChoice);
  }
  reloadList();
  QApplication::restoreOverrideCursor();
}

void MainWindow::SortByALComboBoxChange(int index) {
  // Kept even when the list is empty, so the choice is not lost although there is nothing to sort
  // yet.
  m_logic.Controls.sortChoice = index;
  if (m_program.catalogue.ViewIndex.empty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_logic.SortBy(index);
  reloadList();
  QApplication::restoreOverrideCursor();
}

// Makes the active word bold and brings up the matching face, so header and content cannot
// disagree.
void MainWindow::setStatusHeader(bool preview) {
  const auto word = [this](int number, bool active) {
    QString html = QStringLiteral("<span style=\"color:#FFFFFF; font-size:11pt; font-family:Tahoma;\">%1</span>")
                       .arg(text(number).toHtmlEscaped());
    // A left-to-right mark after each word keeps a right-to-left language's
    // two words in their places.
    return (active ? QStringLiteral("<b>") + html + QStringLiteral("</b>") : html) + QStringLiteral("&#x200E;");
  };
  // Left to right in every language: the 80-pixel rule measures from the left.
  m_statusHeader->setText(QStringLiteral("<div dir=\"ltr\">") + QStringLiteral("&nbsp;").repeated(4) +
                          word(kTextStatusTab, !preview) + QStringLiteral("&nbsp;").repeated(19) +
                          word(kTextPreviewTab, preview) + QStringLiteral("</div>"));
  // The cast gives both branches of the conditional one common type, QWidget.
  m_faces->setCurrentWidget(preview ? static_cast<QWidget*>(m_preview) : m_log);
}

void MainWindow::AdvListViewSelectItem() {
  setStatusHeader(true);
  showPreview();
}

void MainWindow::showPreview() {
  // Emptied first, so that every early return below leaves no trace of the file shown before.
  m_previewPicture = QPixmap();
  m_preview->clear();
  const TFoundFile* file = m_model->fileAt(m_list->currentIndex().row());
  if (file == nullptr) return;
  const auto notice = [this](int number) {
    m_preview->setText(QStringLiteral("<p align=\"center\">%1</p>").arg(text(number).toHtmlEscaped()));
  };
  // Kind and size are checked before anything is read. A file of exactly kPreviewMaxBytes is still
  // shown.
  if (PreviewFoundFile(*file) != PreviewKind::Picture || file->Size > kPreviewMaxBytes) {
    notice(kTextNoPreviewForType);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto bytes = ReadFoundFile(m_program, *file, kPreviewMaxBytes);
  QImage picture;
  // The tests run from left to right: bytes is only dereferenced once it is known to hold data.
  const bool decoded =
      bytes && picture.loadFromData(bytes->data(), static_cast<int>(bytes->size())) && !picture.isNull();
  // Restored before the result is looked at, so the failure path does not leave the wait cursor
  // on.
  QApplication::restoreOverrideCursor();
  if (!decoded) {
    notice(kTextNoPreviewCorrupted);
    return;
  }
  m_previewPicture = QPixmap::fromImage(picture);
  showPreviewPicture();
}

// Scales from the stored original each time, so repeated resizing does not blur the picture. It
// shrinks but never enlarges: in a room of 400 by 300, a picture of 800 by 400 becomes 400 by 200,
// and one of 200 by 100 stays as it is.
void MainWindow::showPreviewPicture() {
  if (m_previewPicture.isNull()) return;
  const QSize room = m_faces->size() - QSize(8, 8);
  QPixmap shown = m_previewPicture;
  if (shown.width() > room.width() || shown.height() > room.height())
    shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  m_preview->setPixmap(shown);
}

// Returns to the log and drops the current row as well, so a later press on the preview word finds
// no row and gives the notice instead.
void MainWindow::AdvListViewExit() {
  setStatusHeader(false);
  m_preview->clear();
  m_previewPicture = QPixmap();
  m_list->clearSelection();
  m_list->setCurrentIndex(QModelIndex());
}

void MainWindow::HTMLabelStatusMouseDown(int x) {
  // Position 79 still means the log; 80 is the first that means the preview.
  if (x < kPreviewHeaderX) {
    setStatusHeader(false);
    return;
  }
  if (!m_list->currentIndex().isValid()) {
    m_services.out_text(LangText(m_program.LanguageBase, kTextNoFilesToPreview), MsgKind::Information, true);
    return;
  }
  AdvListViewSelectItem();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Events can arrive while the window is still being built, before these widgets exist.
  if (m_list == nullptr || m_faces == nullptr) return QMainWindow::eventFilter(watched, event);
  // In a Qt item view mouse presses go to the viewport, while keys and focus go to the view
  // itself. The press is not swallowed, so Qt still moves the current row afterwards.
  if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = dynamic_cast<QMouseEvent*>(event);
    const QModelIndex index = m_list->indexAt(press->position().toPoint());
    if (press->button() == Qt::LeftButton && index.isValid())
      AdvListViewLeftClickCell(index.row(), index.column(), press->modifiers().testFlag(Qt::ShiftModifier));
  } else if (watched == m_list && event->type() == QEvent::KeyPress) {
    const int key = dynamic_cast<QKeyEvent*>(event)->key();
    AdvListViewKeyDown(key);
    // Space has been dealt with, and the view must not act on it a second time.
    if (key == Qt::Key_Space) return true;
  } else if (watched == m_list && event->type() == QEvent::FocusOut) {
    // Opening a popup or switching to another window does not count as leaving the list, so the
    // preview stays.
    const Qt::FocusReason reason = dynamic_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) AdvListViewExit();
  } else if (watched == m_statusHeader && event->type() == QEvent::MouseButtonPress) {
    if (m_statusHeader->isEnabled())
      HTMLabelStatusMouseDown(static_cast<int>(dynamic_cast<QMouseEvent*>(event)->position().x()));
    // The press is swallowed even when the header is disabled.
    return true;
  } else if (watched == m_faces && event->type() == QEvent::Resize) {
    showPreviewPicture();
  } else if ((watched == m_folderTree || watched == m_typeTree) && event->type() == QEvent::FocusIn) {
    // Entering a tree applies its current node again, because the other tree may have replaced the
    // shared filter meanwhile.
    auto* tree = dynamic_cast<QTreeWidget*>(watched);
    if (tree == m_folderTree) {
      FolderHTMLTreeviewChange(tree->currentItem());
    } else {
      TypesTreeViewChange(tree->currentItem());
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- trees ----

void MainWindow::drawFolderTree() {
  // Clearing and refilling can change the current item; with signals blocked, that does not reach
  // the handlers and reload the list.
  const QSignalBlocker quiet(m_folderTree);
  m_folderTree->clear();
  auto* root = new QTreeWidgetItem(m_folderTree, QStringList(fromStd(m_logic.FolderTree.caption)));
  root->setIcon(0, FolderImage(0));
  root->setData(0, kLevelRole, 0);
  addFolderNodes(root, m_logic.FolderTree, 1);
  root->setExpanded(true);
}

void MainWindow::draw_types() {
  const QSignalBlocker quiet(m_typeTree);
  m_typeTree->clear();
  auto* root = new QTreeWidgetItem(m_typeTree, QStringList(text(kTextMyComputer)));
  root->setIcon(0, FolderImage(0));
  // Type 0 on the root means no filter by type.
  root->setData(0, kTypeNoRole, 0);
  const QIcon typeImage = style()->standardIcon(QStyle::SP_FileIcon);
  for (const TypeNode& type : m_logic.draw_types()) {
    auto* node = new QTreeWidgetItem(root, QStringList(fromStd(type.caption)));
    node->setIcon(0, typeImage);
    node->setData(0, kTypeNoRole, static_cast<int>(type.typeNo));
  }
  root->setExpanded(true);
}

void MainWindow::FolderHTMLTreeviewChange(QTreeWidgetItem* node) {
  if (m_updatingPanels || !m_logic.Controls.fileList) return;
  // No node counts as the root: level 0 lifts the filter.
  const int level = node == nullptr ? 0 : node->data(0, kLevelRole).toInt();
  if (level == 0) {
    m_logic.set_folder_filter(0, 0, 0);
  } else {
    // The last argument, 0, drops any filter by type; TypesTreeViewChange in turn passes 0 for
    // folder and drive.
    m_logic.set_folder_filter(node->data(0, kFolderIdRole).toInt(),
                              static_cast<char>(node->data(0, kDriveLetterRole).toInt()), 0);
  }
  reloadList();
}

void MainWindow::TypesTreeViewChange(QTreeWidgetItem* node) {
  if (m_updatingPanels || !m_logic.Controls.fileList) return;
  m_logic.set_folder_filter(0, 0, node == nullptr ? 0 : static_cast<std::uint16_t>(node->data(0, kTypeNoRole).toInt()));
  reloadList();
}

void MainWindow::AdvNavBarLeftPanelActivate(int /*panel*/) {
  if (m_updatingPanels || !m_logic.Controls.fileList) return;
  m_logic.set_folder_filter(0, 0, 0);
  if (QTreeWidgetItem* root = m_folderTree->topLevelItem(0)) {
    // The filter is already lifted above, so selecting the root must not trigger its handler; the
    // list is reloaded once, below.
    const QSignalBlocker quiet(m_folderTree);
    m_folderTree->setCurrentItem(root);
  }
  reloadList();
}

}  // namespace nuvrel::app
