#pragma once

#include <QDialog>

#include "cleaner/cleaner.h"
#include "volume/program.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QToolButton;

namespace nuvrel::clean {

// The modal Clean Disk dialog: one drive, any of the three actions, run in
// their fixed order on the window thread with the log and progress here.
// The same button starts and stops; so does the Stop button, and closing
// the dialog stops a run before it closes. It shares the main window's stop
// flag and language.
class CleanDialog final : public QDialog {
  Q_OBJECT

 public:
  // The services must show their lines in logBox() and their progress in
  // progressBar(); the main window attaches its own kind of run services.
  CleanDialog(Program& program, RunServices& services, QWidget* mainWindow);

  [[nodiscard]] QPlainTextEdit* logBox() const { return m_log; }
  [[nodiscard]] QProgressBar* progressBar() const { return m_progress; }

  // Captions in the program's current language.
  void applyTexts();
  // Closing during a run stops it first; the dialog closes when it has ended.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormActivate();
  void CleanDriveALComboBoxChange();
  void CleanAdvToolButtonClick();
  void setRunning(bool running);
  [[nodiscard]] QString text(int number) const;

  Program& m_program;
  RunServices& m_services;
  cleaner::Cleaner m_cleaner;
  QWidget* m_mainWindow;
  QComboBox* m_drive;
  QCheckBox* m_entries;
  QCheckBox* m_tips;
  QCheckBox* m_freeSpace;
  QToolButton* m_start;
  QPlainTextEdit* m_log;
  QStatusBar* m_statusBar;
  QProgressBar* m_progress;
  QToolButton* m_stop;
  bool m_running = false;
  bool m_closeWhenStopped = false;
};

}  // namespace nuvrel::clean
