#pragma once

#include "volume/run_services.h"

namespace nuvrel::cli {

// Run services of the command line: log lines, and message boxes as the same
// line, go to stderr.
class StderrServices final : public RunServices {
 public:
  void out_text(const std::string& text, MsgKind kind, bool showBox) override;
  void set_progress_max(std::int64_t /*maximum*/) override {}
  void set_progress_position(std::int64_t /*position*/) override {}
  void set_file_count(const std::string& /*label*/, std::int64_t /*count*/) override {}
  void pump_messages() override {}
};

}  // namespace nuvrel::cli
