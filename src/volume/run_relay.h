#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "volume/run_services.h"

namespace nuvrel {

// Stands between the engines and the front end's run services. An engine
// reports the progress of its own part of a run (one drive of a scan)
// against its own maximum; the relay shows it on the front end's bar as the
// share of the whole run that the part fills, so that the bar goes once from
// empty to full over all of a run's drives. The bar never goes back, and
// once a stop is asked for it stays where the run stopped. The relay also
// keeps the last line logged: the reason when a file has failed.
class RunRelay final : public RunServices {
 public:
  // The front end's bar counts whole percent, as the engines do.
  static constexpr std::int64_t kBarMaximum = 100;

  RunRelay(RunServices& frontEnd, const std::atomic<bool>& stopRequested)
      : m_frontEnd(frontEnd), m_stopRequested(stopRequested) {}

  // A new run: the bar empty, and the next reports fill all of it.
  void begin_run();
  // The next reports fill the share of the run from..to (0 to 1).
  void enter_part(double from, double to);
  // The run ended: the bar full, unless the run was stopped.
  void end_run();

  // How many lines were logged so far, and the last of them.
  [[nodiscard]] std::int64_t lines_logged() const { return m_linesLogged; }
  [[nodiscard]] const std::string& last_line() const { return m_lastLine; }

  void out_text(const std::string& text, MsgKind kind, bool showBox) override;
  void set_progress_max(std::int64_t maximum) override;
  void set_progress_position(std::int64_t position) override;
  void set_file_count(const std::string& label, std::int64_t count) override {
    m_frontEnd.set_file_count(label, count);
  }
  void pump_messages() override { m_frontEnd.pump_messages(); }

 private:
  // Shows this share of the whole run, or what the bar shows already when that is more.
  void show(double runShare);

  RunServices& m_frontEnd;
  const std::atomic<bool>& m_stopRequested;
  double m_partFrom = 0;
  double m_partTo = 1;
  std::int64_t m_partMaximum = kBarMaximum;
  std::int64_t m_shown = 0;
  std::int64_t m_linesLogged = 0;
  std::string m_lastLine;
};

}  // namespace nuvrel
