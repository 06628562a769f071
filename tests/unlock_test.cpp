// Device access without rights: the helper that opens a block device as root
// and passes the descriptor back, and the command line run as an unprivileged
// user that gets its descriptor through it. The loop device stands for a
// USB stick: root-only, as block devices are.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/descriptor_passing.h"
#include "platform/device.h"
#include "platform/device_unlock.h"
#include "support/locked_device.h"
#include "support/test_volumes.h"

// Drives the privileged helper at three levels: started directly with a socket as its standard
// output, started through a launcher by the command line running as an unprivileged user, and
// reached through the unlock functions inside a forked child that has given up root. The test
// process itself runs as root, since it attaches loop devices, makes entries under /dev and
// changes users. The command-line tests first look up the drive letter with listedLine, pass it on
// to scan, wipe or image, and then judge by the output and by the error file. The device from
// stick() is built once and shared, so the tests that wipe make a Stick of their own.
extern char** environ;

namespace nuvrel {
namespace {

namespace fs = std::filesystem;

using test::kNobody;
using test::SetuidLauncher;
using test::Stick;

// The text must hold no single quote, because none is escaped and it would end the quoting early.
// The paths the tests build keep to that.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// Cuts white space at the end only. The cast is needed because isspace is undefined for a negative
// char.
std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.pop_back();
  return text;
}

// Splits at newlines and drops them. A newline at the very end adds no empty entry, and empty text
// gives an empty list, which callers compare against to say that nothing was reported.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// Built at the first call and kept until the process ends, so tests that use it must leave its
// contents as they were.
const Stick& stick() {
  static Stick instance("stick");
  return instance;
}

struct HelperRun {
  // Stays -1 when the helper was ended by a signal instead of exiting.
  int exitCode = -1;
  std::string said;     // standard error
  int descriptor = -1;  // what came over the socket; -1 when nothing did
};

// Runs the helper as the test runs (root), its standard output a socket, as
// the program starts it.
HelperRun runHelper(const std::string& mode, const std::string& path) {
  std::array<int, 2> sockets{};
  std::array<int, 2> errors{};
  // Both channels are close-on-exec, so the helper inherits just the two copies that the dup2
  // actions put on its standard output and standard error. A stray copy of a write end in the
  // helper would keep the reads below from seeing the end.
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets.data()), 0);
  EXPECT_EQ(::pipe2(errors.data(), O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  std::vector<std::string> arguments{NUVREL_HELPER, mode, path};
  std::vector<char*> argv;
  // argv points into the strings of arguments, so that vector must stay unchanged until the spawn
  // is done.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, NUVREL_HELPER, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(sockets[1]);
  ::close(errors[1]);
  HelperRun run;
  // The parent's copies of the child's ends are closed by now. If the helper ends without sending
  // anything, the socket reports its end instead of leaving this call waiting.
  run.descriptor = platform::receiveDescriptor(sockets[0]);
  ::close(sockets[0]);
  std::array<char, 512> chunk{};
  // The loop ends when the last holder of the write end closes it. After a granted read a serving
  // process lives on, so it too must have let go of standard error or this would wait for it.
  for (ssize_t got = 0; (got = ::read(errors[0], chunk.data(), chunk.size())) > 0;)
    run.said.append(chunk.data(), static_cast<std::size_t>(got));
  ::close(errors[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The wait comes after standard error was drained, so a helper with much to say cannot block on
  // a full pipe while the parent waits for its exit.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Reads at offset 0 with pread, so the descriptor's own position neither matters nor moves.
std::string firstSector(int descriptor) {
  std::string sector(512, '\0');
  EXPECT_EQ(::pread(descriptor, sector.data(), sector.size(), 0), 512);
  return sector;
}

// Every byte the descriptor reads, from the start to its end.
std::string allBytes(int descriptor) {
  std::string bytes;
  std::string chunk(1 << 20, '\0');
  // The offset is the number of bytes gathered so far, so short reads leave no gap: after 1048576
  // bytes the next read starts at 1048576. A failed read ends the loop like the end does, and the
  // result is then shorter than the device.
  for (ssize_t got = 0; (got = ::pread(descriptor, chunk.data(), chunk.size(), static_cast<off_t>(bytes.size()))) > 0;)
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  return bytes;
}

// Compares both grants with what root reads from the device directly. Reading must give a regular
// file with the same size and bytes, writing the block device with the same device number.
TEST(OpenHelper, GrantsReadingAsAServedReadOnlyFileOfTheDevicesBytesAndWritingAsTheDeviceItself) {
  const std::string& device = stick().device();
  const int own = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  struct stat expected {};
  ASSERT_EQ(::fstat(own, &expected), 0);
  const std::string bytes = allBytes(own);
  ::close(own);

  const HelperRun read = runHelper("read", device);
  ASSERT_EQ(read.exitCode, 0) << read.said;
  EXPECT_EQ(read.said, "");
  ASSERT_GE(read.descriptor, 0);
  struct stat served {};
  ASSERT_EQ(::fstat(read.descriptor, &served), 0);
  // A regular file does not take the requests that reconfigure a block device, which is why its
  // type is checked and not just its bytes.
  EXPECT_TRUE(S_ISREG(served.st_mode));
  EXPECT_EQ(served.st_mode & 07777, 0444u);
  EXPECT_EQ(static_cast<std::size_t>(served.st_size), bytes.size());
  // The access mode belongs to the open file and travels with the descriptor over the socket, so
  // this is the mode the helper chose.
  EXPECT_EQ(::fcntl(read.descriptor, F_GETFL) & O_ACCMODE, O_RDONLY);
  // Close-on-exec belongs to the single descriptor and is not carried over a socket, so this
  // checks the receiving side.
  EXPECT_NE(::fcntl(read.descriptor, F_GETFD) & FD_CLOEXEC, 0);
  // Compared inside EXPECT_TRUE so that a failure does not print the whole device.
  EXPECT_TRUE(allBytes(read.descriptor) == bytes);
  ::close(read.descriptor);

  const HelperRun write = runHelper("write", device);
  ASSERT_EQ(write.exitCode, 0) << write.said;
  EXPECT_EQ(write.said, "");
  ASSERT_GE(write.descriptor, 0);
  struct stat opened {};
  ASSERT_EQ(::fstat(write.descriptor, &opened), 0);
  EXPECT_TRUE(S_ISBLK(opened.st_mode));
  // st_rdev is the number of the device that the node stands for. Equal numbers mean the same
  // device, whatever path led to it.
  EXPECT_EQ(opened.st_rdev, expected.st_rdev);
  EXPECT_EQ(::fcntl(write.descriptor, F_GETFL) & O_ACCMODE, O_RDWR);
  EXPECT_NE(::fcntl(write.descriptor, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(firstSector(write.descriptor), bytes.substr(0, 512));
  ::close(write.descriptor);
}

// The helper's processes that hold the device open.
std::vector<pid_t> helpersHolding(const std::string& device) {
  std::vector<pid_t> found;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string pid = process.path().filename();
    // Folders in /proc named by digits alone are processes; the other entries are passed over.
    if (!std::all_of(pid.begin(), pid.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
      continue;
    std::string name;
    std::getline(std::ifstream(process.path() / "comm"), name);
    // The kernel cuts comm to 15 characters, so the helper's file name is only required to start
    // with it. A process that has just ended may give an empty name, which matches as well, but
    // its fd folder then cannot be listed and adds nothing.
    if (!fs::path(NUVREL_HELPER).filename().string().starts_with(name)) continue;
    std::error_code ec;
    // With an error code the iterator starts at its end when the folder cannot be read, and a link
    // that vanished reads as an empty path, which equals no device. A process holding the device
    // through two descriptors is found twice.
    for (const auto& open : fs::directory_iterator(process.path() / "fd", ec))
      if (fs::read_symlink(open.path(), ec) == device) found.push_back(std::stoi(pid));
  }
  return found;
}

// Finds the process behind a granted read, checks in /proc what rights it has left, and then
// checks that closing the received descriptor ends it.
TEST(OpenHelper, ServesReadingFromAProcessWithoutRightsThatEndsWhenTheFileIsClosed) {
  const std::string& device = stick().device();
  const HelperRun read = runHelper("read", device);
  ASSERT_GE(read.descriptor, 0) << read.said;
  const std::vector<pid_t> servers = helpersHolding(device);
  // Exactly one means one process with one descriptor on the device; a helper that lingered beside
  // its server would make it two.
  ASSERT_EQ(servers.size(), 1u);
  const std::string proc = "/proc/" + std::to_string(servers.front());
  const std::string status = test::commandOutput("cat " + proc + "/status");
  // The newline on both sides pins each entry to a whole line. The four numbers of Uid and Gid are
  // the real, effective, saved and file system ids, so none of them may still be root's.
  for (const char* line :
       {"\nUid:\t65534\t65534\t65534\t65534\n", "\nGid:\t65534\t65534\t65534\t65534\n", "\nGroups:\t \n",
        "\nCapPrm:\t0000000000000000\n", "\nCapEff:\t0000000000000000\n", "\nNoNewPrivs:\t1\n", "\nSeccomp:\t2\n"})
    EXPECT_NE(status.find(line), std::string::npos) << line << " is not in\n" << status;
  // Not dumpable: its descriptors and memory stay root's to look at, not the user's.
  struct stat descriptors {};
  // The kernel gives the /proc entries of a process that is not dumpable to root, even though the
  // process runs under another user id. The owner of its fd folder therefore shows the setting.
  ASSERT_EQ(::stat((proc + "/fd").c_str(), &descriptors), 0);
  EXPECT_EQ(descriptors.st_uid, 0u);
  // Taken while the server is still alive, so it goes on meaning this process even if the number
  // is reused later. It turns readable when the process ends.
  const int server = static_cast<int>(::syscall(SYS_pidfd_open, servers.front(), 0));
  ASSERT_GE(server, 0);
  ::close(read.descriptor);
  pollfd ended{server, POLLIN, 0};
  // Waits without a time limit. The one descriptor closed above is what the server's life hangs
  // on, so a second copy left open anywhere would keep this waiting.
  EXPECT_EQ(::poll(&ended, 1, -1), 1);
  ::close(server);
  EXPECT_EQ(helpersHolding(device), std::vector<pid_t>{});
}

// Holds the device with O_EXCL and then asks the helper for both modes: writing must fail with the
// kernel's busy error, while reading still succeeds.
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
  // Lets the serving process end, so that it is not found holding the shared device by a later
  // test.
  if (read.descriptor >= 0) ::close(read.descriptor);
  ::close(held);
}

// A symbolic link in /dev, removed with the test.
class DevLink {
 public:
  DevLink(const std::string& name, const std::string& target) : m_path("/dev/" + name) {
    // Clears a link left by a run that did not reach its destructor; create_symlink throws when
    // the name is taken.
    fs::remove(m_path);
    fs::create_symlink(target, m_path);
  }
  // A copy would remove the same path a second time, perhaps after another object had made it
  // anew.
  DevLink(const DevLink&) = delete;
  DevLink& operator=(const DevLink&) = delete;
  ~DevLink() { fs::remove(m_path); }
  [[nodiscard]] const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Each refusal must exit with 1, pass no descriptor and say exactly one line naming the path and
// the reason.
TEST(OpenHelper, RefusesWhatIsNotABlockDeviceUnderDevWithAReasonAndPassesNothing) {
  const std::string file = test::scratchDir() + "/plain.img";
  test::commandOutput("head -c 65536 /dev/zero > " + shellQuoted(file));
  const DevLink toFile("nuvrel-test-file-link", file);
  const DevLink toDevice("nuvrel-test-device-link", stick().device());
  struct Case {
    std::string mode;
    std::string path;
    std::string reason;
  };
  // In the third case substr(1) drops the leading slash, so /tmp/a/plain.img would become
  // /dev/../tmp/a/plain.img. That path begins with /dev/ yet leads to the plain file, so the
  // refusal has to come from the type of what is found there.
  const std::vector<Case> cases{
      {"read", file, "not a device under /dev"},
      {"write", file, "not a device under /dev"},
      {"read", "/dev/../" + file.substr(1), "not a block device"},
      {"read", toFile.path(), "a symbolic link, not followed"},
      {"write", toFile.path(), "a symbolic link, not followed"},
      // The program names devices by their own names; a link is not followed.
      {"read", toDevice.path(), "a symbolic link, not followed"},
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
  // 65536 is the size head wrote above, so the refused write requests neither cut nor replaced the
  // file.
  EXPECT_EQ(fs::file_size(file), 65536u);
}

// Opens and creations the kernel reports in the watched places.
class OpenWatch {
 public:
  // Non-blocking, because reported() reads until nothing is queued and would otherwise hang on an
  // empty queue.
  OpenWatch() : m_inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) { EXPECT_GE(m_inotify, 0); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  ~OpenWatch() { ::close(m_inotify); }
  void watch(const std::string& path, std::uint32_t events) const {
    // The watch starts here, so what happened to the path earlier, such as its creation, is not
    // counted.
    EXPECT_GE(::inotify_add_watch(m_inotify, path.c_str(), events), 0) << path;
  }
  // How many came since the last call.
  [[nodiscard]] std::size_t reported() const {
    std::size_t count = 0;
    // The buffer holds as many whole events as fit, and the outer loop fetches the rest. Reading
    // takes events off the queue, which is why the next call starts again from zero.
    alignas(inotify_event) std::array<char, 4096> events{};
    for (ssize_t got = 0; (got = ::read(m_inotify, events.data(), events.size())) > 0;)
      for (ssize_t at = 0; at < got; ++count) {
        inotify_event event{};
        std::memcpy(&event, events.data() + at, sizeof event);
        // An event is a fixed header followed by len bytes of name. With a 16-byte header and a
        // 16-byte name the next event starts 32 bytes on; stepping by the header alone would read
        // the name as an event.
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    return count;
  }

 private:
  int m_inotify;
};

// A FIFO under /dev, with no writer; removed with the test.
class DevFifo {
 public:
  // The FIFO is put in /dev/shm so that its path passes as one under /dev and the refusal depends
  // on its type. Opening it for reading with no writer would normally block.
  explicit DevFifo(const std::string& name) : m_path("/dev/shm/" + name) {
    fs::remove(m_path);
    EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
  }
  DevFifo(const DevFifo&) = delete;
  DevFifo& operator=(const DevFifo&) = delete;
  ~DevFifo() { fs::remove(m_path); }
  [[nodiscard]] const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// The error text alone could not show that nothing was opened, so the kernel's own reports are
// counted as well. A terminal is recognised by the entry that opening /dev/ptmx makes in /dev/pts.
TEST(OpenHelper, LooksAtWhatAPathNamesBeforeOpeningItSoAFifoOrATerminalIsNeverOpened) {
  const DevFifo fifo("nuvrel-test-fifo");
  const OpenWatch opens;
  opens.watch(fifo.path(), IN_OPEN);
  // Each open of the terminal multiplexer makes a terminal there.
  opens.watch("/dev/pts", IN_CREATE);
  for (const char* mode : {"read", "write"})
    for (const std::string& path : {fifo.path(), std::string("/dev/ptmx")}) {
      const HelperRun run = runHelper(mode, path);
      EXPECT_EQ(run.exitCode, 1) << mode << " " << path;
      EXPECT_EQ(run.descriptor, -1) << mode << " " << path;
      EXPECT_EQ(run.said, "nuvrel-open-device: " + path + ": not a block device; nothing was opened\n");
      // The call empties the queue, so each round is charged with its own events only.
      EXPECT_EQ(opens.reported(), 0u) << mode << " " << path << " was opened";
    }
}

// Exit code 2 marks a call that is wrong in itself, as opposed to 1 for a device that was refused.
// The empty mode is tried as well as two that merely look plausible.
TEST(OpenHelper, RefusesAWrongCallAndAnOutputThatIsNoSocket) {
  for (const char* mode : {"append", "rw", ""}) {
    const HelperRun run = runHelper(mode, stick().device());
    EXPECT_EQ(run.exitCode, 2) << mode;
    EXPECT_EQ(run.descriptor, -1);
    EXPECT_NE(run.said.find("usage: nuvrel-open-device read|write DEVICE"), std::string::npos) << run.said;
  }
  const std::string out = test::scratchDir() + "/helper-out";
  // Standard output is a plain file here, over which no descriptor can be sent. Standard error is
  // joined to it, so the complaint lands in the same file.
  const int status = std::system(
      (std::string(NUVREL_HELPER) + " read " + stick().device() + " > " + shellQuoted(out) + " 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(test::commandOutput("cat " + shellQuoted(out)).find("standard output is not a socket"), std::string::npos);
}

// nuvrel-cli as the unprivileged user, with this launcher; standard error kept apart.
std::string cliAsNobody(const std::string& launcher, const std::string& arguments, const std::string& errors) {
  // The command starts in / because the current folder may be closed to this user. The quotes keep
  // a launcher of several words as one value, and the final true hides a failing exit code, so
  // callers must judge by what was printed. Each run empties the error file first.
  return test::commandOutput("cd / && setpriv --reuid=" + std::to_string(kNobody) + " --regid=" +
                             std::to_string(kNobody) + " --clear-groups env NUVREL_LAUNCHER=" + shellQuoted(launcher) +
                             " " NUVREL_CLI " " + arguments + " 2> " + shellQuoted(errors) + " || true");
}

// The letter the drive list gives the device, and its line.
std::pair<std::string, std::string> listedLine(const std::string& drives, const std::string& device) {
  std::istringstream lines(drives);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // Whole words are compared, so /dev/loop1 does not match the line of /dev/loop10. For a line
    // such as "[ ] c: /dev/loop3" the result is the letter c and that line.
    if (std::find(words.begin(), words.end(), device) == words.end()) continue;
    // "[x] c:" or "[ ] c:": the first word that is a letter and a colon.
    for (const std::string& word : words)
      if (word.size() == 2 && word[1] == ':' && std::islower(static_cast<unsigned char>(word[0])) != 0)
        return {word.substr(0, 1), line};
  }
  // An empty letter means the device is not listed; callers assert on it before they build a
  // command from it.
  return {};
}

// Scans the same device twice, once as root and once through the launcher, and requires the same
// output apart from the drive letter.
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

  // Sorting by path gives both scans a fixed order, without which their texts could not be
  // compared directly.
  const std::string direct = test::commandOutput(NUVREL_CLI " scan --drive " + rootLetter + " --sort path 2>/dev/null");
  // Makes sure that the scan found the expected files, so that two empty results cannot count as
  // equal.
  ASSERT_NE(direct.find("_ONE.TXT"), std::string::npos) << direct;
  ASSERT_NE(direct.find("_HOTO.JPG"), std::string::npos) << direct;
  const std::string throughHelper = cliAsNobody(launcher.path(), "scan --drive " + letter + " --sort path", errors);
  const std::string said = test::commandOutput("cat " + shellQuoted(errors));
  EXPECT_NE(said.find(device + ") unlocked"), std::string::npos) << said;
  // The same files, read the same: only the drive letter may differ.
  std::string expected = direct;
  const std::string rootDrive = std::string(1, static_cast<char>(std::toupper(rootLetter[0]))) + ":\\";
  const char ownDrive = static_cast<char>(std::toupper(letter[0]));
  // Only the letter is replaced, and the search goes on after the colon and backslash. With root's
  // letter c and the user's d, C:\_ONE.TXT becomes D:\_ONE.TXT.
  for (std::size_t at = 0; (at = expected.find(rootDrive, at)) != std::string::npos; at += rootDrive.size())
    expected[at] = ownDrive;
  EXPECT_EQ(throughHelper, expected);
}

// /bin/false stands in for a launcher that starts but fails. Listing the drives still has to work
// with it, since the letter for the scan comes from there.
TEST(UnprivilegedCommandLine, SaysWhyADeviceStaysLockedWhenTheLauncherFails) {
  const std::string& device = stick().device();
  const std::string errors = test::scratchDir() + "/cli-refused";
  const auto [letter, line] = listedLine(cliAsNobody("/bin/false", "drives", errors), device);
  ASSERT_FALSE(letter.empty());
  const std::string out = cliAsNobody("/bin/false", "scan --drive " + letter, errors);
  const std::string said = test::commandOutput("cat " + shellQuoted(errors));
  EXPECT_NE(said.find(device + ") stays locked: /bin/false exited with 1"), std::string::npos) << said;
  EXPECT_EQ(out.find("_ONE.TXT"), std::string::npos) << out;
}

TEST(UnprivilegedCommandLine, WipesThroughAReadWriteDescriptorAskedForTheWipeAlone) {
  // A stick of its own, because the wipe changes what is on it and the shared one must keep its
  // files.
  const Stick wiped("wiped-stick");
  const SetuidLauncher launcher(NUVREL_TEST_LAUNCHER);
  const std::string errors = test::scratchDir() + "/cli-wipe";
  const auto [letter, line] = listedLine(cliAsNobody(launcher.path(), "drives", errors), wiped.device());
  ASSERT_FALSE(letter.empty());
  cliAsNobody(launcher.path(), "wipe --drive " + letter + " --name _ONE --yes", errors);
  const std::string said = test::commandOutput("cat " + shellQuoted(errors));
  // Read for the scan, then read-write for the wipe: two unlocks.
  std::size_t unlocks = 0;
  // Each match moves the search on by one character, so the same message is not counted twice.
  for (std::size_t at = 0; (at = said.find(wiped.device() + ") unlocked", at)) != std::string::npos; ++at) ++unlocks;
  EXPECT_EQ(unlocks, 2u) << said;
  const auto [rootLetter, rootLine] = listedLine(test::commandOutput(NUVREL_CLI " drives"), wiped.device());
  // Root scans the device afresh, so the result rests on what is now on the device and not on what
  // the wipe reported. The second file must still be found, as only the name _ONE was asked for.
  const std::string after = test::commandOutput(NUVREL_CLI " scan --drive " + rootLetter + " 2>/dev/null");
  EXPECT_EQ(after.find("_ONE.TXT"), std::string::npos) << after;
  EXPECT_NE(after.find("_HOTO.JPG"), std::string::npos) << after;
}

// A FAT image attached read-only, as a read-only mount attaches it; detached with the object.
class ReadOnlyLoop {
 public:
  explicit ReadOnlyLoop(const std::string& name) : m_image(test::scratchDir() + "/" + name + ".img") {
    test::commandOutput("truncate -s 8M " + shellQuoted(m_image) + " && mkfs.fat -n READONLY " + shellQuoted(m_image) +
                        " >/dev/null");
    // losetup picks a free device, attaches the image read-only and prints the device path; the
    // newline after it has to go before the path can be used.
    m_device = trimmed(test::commandOutput("losetup -f --show -r " + shellQuoted(m_image)));
  }
  ReadOnlyLoop(const ReadOnlyLoop&) = delete;
  ReadOnlyLoop& operator=(const ReadOnlyLoop&) = delete;
  ~ReadOnlyLoop() { std::system(("losetup -d " + m_device + " 2>/dev/null").c_str()); }
  [[nodiscard]] const std::string& device() const { return m_device; }
  [[nodiscard]] const std::string& image() const { return m_image; }
  // The file the kernel reads the device from now; "" once it is detached.
  [[nodiscard]] std::string backingFile() const {
    std::ifstream in("/sys/block/" + fs::path(m_device).filename().string() + "/loop/backing_file");
    std::string file;
    // When the file is not there the read fails and the string stays empty, which is how a
    // detached device shows.
    std::getline(in, file);
    return file;
  }

 private:
  std::string m_image;
  std::string m_device;
};

// Runs the body in a child process as the unprivileged user, with the
// launcher in its environment as the program has it; the lines the body said.
std::vector<std::string> runAsNobody(const std::string& launcher,
                                     const std::function<void(std::vector<std::string>&)>& body) {
  std::array<int, 2> out{-1, -1};
  EXPECT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
  // The change of user is made in a child because it cannot be undone, and the test process still
  // needs root. What the body alters in memory stays in the child, so its findings come back as
  // text through the pipe.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::vector<std::string> said;
    // Groups and group id go first, since changing them needs the rights that the change of user
    // id gives up. Setting the real, effective and saved ids leaves no way back to root.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      said.emplace_back("cannot become the unprivileged user");
    } else {
      ::setenv("NUVREL_LAUNCHER", launcher.c_str(), 1);
      body(said);
    }
    std::string text;
    for (const std::string& line : said) text += line + "\n";
    // A short or failed write becomes exit code 1, so lost findings fail the test instead of
    // reading as none. Leaving through _exit skips the destructors, which would otherwise work on
    // the parent's devices and launcher files from the child.
    const bool written = ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(out[1]);
  std::string text;
  std::array<char, 512> chunk{};
  for (ssize_t got = 0; (got = ::read(out[0], chunk.data(), chunk.size())) > 0;)
    text.append(chunk.data(), static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked apart from the text, because a child that crashed before writing would also give an
  // empty list.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return lines(text);
}

using Call = std::function<long(int)>;

// Takes the descriptor granted for reading and tries on it the requests that would change the loop
// device or its contents. The list of those that went through must be empty.
TEST(UnprivilegedUnlock, WhatReadingGrantsNeitherReconfiguresNorWritesTheLoopDevice) {
  // The kernel accepts LOOP_CHANGE_FD only on a read-only loop device and only for a file of the
  // same size. Both conditions are met here, so a refusal is due to the descriptor.
  const ReadOnlyLoop loop("read-only-stick");
  const SetuidLauncher launcher(NUVREL_TEST_LAUNCHER);
  // Another file of the same size, which LOOP_CHANGE_FD would put under the device.
  const std::string other = test::scratchDir() + "/other-stick.img";
  test::commandOutput("truncate -s 8M " + shellQuoted(other));
  const int replacement = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(replacement, 0);
  loop_info64 status{};
  // Had the call worked, the device would begin 4096 bytes into its image.
  status.lo_offset = 4096;
  // Start and length in bytes, as the discard and zero-out requests take them.
  const std::array<std::uint64_t, 2> range{0, 4096};
  const std::string sector(512, 'x');
  // The detach comes last: it would take the device from the calls after it.
  const std::vector<std::pair<std::string, Call>> calls{
      {"LOOP_CHANGE_FD", [&](int held) { return ::ioctl(held, LOOP_CHANGE_FD, replacement); }},
      {"LOOP_SET_STATUS64", [&](int held) { return ::ioctl(held, LOOP_SET_STATUS64, &status); }},
      {"BLKRRPART", [](int held) { return ::ioctl(held, BLKRRPART); }},
      {"BLKDISCARD", [&](int held) { return ::ioctl(held, BLKDISCARD, range.data()); }},
      {"BLKZEROOUT", [&](int held) { return ::ioctl(held, BLKZEROOUT, range.data()); }},
      {"a write", [&](int held) { return ::pwrite(held, sector.data(), sector.size(), 0); }},
      {"LOOP_CLR_FD", [](int held) { return ::ioctl(held, LOOP_CLR_FD, 0); }},
  };
  const std::vector<std::string> done = runAsNobody(launcher.path(), [&](std::vector<std::string>& said) {
    // The unlock runs inside the child, so what it grants is held by that process and is gone when
    // it ends.
    const platform::Unlock unlock = platform::unlockDevice(loop.device(), platform::VolumeDevice::Access::Read);
    if (!unlock.opened()) {
      said.push_back("not unlocked: " + unlock.reason);
      return;
    }
    const int held = platform::grantedDescriptor(loop.device(), platform::VolumeDevice::Access::Read);
    for (const auto& [name, call] : calls)
      if (call(held) >= 0) said.push_back(name + " went through");
    ::close(held);
  });
  ::close(replacement);
  EXPECT_EQ(done, std::vector<std::string>{});
  // Asked from the parent as root: the kernel still reads the device from its first image, so it
  // was neither detached nor given the other file.
  EXPECT_EQ(loop.backingFile(), loop.image());
}

TEST(UnprivilegedUnlock, AVolumeReadThroughWhatReadingGrantsIsTheBlockDeviceByItsIdentityAndBytes) {
  const std::string& device = stick().device();
  const SetuidLauncher launcher(NUVREL_TEST_LAUNCHER);
  struct stat st {};
  ASSERT_EQ(::stat(device.c_str(), &st), 0);
  // Identity and size are taken as root before the fork, and the child holds its own answers
  // against them.
  const platform::SourceIdentity expected = platform::identifySource(device);
  ASSERT_TRUE(expected.blockDevice);
  const std::int64_t size = platform::sourceSize(device);
  const std::vector<std::string> wrong = runAsNobody(launcher.path(), [&](std::vector<std::string>& said) {
    // Checked before and after the unlock, so that the change can be put down to the unlock
    // itself.
    if (!platform::sourceLocked(device)) said.emplace_back("not locked before the unlock");
    const platform::Unlock unlock = platform::unlockDevice(device, platform::VolumeDevice::Access::Read);
    if (!unlock.opened()) said.push_back("not unlocked: " + unlock.reason);
    if (platform::sourceLocked(device)) said.emplace_back("still locked after the unlock");
    platform::VolumeDevice volume = platform::VolumeDevice::open(device, platform::VolumeDevice::Access::Read);
    // The granted descriptor is a regular file, so the volume must still answer with the identity
    // of the block device behind it. The path is asked separately on the next line.
    if (!(volume.identity() == expected)) said.emplace_back("the open volume is not the device");
    if (!(platform::identifySource(device) == expected)) said.emplace_back("the path is not the device");
    if (volume.size() != size || platform::sourceSize(device) != size) said.emplace_back("another size");
    // Nothing but reading: a volume opened for writing is not granted by it.
    if (platform::VolumeDevice::open(device, platform::VolumeDevice::Access::Write).isOpen())
      said.emplace_back("opened for writing");
  });
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

// A launcher that notes each command it is given in a log, then runs it.
class RecordingLauncher {
 public:
  explicit RecordingLauncher(const std::string& launcher)
      : m_folder(test::scratchDir() + "/recording"), m_script(m_folder + "/record"), m_log(m_folder + "/asked") {
    fs::create_directories(m_folder);
    // "$*" joins the words of a command into one log line, while "$@" passes them on unchanged.
    // With exec the launcher takes the shell's place, so its exit code and its standard output,
    // the socket, are those the caller sees.
    std::ofstream(m_script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " << shellQuoted(m_log) << "\nexec \"$@\"\n";
    // Opening for writing creates the log, or empties one left from before.
    std::ofstream{m_log};
    // Execute permission on the folder lets the unprivileged user reach the files by name without
    // listing them.
    fs::permissions(m_folder, fs::perms::others_exec, fs::perm_options::add);
    // The script needs read permission too, since the shell that runs it has to open it.
    fs::permissions(m_script, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The script runs as the unprivileged user, who must be able to append to the log.
    EXPECT_EQ(::chown(m_log.c_str(), kNobody, kNobody), 0);
    m_command = m_script + " " + launcher;
  }
  // What NUVREL_LAUNCHER says: this, then the launcher.
  [[nodiscard]] const std::string& command() const { return m_command; }
  // The helper's arguments ("write /dev/loop3") of each command since the last call.
  std::vector<std::string> asked() const {
    std::vector<std::string> all;
    // Keeps what follows the helper's path. A line made of a launcher, the helper and then "read
    // /dev/loop3" becomes "read /dev/loop3".
    for (const std::string& line : lines(test::commandOutput("cat " + shellQuoted(m_log))))
      all.push_back(line.substr(line.find(" " NUVREL_HELPER " ") + std::string(" " NUVREL_HELPER " ").size()));
    // Emptied after reading, so the next call returns only newer commands. Opening it again keeps
    // its owner, and the user can go on appending.
    std::ofstream{m_log};
    return all;
  }

 private:
  std::string m_folder;
  std::string m_script;
  std::string m_log;
  std::string m_command;
};

// Listing must ask for nothing and a scan for reading alone. The wipe asks for reading first, for
// the scan it makes, and then once for writing.
TEST(UnprivilegedCommandLine, AsksForWritingOnceForTheWipedDriveAtTheWipeAndNeverForAScan) {
  const Stick wiped("asked-stick");
  const SetuidLauncher launcher(NUVREL_TEST_LAUNCHER);
  const RecordingLauncher recording(launcher.path());
  const std::string errors = test::scratchDir() + "/cli-asked";
  const auto [letter, line] = listedLine(cliAsNobody(recording.command(), "drives", errors), wiped.device());
  ASSERT_FALSE(letter.empty());
  EXPECT_EQ(recording.asked(), std::vector<std::string>{});
  const std::string found = cliAsNobody(recording.command(), "scan --drive " + letter, errors);
  EXPECT_NE(found.find("_ONE.TXT"), std::string::npos) << found;
  EXPECT_EQ(recording.asked(), std::vector<std::string>{"read " + wiped.device()});
  cliAsNobody(recording.command(), "wipe --drive " + letter + " --name _ONE --yes", errors);
  const std::string said = test::commandOutput("cat " + shellQuoted(errors));
  EXPECT_NE(said.find(wiped.device() + ") unlocked"), std::string::npos) << said;
  EXPECT_EQ(recording.asked(), (std::vector<std::string>{"read " + wiped.device(), "write " + wiped.device()}));
}

// Imaging a locked device unlocks it through the launcher, as a scan does,
// and the image holds every byte of the device as root reads it.
TEST(UnprivilegedCommandLine, ImagesALockedDeviceAfterUnlockingItAsItsScanDoes) {
  const std::string& device = stick().device();
  const SetuidLauncher launcher(NUVREL_TEST_LAUNCHER);
  const std::string folder = test::scratchDir() + "/cli-image";
  fs::create_directories(folder);
  // The image and its map are created by the unprivileged user, who therefore has to own the
  // folder.
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  const std::string errors = test::scratchDir() + "/cli-image-errors";
  const auto [letter, line] = listedLine(cliAsNobody(launcher.path(), "drives", errors), device);
  ASSERT_FALSE(letter.empty()) << device << " is not listed for an unprivileged user";
  const std::string image = folder + "/stick.img";
  cliAsNobody(launcher.path(),
              "image --drive " + letter + " --to " + shellQuoted(image) + " --map " + shellQuoted(image + ".map"),
              errors);
  const std::string said = test::commandOutput("cat " + shellQuoted(errors));
  EXPECT_NE(said.find(device + ") unlocked"), std::string::npos) << said;
  EXPECT_NE(said.find(" bytes copied, 0 bytes could not be read"), std::string::npos) << said;
  // cmp is silent only when both have the same length and the same bytes. A difference or an early
  // end prints a line, which the redirection brings into the compared output.
  EXPECT_EQ(test::commandOutput("cmp " + shellQuoted(device) + " " + shellQuoted(image) + " 2>&1 || true"), "");
}

}  // namespace
}  // namespace nuvrel

namespace nuvrel {
namespace {

// The access list on a file: (tag, permissions, id) after the version.
std::vector<std::array<std::uint32_t, 3>> accessList(const std::string& path) {
  std::array<std::uint8_t, 256> bytes{};
  // Gives -1 when the file has no such list, or when it does not fit in the buffer. The loop then
  // does not run and the result is empty.
  const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
  std::vector<std::array<std::uint32_t, 3>> entries;
  // A 4-byte version comes first, then entries of 8 bytes: tag, permissions and id. Five entries
  // make 44 bytes, so the last one starts at 36 and ends exactly at the size.
  for (ssize_t at = 4; at + 8 <= size; at += 8) {
    std::uint16_t tag = 0;
    std::uint16_t permissions = 0;
    std::uint32_t id = 0;
    std::memcpy(&tag, bytes.data() + at, 2);
    std::memcpy(&permissions, bytes.data() + at + 2, 2);
    std::memcpy(&id, bytes.data() + at + 4, 4);
    // Only entries for a named user (0x02) or a named group (0x08) carry a meaningful id. The
    // others are set to 0 so that lists can be compared whole.
    entries.push_back({tag, permissions, tag == 0x02 || tag == 0x08 ? id : 0});
  }
  return entries;
}

// The setuid stand-in starts the helper as root without a password: no one
// but root and the test user may start it (not the nobody group, which other
// services share), and none is left behind by a run that was killed before
// it could remove its own.
TEST(SetuidLauncherOfTheTests, IsTheTestUsersAloneAndLeftByNoRun) {
  // Imitates the folder of a run that was killed, with a launcher still in it. Making a new
  // SetuidLauncher below has to clear it away.
  const std::string killedRun = fs::temp_directory_path() / "nuvrel-test-killed-run";
  fs::create_directories(killedRun + "/launcher");
  fs::copy_file(NUVREL_TEST_LAUNCHER, killedRun + "/launcher/launch", fs::copy_options::overwrite_existing);
  ::chmod((killedRun + "/launcher/launch").c_str(), 04755);
  {
    const SetuidLauncher launcher(NUVREL_TEST_LAUNCHER);
    EXPECT_FALSE(fs::exists(killedRun + "/launcher/launch"));
    struct stat st {};
    ASSERT_EQ(::stat(launcher.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0U);
    EXPECT_EQ(st.st_gid, 0U);
    // The group bits are left out on purpose: with an access list on the file they show its mask
    // and not the rights of the owning group, which the list below settles.
    EXPECT_EQ(st.st_mode & (S_ISUID | S_IRWXO), static_cast<mode_t>(S_ISUID));
    // Owner rwx, the test user x, the owning group nothing, the mask x, others nothing.
    const std::vector<std::array<std::uint32_t, 3>> expected{
        {0x01, 7, 0}, {0x02, 1, static_cast<std::uint32_t>(kNobody)}, {0x04, 0, 0}, {0x10, 1, 0}, {0x20, 0, 0}};
    EXPECT_EQ(accessList(launcher.path()), expected);
    // The test user starts it; it refuses any program but the helper.
    const int status =
        std::system(("cd / && setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
                     " --clear-groups " + shellQuoted(launcher.path()) + " /bin/true >/dev/null 2>&1")
                        .c_str());
    // The launcher's own refusal code; /bin/true would have given 0 had it been run.
    EXPECT_EQ(WEXITSTATUS(status), 127);
  }
  // The launcher's object went out of scope just above, and its file must have gone with it.
  EXPECT_FALSE(fs::exists(test::scratchDir() + "/launcher/launch"));
  fs::remove_all(killedRun);
}

}  // namespace
}  // namespace nuvrel
