/*
 * Runs a disk server as a child process and steers it through files in the scratch folder. The
 * constructor turns the ranges into command-line options, forks, and waits until the mount shows.
 * The server logs reads to a file that reads() parses, and the mere existence of a second file
 * switches the disk off. The destructor unmounts first, which ends the foreground server, and then
 * reaps it.
 */
#include "support/failing_disk.h"

#include <grp.h>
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

// The spaces around the path keep it from matching a longer one that merely starts or ends with
// it.
bool mounted(const std::string& point) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);)
    if (line.find(" " + point + " ") != std::string::npos) return true;
  return false;
}

}  // namespace

FailingDisk::FailingDisk(const std::string& image, const std::vector<Range>& failing,
                         const std::vector<SlowRange>& slow, const FailingDiskDriver& driver) {
  static int made = 0;
  const std::string base = scratchDir() + "/failing-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
  m_mountPoint = base + ".mnt";
  m_log = base + ".log";
  m_gone = base + ".gone";
  m_path = m_mountPoint + "/disk";
  std::filesystem::create_directories(m_mountPoint);
  // fusermount3 mounts only where its user may write.
  if (driver.user != 0 && ::chown(m_mountPoint.c_str(), driver.user, driver.user) != 0)
    ADD_FAILURE() << "cannot hand " << m_mountPoint << " to user " << driver.user;
  std::vector<std::string> args{NUVREL_FAILING_DISK, image, m_mountPoint, "--log", m_log, "--gone", m_gone};
  if (!driver.fsname.empty()) args.insert(args.end(), {"--fsname", driver.fsname});
  for (const Range& r : failing) args.insert(args.end(), {"--fail", rangeText(r.from, r.length)});
  for (const SlowRange& r : slow)
    args.insert(args.end(), {"--slow", rangeText(r.from, r.length) + ":" + std::to_string(r.millis)});
  // These pointers reach into the strings of args, so args must not change from here until execv.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  m_server = ::fork();
  if (m_server == 0) {
    // Groups go first and the user last, since a process that has given up root may no longer
    // change its groups.
    if (driver.user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(driver.user) != 0 || ::setuid(driver.user) != 0))
      ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The file appears once the mount is up; root may not look into another
  // user's FUSE mount, but sees it in the mount table.
  for (int i = 0; i < 500; ++i) {
    struct stat st {};
    if (driver.user == 0 && ::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return;
    if (driver.user != 0 && mounted(m_mountPoint)) return;
    // 500 tries 10 ms apart give the mount about five seconds.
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
    // Anything but "ok" counts as failed, so "eio", "enodev" and "error" all do; a log not yet
    // written gives an empty list.
    r.failed = result != "ok";
    reads.push_back(r);
  }
  return reads;
}

void FailingDisk::unplug() const { std::ofstream(m_gone) << "gone\n"; }

void FailingDisk::plugBackIn() const { std::filesystem::remove(m_gone); }

}  // namespace nuvrel::test
