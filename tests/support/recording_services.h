#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "volume/run_services.h"

namespace nuvrel::test {

// Run services that keep every log line and box for the test to inspect.
class RecordingServices final : public RunServices {
 public:
  struct Line {
    std::string text;
    MsgKind kind;
    bool box;
  };

  void out_text(const std::string& text, MsgKind kind, bool showBox) override;
  void set_progress_max(std::int64_t maximum) override { progressMax = maximum; }
  void set_progress_position(std::int64_t position) override { progressPositions.push_back(position); }
  void set_file_count(const std::string& label, std::int64_t count) override {
    fileCount = label + std::to_string(count);
  }
  // Sets the stop flag, when one is given, at the given pump: a Stop click
  // in the middle of a run.
  void pump_messages() override {
    if (++pumps == stopAtPump && stopFlag != nullptr) *stopFlag = true;
  }

  [[nodiscard]] std::vector<std::string> texts() const;

  std::vector<Line> lines;
  std::int64_t progressMax = 100;
  std::vector<std::int64_t> progressPositions;
  std::string fileCount;
  int pumps = 0;
  int stopAtPump = -1;
  std::atomic<bool>* stopFlag = nullptr;
};

}  // namespace nuvrel::test
