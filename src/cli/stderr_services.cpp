/*
 * Writes log lines and a progress bar to stderr. Both share the terminal's last line, so out_text
 * first has clearBar remove a bar that is shown, and the bar is drawn only on a terminal.
 */
#include "cli/stderr_services.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/text.h"
#include "cli/output.h"

namespace nuvrel::cli {

StderrServices::StderrServices() : m_terminal(::isatty(STDERR_FILENO) != 0) {}

void StderrServices::clearBar() {
  if (!m_barShown) return;
  // Goes back to the first column and erases to the end of the line.
  std::fputs("\r\033[K", stderr);
  m_barShown = false;
}

void StderrServices::out_text(const std::string& text, MsgKind kind, bool /*showBox*/) {
  clearBar();
  if (kind == MsgKind::Error) m_errors = true;
  std::fprintf(stderr, "%s\n", TerminalSafe(text).c_str());
}

void StderrServices::set_progress_position(std::int64_t position) {
  if (!m_terminal || m_maximum <= 0) return;
  const std::int64_t percent = std::min<std::int64_t>(100, std::max<std::int64_t>(0, position * 100 / m_maximum));
  // Redrawn only when the percentage changes.
  if (percent == m_lastPercent) return;
  m_lastPercent = percent;
  // Once FollowRun has set a program, its files and bytes replace the label and count from
  // set_file_count.
  if (m_run != nullptr)
    m_count = std::to_string(m_run->RunFiles.size()) + " files, " + SizeText(m_run->RunDone) + " of " +
              SizeText(m_run->RunTotal);
  // The bar has 30 cells: 50 percent fills 15.
  const int filled = static_cast<int>(percent * 30 / 100);
  std::fprintf(stderr, "\r[%s%s] %3lld%%  %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(30 - filled), ' ').c_str(), static_cast<long long>(percent),
               m_count.c_str());
  m_barShown = true;
}

void StderrServices::set_file_count(const std::string& label, std::int64_t count) {
  m_count = label + std::to_string(count);
}

}  // namespace nuvrel::cli
