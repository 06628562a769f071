#pragma once

#include <QWidget>

#include "ui/main/main_logic.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTableView;
class QVBoxLayout;

namespace nuvrel::app {

class FileListModel;

// The found files: the sort selector over the list, the list with its ticks
// and menu, and the ticked files' total size under it. The ticks are the
// run logic's: a press on a cell (with Shift or without) and Space on the
// current row go to it as they come, and the list draws what it made of them.
class FileListPanel final : public QWidget {
  Q_OBJECT

 public:
  FileListPanel(MainLogic& logic, QWidget* parent);

  // Takes the view as it is now.
  void reload();
  // Draws the rows again, with their ticks.
  void refresh();
  // The ticked files' total size under the list, or nothing when none is ticked.
  void showTotal();
  [[nodiscard]] bool hasCurrentRow() const;
  // The record on the current row; null when there is none.
  [[nodiscard]] const TFoundFile* currentFile() const;
  void applyTexts();
  void apply(const ControlStates& controls);
  // Wiping and reading MFT records are admin tools.
  void setAdminMode(bool on);

 signals:
  // Another row became current.
  void fileChosen();
  // The list lost the focus to another control: no row is current now.
  void left();
  void reloaded();
  void undeleteAsked();
  void wipeAsked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildSortRow(QVBoxLayout* listBox);
  void buildList(QVBoxLayout* listBox);
  void buildTotal(QVBoxLayout* listBox);
  void buildMenu();
  QAction* addTickCommand(void (*command)(MainLogic&));
  void fitColumnsToTexts();
  void shareRoomBetweenNameAndPath();
  void fillSortSelector();
  void showSortChoice(int choice);
  void showSortArrow(int choice);
  void clickCell(int row, int column, bool shift);
  void keyDown(int key);
  void columnClicked(int column);
  void sortChosen(int index);
  void leave();
  [[nodiscard]] QString text(int number) const;

  MainLogic& m_logic;
  const Catalogue& m_catalogue;
  const std::int32_t& m_languageBase;
  FileListModel* m_model;
  QLabel* m_filesHeader = nullptr;
  QLabel* m_sortLabel = nullptr;
  QComboBox* m_sortSelector = nullptr;
  QTableView* m_list = nullptr;
  QLabel* m_totalLabel = nullptr;
  int m_nameMinimum = 0;
  int m_pathMinimum = 0;
  QMenu* m_menu = nullptr;
  QAction* m_undeleteSelected = nullptr;
  QAction* m_wipeSelected = nullptr;
  QAction* m_wipeSeparator = nullptr;
  QAction* m_selectAll = nullptr;
  QAction* m_unselectAll = nullptr;
  QAction* m_reverse = nullptr;
  QAction* m_mftSeparator = nullptr;
  QAction* m_readSelectedMft = nullptr;
};

}  // namespace nuvrel::app
