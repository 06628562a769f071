#include "volume/run_relay.h"

#include <algorithm>
#include <cmath>

namespace nuvrel {

void RunRelay::begin_run() {
  m_partFrom = 0;
  m_partTo = 1;
  m_partMaximum = kBarMaximum;
  m_shown = 0;
  m_frontEnd.set_progress_max(kBarMaximum);
  m_frontEnd.set_progress_position(0);
}

void RunRelay::enter_part(double from, double to) {
  m_partFrom = from;
  m_partTo = to;
}

void RunRelay::end_run() {
  if (!m_stopRequested) show(1);
}

void RunRelay::out_text(const std::string& text, MsgKind kind, bool showBox) {
  ++m_linesLogged;
  m_lastLine = text;
  m_frontEnd.out_text(text, kind, showBox);
}

void RunRelay::set_progress_max(std::int64_t maximum) {
  m_partMaximum = maximum;
  m_frontEnd.set_progress_max(kBarMaximum);
}

void RunRelay::set_progress_position(std::int64_t position) {
  // An engine that notices the stop still reports its end; the run did not get there.
  if (m_stopRequested) return;
  const double partShare =
      m_partMaximum > 0 ? std::clamp(static_cast<double>(position) / static_cast<double>(m_partMaximum), 0.0, 1.0)
                        : 0.0;
  // lerp gives exactly m_partTo for a finished part: only the last part's end fills the bar.
  show(std::lerp(m_partFrom, m_partTo, partShare));
}

void RunRelay::show(double runShare) {
  const auto position = static_cast<std::int64_t>(std::floor(runShare * static_cast<double>(kBarMaximum)));
  m_shown = std::max(m_shown, position);
  m_frontEnd.set_progress_position(m_shown);
}

}  // namespace nuvrel
