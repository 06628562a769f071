#pragma once

#include <QDialog>

#include "ui/main/main_logic.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace nuvrel::filter {

// The filter dialog: narrows the file list by name, date and size, and hides
// overwritten and temporary files. It edits the run logic's one filter and
// re-applies the view with the current tree selection. It lives as long as
// the main window, so its controls keep their state between openings.
class FilterDialog final : public QDialog {
  Q_OBJECT

 public:
  FilterDialog(MainLogic& logic, QWidget* mainWindow);

  // Captions in the program's current language; both kind lists back to
  // their first item.
  void applyTexts();

 signals:
  // Set stored the filter and rebuilt the view.
  void applied();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateEnabling();
  void SetAdvToolButtonClick();
  [[nodiscard]] QString text(int number) const;

  MainLogic& m_logic;
  QWidget* m_mainWindow;
  QCheckBox* m_byName;
  QLineEdit* m_namePart;
  QCheckBox* m_byDate;
  QComboBox* m_dateKind;
  QLabel* m_fromLabel;
  QDateEdit* m_from;
  QLabel* m_toLabel;
  QDateEdit* m_to;
  QCheckBox* m_bySize;
  QComboBox* m_sizeKind;
  QSpinBox* m_size;
  QCheckBox* m_hideOverwritten;
  QCheckBox* m_hideTemporary;
  QPushButton* m_set;
  QPushButton* m_cancel;
};

}  // namespace nuvrel::filter
