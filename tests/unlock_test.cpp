// Device access without rights: the helper that opens a block device as root
// and passes the descriptor back, and the command line run as an unprivileged
// user that gets its descriptor through it. The loop device stands for a
// USB stick: root-only, as block devices are.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/descriptor_passing.h"
#include "support/locked_device.h"
#include "support/test_volumes.h"

extern char** environ;

namespace nuvrel {
namespace {

namespace fs = std::filesystem;

using test::kNobody;
using test::SetuidLauncher;
using test::Stick;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

const Stick& stick() {
  static Stick instance("stick");
  return instance;
}

struct HelperRun {
  int exitCode = -1;
  std::string said;     // standard error
  int descriptor = -1;  // what came over the socket; -1 when nothing did
};

// Runs the helper as the test runs (root), its standard output a socket, as
// the program starts it.
HelperRun runHelper(const std::string& mode, const std::string& path) {
  std::array<int, 2> sockets{};
  std::array<int, 2> errors{};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets.data()), 0);
  EXPECT_EQ(::pipe2(errors.data(), O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  std::vector<std::string> arguments{NUVREL_HELPER, mode, path};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, NUVREL_HELPER, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(sockets[1]);
  ::close(errors[1]);
  HelperRun run;
  run.descriptor = platform::receiveDescriptor(sockets[0]);
  ::close(sockets[0]);
  std::array<char, 512> chunk{};
  for (ssize_t got = 0; (got = ::read(errors[0], chunk.data(), chunk.size())) > 0;)
    run.said.append(chunk.data(), static_cast<std::size_t>(got));
  ::close(errors[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string firstSector(int descriptor) {
  std::string sector(512, '\0');
  EXPECT_EQ(::pread(descriptor, sector.data(), sector.size(), 0), 512);
  return sector;
}

TEST(OpenHelper, PassesAReadOnlyDescriptorOfTheDeviceAndAReadWriteOneOnlyWhenAsked) {
  const std::string& device = stick().device();
  const int own = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  struct stat expected {};
  ASSERT_EQ(::fstat(own, &expected), 0);
  for (const auto& [mode, access] : {std::pair{"read", O_RDONLY}, std::pair{"write", O_RDWR}}) {
    const HelperRun run = runHelper(mode, device);
    ASSERT_EQ(run.exitCode, 0) << mode << ": " << run.said;
    EXPECT_EQ(run.said, "");
    ASSERT_GE(run.descriptor, 0) << mode;
    struct stat got {};
    ASSERT_EQ(::fstat(run.descriptor, &got), 0);
    EXPECT_TRUE(S_ISBLK(got.st_mode));
    EXPECT_EQ(got.st_rdev, expected.st_rdev);
    EXPECT_EQ(::fcntl(run.descriptor, F_GETFL) & O_ACCMODE, access) << mode;
    EXPECT_NE(::fcntl(run.descriptor, F_GETFD) & FD_CLOEXEC, 0) << mode;
    EXPECT_EQ(firstSector(run.descriptor), firstSector(own)) << mode;
    ::close(run.descriptor);
  }
  ::close(own);
}

TEST(OpenHelper, WritingAsksForTheDeviceExclusivelySoADeviceInUseIsRefused) {
  const std::string& device = stick().device();
  // What a mount does: it holds the device exclusively.
  const int held = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const HelperRun write = runHelper("write", device);
  EXPECT_EQ(write.exitCode, 1);
  EXPECT_EQ(write.descriptor, -1);
  EXPECT_NE(write.said.find("busy"), std::string::npos) << write.said;
  // Reading does not need it alone.
  const HelperRun read = runHelper("read", device);
  EXPECT_EQ(read.exitCode, 0) << read.said;
  if (read.descriptor >= 0) ::close(read.descriptor);
  ::close(held);
}

// A symbolic link in /dev, removed with the test.
class DevLink {
 public:
  DevLink(const std::string& name, const std::string& target) : m_path("/dev/" + name) {
    fs::remove(m_path);
    fs::create_symlink(target, m_path);
  }
  DevLink(const DevLink&) = delete;
  DevLink& operator=(const DevLink&) = delete;
  ~DevLink() { fs::remove(m_path); }
  [[nodiscard]] const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

TEST(OpenHelper, RefusesWhatIsNotABlockDeviceUnderDevWithAReasonAndPassesNothing) {
  const std::string file = test::scratchDir() + "/plain.img";
  test::commandOutput("head -c 65536 /dev/zero > " + quoted(file));
  const DevLink toFile("nuvrel-test-file-link", file);
  const DevLink toDevice("nuvrel-test-device-link", stick().device());
  struct Case {
    std::string mode;
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"read", file, "not a device under /dev"},
      {"write", file, "not a device under /dev"},
      {"read", "/dev/../" + file.substr(1), "not a block device"},
      {"read", toFile.path(), "Too many levels of symbolic links"},
      {"write", toFile.path(), "Too many levels of symbolic links"},
      // The program names devices by their own names; a link is not followed.
      {"read", toDevice.path(), "Too many levels of symbolic links"},
      {"read", "/dev/null", "not a block device"},
      {"write", "/dev/zero", "not a block device"},
      {"read", "/dev/nuvrel-no-such-device", "No such file or directory"},
  };
  for (const Case& c : cases) {
    const HelperRun run = runHelper(c.mode, c.path);
    EXPECT_EQ(run.exitCode, 1) << c.mode << " " << c.path;
    EXPECT_EQ(run.descriptor, -1) << c.mode << " " << c.path;
    EXPECT_EQ(run.said, "nuvrel-open-device: " + c.path + ": " + c.reason + "; nothing was opened\n");
  }
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(fs::file_size(file), 65536u);
}

TEST(OpenHelper, RefusesAWrongCallAndAnOutputThatIsNoSocket) {
  for (const char* mode : {"append", "rw", ""}) {
    const HelperRun run = runHelper(mode, stick().device());
    EXPECT_EQ(run.exitCode, 2) << mode;
    EXPECT_EQ(run.descriptor, -1);
    EXPECT_NE(run.said.find("usage: nuvrel-open-device read|write DEVICE"), std::string::npos) << run.said;
  }
  const std::string out = test::scratchDir() + "/helper-out";
  const int status =
      std::system((std::string(NUVREL_HELPER) + " read " + stick().device() + " > " + quoted(out) + " 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(test::commandOutput("cat " + quoted(out)).find("standard output is not a socket"), std::string::npos);
}

// nuvrel-cli as the unprivileged user, with this launcher; standard error kept apart.
std::string cliAsNobody(const std::string& launcher, const std::string& arguments, const std::string& errors) {
  return test::commandOutput("cd / && setpriv --reuid=" + std::to_string(kNobody) + " --regid=" +
                             std::to_string(kNobody) + " --clear-groups env NUVREL_LAUNCHER=" + quoted(launcher) +
                             " " NUVREL_CLI " " + arguments + " 2> " + quoted(errors) + " || true");
}

// The letter the drive list gives the device, and its line.
std::pair<std::string, std::string> listedLine(const std::string& drives, const std::string& device) {
  std::istringstream lines(drives);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (std::find(words.begin(), words.end(), device) == words.end()) continue;
    // "[x] c:" or "[ ] c:": the first word that is a letter and a colon.
    for (const std::string& word : words)
      if (word.size() == 2 && word[1] == ':' && std::islower(static_cast<unsigned char>(word[0])) != 0)
        return {word.substr(0, 1), line};
  }
  return {};
}

TEST(UnprivilegedCommandLine, ListsTheDeviceLockedAndScansItThroughTheHelperAsRootScansItDirectly) {
  const std::string& device = stick().device();
  const SetuidLauncher launcher(NUVREL_TEST_LAUNCHER);
  const std::string errors = test::scratchDir() + "/cli-errors";

  // The unprivileged user sees more devices locked, so the letters may differ.
  const auto [letter, line] = listedLine(cliAsNobody(launcher.path(), "drives", errors), device);
  ASSERT_FALSE(letter.empty()) << device << " is not listed for an unprivileged user";
  EXPECT_NE(line.find(" locked "), std::string::npos) << line;
  const auto [rootLetter, rootLine] = listedLine(test::commandOutput(NUVREL_CLI " drives"), device);
  ASSERT_FALSE(rootLetter.empty());

  const std::string direct = test::commandOutput(NUVREL_CLI " scan --drive " + rootLetter + " --sort path 2>/dev/null");
  ASSERT_NE(direct.find("_ONE.TXT"), std::string::npos) << direct;
  ASSERT_NE(direct.find("_HOTO.JPG"), std::string::npos) << direct;
  const std::string throughHelper = cliAsNobody(launcher.path(), "scan --drive " + letter + " --sort path", errors);
  const std::string said = test::commandOutput("cat " + quoted(errors));
  EXPECT_NE(said.find(device + ") unlocked"), std::string::npos) << said;
  // The same files, read the same: only the drive letter may differ.
  std::string expected = direct;
  const std::string rootDrive = std::string(1, static_cast<char>(std::toupper(rootLetter[0]))) + ":\\";
  const char ownDrive = static_cast<char>(std::toupper(letter[0]));
  for (std::size_t at = 0; (at = expected.find(rootDrive, at)) != std::string::npos; at += rootDrive.size())
    expected[at] = ownDrive;
  EXPECT_EQ(throughHelper, expected);
}

TEST(UnprivilegedCommandLine, SaysWhyADeviceStaysLockedWhenTheLauncherFails) {
  const std::string& device = stick().device();
  const std::string errors = test::scratchDir() + "/cli-refused";
  const auto [letter, line] = listedLine(cliAsNobody("/bin/false", "drives", errors), device);
  ASSERT_FALSE(letter.empty());
  const std::string out = cliAsNobody("/bin/false", "scan --drive " + letter, errors);
  const std::string said = test::commandOutput("cat " + quoted(errors));
  EXPECT_NE(said.find(device + ") stays locked: /bin/false exited with 1"), std::string::npos) << said;
  EXPECT_EQ(out.find("_ONE.TXT"), std::string::npos) << out;
}

TEST(UnprivilegedCommandLine, WipesThroughAReadWriteDescriptorAskedForTheWipeAlone) {
  const Stick wiped("wiped-stick");
  const SetuidLauncher launcher(NUVREL_TEST_LAUNCHER);
  const std::string errors = test::scratchDir() + "/cli-wipe";
  const auto [letter, line] = listedLine(cliAsNobody(launcher.path(), "drives", errors), wiped.device());
  ASSERT_FALSE(letter.empty());
  cliAsNobody(launcher.path(), "wipe --drive " + letter + " --name _ONE --yes", errors);
  const std::string said = test::commandOutput("cat " + quoted(errors));
  // Read for the scan, then read-write for the wipe: two unlocks.
  std::size_t unlocks = 0;
  for (std::size_t at = 0; (at = said.find(wiped.device() + ") unlocked", at)) != std::string::npos; ++at) ++unlocks;
  EXPECT_EQ(unlocks, 2u) << said;
  const auto [rootLetter, rootLine] = listedLine(test::commandOutput(NUVREL_CLI " drives"), wiped.device());
  const std::string after = test::commandOutput(NUVREL_CLI " scan --drive " + rootLetter + " 2>/dev/null");
  EXPECT_EQ(after.find("_ONE.TXT"), std::string::npos) << after;
  EXPECT_NE(after.find("_HOTO.JPG"), std::string::npos) << after;
}

}  // namespace
}  // namespace nuvrel
