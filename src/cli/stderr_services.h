#pragma once

#include <atomic>

#include "volume/program.h"
#include "volume/run_services.h"

namespace nuvrel::cli {

// Run services of the command line: log lines, and message boxes as the same
// line, go to stderr; a progress bar is drawn there while it is a terminal.
class StderrServices final : public RunServices {
 public:
  StderrServices();
  void out_text(const std::string& text, MsgKind kind, bool showBox) override;
  void set_progress_max(std::int64_t maximum) override { m_maximum = maximum; }
  void set_progress_position(std::int64_t position) override;
  void set_file_count(const std::string& label, std::int64_t count) override;
  void pump_messages() override {}

  // Whether an error line was logged (for the exit status).
  [[nodiscard]] bool errorsLogged() const { return m_errors; }
  // From now on the progress line tells the run's files and bytes, not the scan's count.
  void FollowRun(const Program* program) { m_run = program; }

 private:
  void clearBar();
  bool m_terminal;
  bool m_barShown = false;
  bool m_errors = false;
  std::int64_t m_maximum = 100;
  std::int64_t m_lastPercent = -1;
  std::string m_count;
  const Program* m_run = nullptr;
};

}  // namespace nuvrel::cli
