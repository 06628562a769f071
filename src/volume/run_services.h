#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace nuvrel {

// Icon and title of the message box that a log line may bring.
enum class MsgKind : int { Error = 1, Information = 2, Plain = 4 };

// What a front end offers a long operation: the log, the progress and
// file-count panels, and the pumping of pending messages between units of
// work. The GUI, the command line and the tests each implement it.
class RunServices {
 public:
  RunServices() = default;
  RunServices(const RunServices&) = delete;
  RunServices& operator=(const RunServices&) = delete;
  RunServices(RunServices&&) = delete;
  RunServices& operator=(RunServices&&) = delete;
  virtual ~RunServices() = default;

  // Shows the text in a modal box first when showBox is set, then appends it
  // to the log as one line, adding nothing.
  virtual void out_text(const std::string& text, MsgKind kind, bool showBox) = 0;
  virtual void set_progress_max(std::int64_t maximum) = 0;
  virtual void set_progress_position(std::int64_t position) = 0;
  virtual void set_file_count(const std::string& label, std::int64_t count) = 0;
  // Lets the front end handle pending input (a Stop click above all).
  virtual void pump_messages() = 0;
};

// Run services that show nothing, for benchmarks and fuzzing; errors can be
// echoed to stderr.
class QuietRunServices final : public RunServices {
 public:
  explicit QuietRunServices(bool echoErrors = false) : m_echoErrors(echoErrors) {}
  void out_text(const std::string& text, MsgKind kind, bool /*showBox*/) override {
    if (m_echoErrors && kind == MsgKind::Error) std::fprintf(stderr, "%s\n", text.c_str());
  }
  void set_progress_max(std::int64_t /*maximum*/) override {}
  void set_progress_position(std::int64_t /*position*/) override {}
  void set_file_count(const std::string& /*label*/, std::int64_t /*count*/) override {}
  void pump_messages() override {}

 private:
  bool m_echoErrors;
};

}  // namespace nuvrel
