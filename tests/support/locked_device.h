#pragma once

#include <string>

namespace nuvrel::test {

// The unprivileged user the tests run the program as.
inline constexpr int kNobody = 65534;

// A FAT16 stick with one file kept and two deleted (GONE.TXT, PHOTO.JPG), on
// a loop device for the object's lifetime: root-only, as block devices are.
class Stick {
 public:
  explicit Stick(const std::string& name);
  Stick(const Stick&) = delete;
  Stick& operator=(const Stick&) = delete;
  ~Stick();
  [[nodiscard]] const std::string& device() const { return m_device; }

 private:
  std::string m_device;
};

// The tests' stand-in for pkexec made setuid root for the object's lifetime,
// runnable by root and the unprivileged test user alone; it starts the
// helper built in this tree and nothing else. It is removed when the object
// goes, when the test process crashes or is interrupted, and, should a run
// have been killed, when the next run makes its own.
class SetuidLauncher {
 public:
  explicit SetuidLauncher(const std::string& builtLauncher);
  SetuidLauncher(const SetuidLauncher&) = delete;
  SetuidLauncher& operator=(const SetuidLauncher&) = delete;
  ~SetuidLauncher();
  [[nodiscard]] const std::string& path() const { return m_path; }

 private:
  std::string m_folder;
  std::string m_path;
};

}  // namespace nuvrel::test
