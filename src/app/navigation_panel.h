#pragma once

#include <QToolBox>
#include <utility>

#include "ui/main/main_logic.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace nuvrel::app {

// The navigation bar left of the file list: the drives page, and after a
// scan the folder and type trees, each choosing which files the list shows.
class NavigationPanel final : public QToolBox {
  Q_OBJECT

 public:
  NavigationPanel(MainLogic& logic, QWidget* drives, QWidget* parent);

  // The folder tree of the last scan, its root chosen.
  void drawFolderTree();
  // The types that hold files, under the root.
  void drawTypes();
  void applyTexts();
  void apply(const ControlStates& controls);

 signals:
  // The view was rebuilt for another folder or type.
  void viewChanged();

 protected:
  // A tree that takes the focus shows its chosen node's files again.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::pair<QWidget*, QTreeWidget*> addTree(const char* panelName, const char* treeName);
  void showFolderAndTypePanels(bool shown);
  void folderChosen(QTreeWidgetItem* node);
  void typeChosen(QTreeWidgetItem* node);
  void pageChosen();
  [[nodiscard]] bool choosing() const;
  [[nodiscard]] QString text(int number) const;

  MainLogic& m_logic;
  QWidget* m_drives;
  QWidget* m_folderPanel = nullptr;
  QWidget* m_typePanel = nullptr;
  QTreeWidget* m_folderTree = nullptr;
  QTreeWidget* m_typeTree = nullptr;
  // Pages added or taken away: the page change this makes chooses nothing.
  bool m_updatingPanels = false;
};

}  // namespace nuvrel::app
