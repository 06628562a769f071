/*
 * Keeps each message in call order with its kind and box flag, and copies out the texts alone.
 */
#include "support/recording_services.h"

namespace nuvrel::test {

void RecordingServices::out_text(const std::string& text, MsgKind kind, bool showBox) {
  lines.push_back({text, kind, showBox});
}

std::vector<std::string> RecordingServices::texts() const {
  std::vector<std::string> out;
  for (const Line& line : lines) out.push_back(line.text);
  return out;
}

}  // namespace nuvrel::test
