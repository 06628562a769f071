#pragma once

#include <QElapsedTimer>
#include <QPointer>

#include "volume/run_services.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace nuvrel::app {

// The run services of the window: the log under the file list, message
// boxes, the progress and file-count panels of the status bar, and the
// event loop pumped between units of work so that the window repaints and
// its Stop button works in the middle of a run.
class WindowRunServices final : public RunServices {
 public:
  void attach(QWidget* boxParent, QPlainTextEdit* log, QProgressBar* progress, QLabel* fileCount);

  void out_text(const std::string& text, MsgKind kind, bool showBox) override;
  void set_progress_max(std::int64_t maximum) override;
  void set_progress_position(std::int64_t position) override;
  // The bar a run moves, for a dialog that shows the same progress.
  [[nodiscard]] QProgressBar* progressBar() const;
  void set_file_count(const std::string& label, std::int64_t count) override;
  void pump_messages() override;

 private:
  void showProgress();

  QPointer<QWidget> m_boxParent;
  QPointer<QPlainTextEdit> m_log;
  QPointer<QProgressBar> m_progress;
  QPointer<QLabel> m_fileCount;
  std::int64_t m_maximum = 100;
  std::int64_t m_position = 0;
  QElapsedTimer m_sincePump;
};

}  // namespace nuvrel::app
