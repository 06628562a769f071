/*
 * Carries a run's output into the window: text to message boxes and the log, numbers to the
 * progress bar and the file count. attach supplies the widgets; they are held in QPointers, so
 * calls made before it or after a widget is destroyed skip the missing one. pump_messages lets the
 * window handle events while a run occupies its thread.
 */
#include "app/window_services.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "ui/main/main_logic.h"

namespace nuvrel::app {
namespace {

// Engines pump after every directory entry or record; handling events that
// often would cost more than the scan. A repaint every 40 ms stays smooth.
constexpr qint64 kPumpEveryMs = 40;
// The bar works in tenths of a percent, whatever the run's own unit.
constexpr int kProgressSteps = 1000;

}  // namespace

void WindowRunServices::attach(QWidget* boxParent, QPlainTextEdit* log, QProgressBar* progress, QLabel* fileCount) {
  m_boxParent = boxParent;
  m_log = log;
  m_progress = progress;
  m_fileCount = fileCount;
  m_progress->setRange(0, kProgressSteps);
  // Shows the values already stored, in case a run set them before the bar was known.
  showProgress();
}

void WindowRunServices::out_text(const std::string& text, MsgKind kind, bool showBox) {
  const QString line = QString::fromStdString(text);
  // The box blocks until it is closed, so the line reaches the log only afterwards. The box gets
  // the trimmed text, the log the text as given.
  if (showBox) {
    const QString product = QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size()));
    switch (kind) {
      case MsgKind::Error:
        QMessageBox::critical(m_boxParent, product, line.trimmed());
        break;
      case MsgKind::Information:
        QMessageBox::information(m_boxParent, product, line.trimmed());
        break;
      case MsgKind::Plain: {
        QMessageBox box(QMessageBox::NoIcon, product, line.trimmed(), QMessageBox::Ok, m_boxParent);
        box.exec();
        break;
      }
    }
  }
  if (m_log) m_log->appendPlainText(line);
}

void WindowRunServices::set_progress_max(std::int64_t maximum) {
  m_maximum = maximum;
  showProgress();
}

QProgressBar* WindowRunServices::progressBar() const { return m_progress; }

void WindowRunServices::set_progress_position(std::int64_t position) {
  m_position = position;
  showProgress();
}

void WindowRunServices::showProgress() {
  if (!m_progress) return;
  // A maximum of zero or less shows an empty bar instead of dividing by it. Position 25 of 200
  // gives 0.125 and a bar value of 125; positions outside the range are clamped to its ends.
  const double share = m_maximum > 0 ? static_cast<double>(m_position) / static_cast<double>(m_maximum) : 0.0;
  m_progress->setValue(static_cast<int>(std::clamp(share, 0.0, 1.0) * kProgressSteps));
}

void WindowRunServices::set_file_count(const std::string& label, std::int64_t count) {
  if (m_fileCount) m_fileCount->setText(QString::fromStdString(label) + QString::number(count));
}

void WindowRunServices::pump_messages() {
  // The timer is invalid before the first call, which therefore pumps at once.
  if (m_sincePump.isValid() && m_sincePump.elapsed() < kPumpEveryMs) return;
  // Event handlers run inside this call, in the middle of the run. The timer starts after them, so
  // the 40 ms count from the end of their work.
  QCoreApplication::processEvents();
  m_sincePump.start();
}

}  // namespace nuvrel::app
