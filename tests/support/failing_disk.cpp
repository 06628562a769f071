#include "support/failing_disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_volumes.h"

namespace nuvrel::test {
namespace {

std::string rangeText(std::int64_t from, std::int64_t length) {
  return std::to_string(from) + ":" + std::to_string(length);
}

}  // namespace

FailingDisk::FailingDisk(const std::string& image, const std::vector<Range>& failing,
                         const std::vector<SlowRange>& slow) {
  static int made = 0;
  const std::string base = scratchDir() + "/failing-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
  m_mountPoint = base + ".mnt";
  m_log = base + ".log";
  m_gone = base + ".gone";
  m_path = m_mountPoint + "/disk";
  std::filesystem::create_directories(m_mountPoint);
  std::vector<std::string> args{NUVREL_FAILING_DISK, image, m_mountPoint, "--log", m_log, "--gone", m_gone};
  for (const Range& r : failing) args.insert(args.end(), {"--fail", rangeText(r.from, r.length)});
  for (const SlowRange& r : slow)
    args.insert(args.end(), {"--slow", rangeText(r.from, r.length) + ":" + std::to_string(r.millis)});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  m_server = ::fork();
  if (m_server == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The file appears once the mount is up.
  for (int i = 0; i < 500; ++i) {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the failing disk did not come up at " << m_mountPoint;
}

FailingDisk::~FailingDisk() {
  if (m_server <= 0) return;
  commandOutput("fusermount3 -u '" + m_mountPoint + "' 2>/dev/null || umount -l '" + m_mountPoint + "'");
  int status = 0;
  ::waitpid(m_server, &status, 0);
}

std::vector<FailingDisk::Read> FailingDisk::reads() const {
  std::vector<Read> reads;
  std::ifstream log(m_log);
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    Read r;
    std::string result;
    fields >> r.offset >> r.length >> result;
    r.failed = result != "ok";
    reads.push_back(r);
  }
  return reads;
}

void FailingDisk::unplug() const { std::ofstream(m_gone) << "gone\n"; }

void FailingDisk::plugBackIn() const { std::filesystem::remove(m_gone); }

}  // namespace nuvrel::test
