/*
 * Gets descriptors for block devices from a helper run through a launcher, and keeps them for the
 * process. unlockDevice notes the device number, has unlockThroughHelper start the helper and
 * collect its descriptor, message and exit status, then gives the descriptor to keepDescriptor,
 * which checks it before storing it. The store is one map behind one mutex, keyed by device number
 * and access. Users receive duplicates from grantedDescriptor, so the kept descriptor stays open
 * when they close theirs.
 */
#include "platform/device_unlock.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/descriptor_passing.h"

namespace nuvrel::platform {
namespace {

namespace fs = std::filesystem;

// pkexec's own exit codes: the authentication was dismissed, or not given.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;
// The helper's: the device was refused or did not open.
constexpr int kHelperRefused = 1;

// The map owns its descriptors: whoever removes or replaces an entry closes the old one, and the
// lock is held for each use of the map.
struct Kept {
  std::mutex lock;
  // By device number, one descriptor for each way of access.
  std::map<std::pair<dev_t, VolumeDevice::Access>, int> descriptors;
};

Kept& kept() {
  // Built on first use, which the language makes safe between threads. Descriptors still in the
  // map at exit are closed by the kernel.
  static Kept instance;
  return instance;
}

std::optional<dev_t> blockDeviceNumber(const std::string& path) {
  struct stat st {};
  // stat follows links, so a name under /dev/disk/ and the device's own name lead to the same key.
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  return st.st_rdev;
}

// Everything the descriptor delivers until the writer closes it.
std::string readAll(int descriptor) {
  std::string text;
  std::array<char, 512> chunk{};
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    // End of data and a read error both end the loop, and what was gathered until then is
    // returned.
    if (got <= 0) return text;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

// Reading is granted as a read-only regular file that holds the device's
// bytes (the helper serves it); writing as the device itself, read-write.
bool grantFits(int descriptor, dev_t device, VolumeDevice::Access access) {
  struct stat st {};
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (::fstat(descriptor, &st) != 0 || flags < 0) return false;
  if (access == VolumeDevice::Access::Write)
    return S_ISBLK(st.st_mode) && st.st_rdev == device && (flags & O_ACCMODE) == O_RDWR;
  // A regular file carries no device number to compare, so its size stands in as the check. If the
  // kernel's size cannot be read it is -1, which no file size equals, and the grant is rejected.
  return S_ISREG(st.st_mode) && (flags & O_ACCMODE) == O_RDONLY && st.st_size == kernelDeviceSize(device);
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

// Starts the launcher with the helper, the socket's end as its standard
// output and the pipe's as its standard error.
Spawned spawnHelper(std::vector<std::string> arguments, int socketEnd, int errorEnd) {
  // The pointers lead into the strings of arguments, this function's own copy, which must stay
  // unchanged until the spawn returns. The array ends with a null pointer, as exec requires.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The originals are close-on-exec; the copies made by dup2 are not, so the child keeps just its
  // standard streams from these pairs.
  posix_spawn_file_actions_adddup2(&actions, socketEnd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorEnd, STDERR_FILENO);
  Spawned spawned;
  // posix_spawnp returns the error number instead of setting errno, and looks the launcher up in
  // PATH.
  spawned.error = ::posix_spawnp(&spawned.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

// Sets descriptor to an open one, owned by the caller, just when the result is Opened; once the
// helper has started, any other result leaves it at -1.
Unlock unlockThroughHelper(const std::string& path, VolumeDevice::Access access, int& descriptor) {
  std::vector<std::string> arguments = launcherCommand();
  arguments.push_back(helperPath());
  arguments.emplace_back(access == VolumeDevice::Access::Write ? "write" : "read");
  // The helper follows no link: a name under /dev/disk/ goes as the device's own.
  std::error_code ec;
  const fs::path device = fs::canonical(path, ec);
  // If the path cannot be resolved it is passed as given, and the helper's answer decides.
  arguments.push_back(ec ? path : device.string());
  std::array<int, 2> sockets{-1, -1};
  std::array<int, 2> errors{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets.data()) != 0)
    return {Unlock::Kind::Failed, std::strerror(errno)};
  if (::pipe2(errors.data(), O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(sockets[0]);
    ::close(sockets[1]);
    return {Unlock::Kind::Failed, std::strerror(error)};
  }
  // The parent's copies of the child's ends are closed right after the spawn, whether it worked or
  // not. While they stayed open, receiveDescriptor and readAll would not see the end of the stream
  // when the helper exits, and would wait forever.
  const Spawned spawned = spawnHelper(arguments, sockets[1], errors[1]);
  ::close(sockets[1]);
  ::close(errors[1]);
  if (spawned.error != 0) {
    ::close(sockets[0]);
    ::close(errors[0]);
    return {Unlock::Kind::Failed, arguments.front() + ": " + std::strerror(spawned.error)};
  }
  // Waits through the authentication: it returns when a descriptor arrives or when the child's end
  // is closed without one.
  descriptor = receiveDescriptor(sockets[0]);
  ::close(sockets[0]);
  const std::string said = firstLine(readAll(errors[0]));
  ::close(errors[0]);
  int status = 0;
  // Reaps the child so that no zombie remains; a signal during the wait just repeats it.
  while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code and gets -1, which counts as Failed, not Refused.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Both are needed: a descriptor that came before a failing exit is closed below, and exit 0
  // without a descriptor is Failed.
  if (code == 0 && descriptor >= 0) return {Unlock::Kind::Opened, {}};
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
  const bool refused = code == kHelperRefused || code == kPkexecDismissed || code == kPkexecNotAuthorized;
  std::string reason = said;
  // With nothing on standard error, a dismissed pkexec gives "pkexec exited with 126".
  if (reason.empty()) reason = arguments.front() + " exited with " + std::to_string(code);
  return {refused ? Unlock::Kind::Refused : Unlock::Kind::Failed, reason};
}

}  // namespace

std::vector<std::string> launcherCommand() {
#ifdef NUVREL_TEST_HOOKS
  std::vector<std::string> command;
  const char* setting = std::getenv("NUVREL_LAUNCHER");
  std::istringstream words(setting != nullptr ? setting : "");
  for (std::string word; words >> word;) command.push_back(word);
  if (!command.empty()) return command;
#endif
  return {"pkexec"};
}

std::string helperPath() {
#ifdef NUVREL_TEST_HOOKS
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || program.parent_path() != fs::path(NUVREL_INSTALLED_BINDIR)) return NUVREL_BUILT_HELPER;
#endif
  return NUVREL_INSTALLED_HELPER;
}

Unlock unlockDevice(const std::string& path, VolumeDevice::Access access) {
  // Read before the helper is asked, because the authentication can take long and the path may
  // name another device by then. The check in keepDescriptor uses this number, not the path again.
  const std::optional<dev_t> number = blockDeviceNumber(path);
  if (!number) return {Unlock::Kind::Refused, path + ": not a block device"};
  if (deviceUnlocked(path, access)) return {Unlock::Kind::Opened, {}};
  int descriptor = -1;
  Unlock outcome = unlockThroughHelper(path, access, descriptor);
  if (!outcome.opened()) return outcome;
  // What was handed over must stand for the device the path named when it was asked.
  if (!keepDescriptor(descriptor, *number, access))
    return {Unlock::Kind::Failed, path + ": what the helper handed over is not this device"};
  return outcome;
}

// Takes ownership of the descriptor whatever the result, so the caller must not close it. The
// check makes system calls and runs before the lock is taken.
bool keepDescriptor(int descriptor, dev_t device, VolumeDevice::Access access) {
  if (!grantFits(descriptor, device, access)) {
    ::close(descriptor);
    return false;
  }
  Kept& all = kept();
  const std::lock_guard<std::mutex> guard(all.lock);
  // try_emplace leaves an existing entry alone, so the old descriptor is still there to be closed
  // before the new one takes its place.
  auto [at, added] = all.descriptors.try_emplace({device, access}, descriptor);
  if (!added) {
    ::close(at->second);
    at->second = descriptor;
  }
  return true;
}

int grantedDescriptor(dev_t device, VolumeDevice::Access access) {
  Kept& all = kept();
  const std::lock_guard<std::mutex> guard(all.lock);
  const auto at = all.descriptors.find({device, access});
  // The duplicate belongs to the caller, who closes it. The 3 is the lowest number it may get,
  // which keeps it off the standard streams. It is made under the lock, so that the kept
  // descriptor cannot be closed meanwhile.
  return at == all.descriptors.end() ? -1 : ::fcntl(at->second, F_DUPFD_CLOEXEC, 3);
}

int grantedDescriptor(const std::string& path, VolumeDevice::Access access) {
  const std::optional<dev_t> number = blockDeviceNumber(path);
  return number ? grantedDescriptor(*number, access) : -1;
}

bool deviceUnlocked(const std::string& path, VolumeDevice::Access access) {
  const std::optional<dev_t> number = blockDeviceNumber(path);
  if (!number) return false;
  Kept& all = kept();
  const std::lock_guard<std::mutex> guard(all.lock);
  // Tells whether an entry exists for exactly this access: a device unlocked for reading is not
  // thereby unlocked for writing.
  return all.descriptors.contains({*number, access});
}

// Duplicates given out earlier share the same open device, so its exclusive hold ends when they
// are closed too. Entries for reading stay.
void releaseWriteDescriptors() {
  Kept& all = kept();
  const std::lock_guard<std::mutex> guard(all.lock);
  for (auto it = all.descriptors.begin(); it != all.descriptors.end();) {
    if (it->first.second == VolumeDevice::Access::Write) {
      ::close(it->second);
      // erase returns the next entry; stepping the erased iterator would be undefined.
      it = all.descriptors.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace nuvrel::platform
