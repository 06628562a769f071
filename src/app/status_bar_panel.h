#pragma once

#include "app/window_services.h"
#include "ui/main/main_logic.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace nuvrel::app {

// The panels of the window's status bar: the version, whether a filter is
// on, the file count, a run's progress and its Stop button.
class StatusBarPanel {
 public:
  StatusBarPanel(QStatusBar* bar, MainLogic& logic, WindowRunServices& services);

  [[nodiscard]] QProgressBar* progress() const { return m_progress; }
  [[nodiscard]] QLabel* fileCount() const { return m_fileCount; }
  void applyTexts();
  void apply(const ControlStates& controls);

 private:
  void build(QStatusBar* bar);

  MainLogic& m_logic;
  WindowRunServices& m_services;
  QLabel* m_version = nullptr;
  QLabel* m_filter = nullptr;
  QLabel* m_fileCount = nullptr;
  QProgressBar* m_progress = nullptr;
  QPushButton* m_stopButton = nullptr;
};

}  // namespace nuvrel::app
