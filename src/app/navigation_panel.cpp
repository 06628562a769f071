/*
 * Lets the user pick, by page and tree node, which files the list shows. The draw methods rebuild
 * the trees from the logic's data and leave in each item's data roles what folderChosen and
 * typeChosen later read back. Those handlers and pageChosen set the logic's folder filter first
 * and then emit viewChanged. They act only while choosing() holds, and redraws block the tree's
 * signals, so that changes made by the program filter nothing.
 */
#include "app/navigation_panel.h"

#include <QEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/pictures.h"
#include "app/qt_text.h"

namespace nuvrel::app {
namespace {

using namespace nuvrel::i18n;

// Folder items carry the first three roles, type items only the last. The folder root has a level
// alone, which is why folderChosen tests the level before it reads the others.
constexpr int kFolderIdRole = Qt::UserRole;
constexpr int kDriveLetterRole = Qt::UserRole + 1;
constexpr int kLevelRole = Qt::UserRole + 2;
constexpr int kTypeNoRole = Qt::UserRole + 3;

// Adds the children of node, not node itself, depth first. drawFolderTree starts at level 1, so a
// folder inside a top one gets level 2 and no item made here shares the root's level 0.
void addFolderNodes(QTreeWidgetItem* parent, const FolderNode& node, int level) {
  for (const FolderNode& child : node.children) {
    auto* item = new QTreeWidgetItem(parent, QStringList(fromStd(child.caption)));
    item->setIcon(0, FolderImage(child.image));
    item->setData(0, kFolderIdRole, child.folderId);
    item->setData(0, kDriveLetterRole, static_cast<int>(child.driveLetter));
    item->setData(0, kLevelRole, level);
    addFolderNodes(item, child, level + 1);
  }
}

}  // namespace

NavigationPanel::NavigationPanel(MainLogic& logic, QWidget* drives, QWidget* parent)
    : QToolBox(parent), m_logic(logic), m_drives(drives) {
  setObjectName(QStringLiteral("AdvNavBarLeft"));
  setMinimumWidth(220);
  std::tie(m_folderPanel, m_folderTree) = addTree("AdvNavBarPanelFilesTree", "FolderHTMLTreeView");
  std::tie(m_typePanel, m_typeTree) = addTree("AdvNavBarPanelFilesExt", "TypesTreeView");
  // Added before currentChanged is connected, so that this first page becoming current does not
  // run pageChosen.
  addItem(m_drives, QString());
  connect(m_folderTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { folderChosen(node); });
  connect(m_typeTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { typeChosen(node); });
  connect(this, &QToolBox::currentChanged, this, &NavigationPanel::pageChosen);
}

// A page made here stays out of the bar until a scan has found files.
std::pair<QWidget*, QTreeWidget*> NavigationPanel::addTree(const char* panelName, const char* treeName) {
  auto* panel = new QWidget(this);
  panel->setObjectName(QString::fromLatin1(panelName));
  // A child that is not yet a page would otherwise appear loose over the bar when the bar is
  // shown.
  panel->hide();
  auto* box = new QVBoxLayout(panel);
  box->setContentsMargins(2, 2, 2, 2);
  auto* tree = new QTreeWidget(panel);
  tree->setObjectName(QString::fromLatin1(treeName));
  tree->setHeaderHidden(true);
  tree->installEventFilter(this);
  box->addWidget(tree);
  return {panel, tree};
}

QString NavigationPanel::text(int number) const { return langText(m_logic.program().LanguageBase, number); }

void NavigationPanel::drawFolderTree() {
  // Holds back currentItemChanged while the items are replaced, so that folderChosen cannot set a
  // filter from a half-built tree.
  const QSignalBlocker quiet(m_folderTree);
  m_folderTree->clear();
  auto* root = new QTreeWidgetItem(m_folderTree, QStringList(fromStd(m_logic.FolderTree.caption)));
  root->setIcon(0, FolderImage(0));
  root->setData(0, kLevelRole, 0);
  addFolderNodes(root, m_logic.FolderTree, 1);
  root->setExpanded(true);
}

void NavigationPanel::drawTypes() {
  const QSignalBlocker quiet(m_typeTree);
  m_typeTree->clear();
  auto* root = new QTreeWidgetItem(m_typeTree, QStringList(text(kTextMyComputer)));
  root->setIcon(0, FolderImage(0));
  // With type number 0 the root leads typeChosen to set_folder_filter(0, 0, 0), the same call as
  // for no node.
  root->setData(0, kTypeNoRole, 0);
  const QIcon typeImage = style()->standardIcon(QStyle::SP_FileIcon);
  for (const TypeNode& type : m_logic.draw_types()) {
    auto* node = new QTreeWidgetItem(root, QStringList(fromStd(type.caption)));
    node->setIcon(0, typeImage);
    node->setData(0, kTypeNoRole, static_cast<int>(type.typeNo));
  }
  root->setExpanded(true);
}

void NavigationPanel::applyTexts() {
  setItemText(indexOf(m_drives), text(kTextDrives));
  // The type page comes and goes with the folder page, so one test covers both.
  if (indexOf(m_folderPanel) >= 0) {
    setItemText(indexOf(m_folderPanel), text(kTextFolders));
    setItemText(indexOf(m_typePanel), text(kTextTypes));
  }
  if (m_typeTree->topLevelItemCount() > 0) m_typeTree->topLevelItem(0)->setText(0, text(kTextMyComputer));
  if (m_folderTree->topLevelItemCount() > 0) m_folderTree->topLevelItem(0)->setText(0, text(kTextMyComputer));
}

void NavigationPanel::apply(const ControlStates& controls) {
  if (controls.scanCaption == kTextStopScan) drawFolderTree();
  showFolderAndTypePanels(controls.folderAndTypePanels);
}

void NavigationPanel::showFolderAndTypePanels(bool shown) {
  const bool present = indexOf(m_folderPanel) >= 0;
  // Without this a repeated call would add pages that are already in the bar, or remove ones that
  // are not.
  if (shown == present) return;
  // Adding or removing pages can change the current one and so run pageChosen; the flag makes
  // choosing() false until the bar is settled.
  m_updatingPanels = true;
  if (shown) {
    addItem(m_folderPanel, text(kTextFolders));
    addItem(m_typePanel, text(kTextTypes));
  } else {
    removeItem(indexOf(m_typePanel));
    removeItem(indexOf(m_folderPanel));
    // removeItem does not delete the page, so the trees keep their nodes for the next time;
    // hidden, they do not show as bare children of the bar.
    m_folderPanel->hide();
    m_typePanel->hide();
  }
  m_updatingPanels = false;
}

bool NavigationPanel::choosing() const { return !m_updatingPanels && m_logic.Controls.fileList; }

// No node counts as the root and clears the filter. A deeper node passes its own id and drive
// letter with type 0, as typeChosen passes folder 0, so a folder and a type are not asked for
// together.
void NavigationPanel::folderChosen(QTreeWidgetItem* node) {
  if (!choosing()) return;
  const int level = node == nullptr ? 0 : node->data(0, kLevelRole).toInt();
  if (level == 0) {
    m_logic.set_folder_filter(0, 0, 0);
  } else {
    m_logic.set_folder_filter(node->data(0, kFolderIdRole).toInt(),
                              static_cast<char>(node->data(0, kDriveLetterRole).toInt()), 0);
  }
  emit viewChanged();
}

void NavigationPanel::typeChosen(QTreeWidgetItem* node) {
  if (!choosing()) return;
  m_logic.set_folder_filter(0, 0, node == nullptr ? 0 : static_cast<std::uint16_t>(node->data(0, kTypeNoRole).toInt()));
  emit viewChanged();
}

void NavigationPanel::pageChosen() {
  if (!choosing()) return;
  m_logic.set_folder_filter(0, 0, 0);
  if (QTreeWidgetItem* root = m_folderTree->topLevelItem(0)) {
    // Moving back to the root would otherwise run folderChosen and emit viewChanged a second time.
    const QSignalBlocker quiet(m_folderTree);
    m_folderTree->setCurrentItem(root);
  }
  emit viewChanged();
}

// A node that is already current sends no currentItemChanged, for instance after pageChosen has
// cleared the filter, so the focus applies it again. The event still goes on to the base class.
bool NavigationPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == m_folderTree) folderChosen(m_folderTree->currentItem());
    if (watched == m_typeTree) typeChosen(m_typeTree->currentItem());
  }
  return QToolBox::eventFilter(watched, event);
}

}  // namespace nuvrel::app
