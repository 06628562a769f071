#include "platform/device_unlock.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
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
// Long enough for a user to type a password.
constexpr std::uint64_t kAuthenticationMicroseconds = 600ULL * 1000 * 1000;

struct Kept {
  std::mutex lock;
  // By device number, one descriptor for each way of access.
  std::map<std::pair<dev_t, VolumeDevice::Access>, int> descriptors;
};

Kept& kept() {
  static Kept instance;
  return instance;
}

std::optional<dev_t> blockDeviceNumber(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  return st.st_rdev;
}

// udisks2 names a block device's object by its kernel name, every character
// but letters and digits written as _ and two hex digits.
std::string udisksObject(const std::string& path) {
  std::error_code ec;
  const std::string name = fs::canonical(path, ec).filename();
  std::string object = "/org/freedesktop/UDisks2/block_devices/";
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      object += c;
    } else {
      std::array<char, 4> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "_%02x", static_cast<unsigned char>(c));
      object += escaped.data();
    }
  }
  return object;
}

// Errors that say udisks2 is not there to ask (rather than that it said no).
bool udisksAbsent(const sd_bus_error& error) {
  for (const char* name :
       {SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_UNKNOWN_OBJECT,
        SD_BUS_ERROR_UNKNOWN_METHOD, SD_BUS_ERROR_UNKNOWN_INTERFACE, SD_BUS_ERROR_NO_SERVER, SD_BUS_ERROR_DISCONNECTED})
    if (sd_bus_error_has_name(&error, name) != 0) return true;
  return false;
}

bool notAuthorized(const sd_bus_error& error) {
  return error.name != nullptr && std::strstr(error.name, "NotAuthorized") != nullptr;
}

// A descriptor from udisks2; nothing when there is no system bus or no udisks2 on it.
std::optional<Unlock> unlockThroughUdisks(const std::string& path, VolumeDevice::Access access, int& descriptor) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return std::nullopt;
  sd_bus_set_allow_interactive_authorization(bus, 1);
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::optional<Unlock> outcome;
  const bool write = access == VolumeDevice::Access::Write;
  int r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.UDisks2", udisksObject(path).c_str(),
                                         "org.freedesktop.UDisks2.Block", "OpenDevice");
  if (r >= 0) r = sd_bus_message_append(call, "s", write ? "rw" : "r");
  if (r >= 0 && write) r = sd_bus_message_append(call, "a{sv}", 1, "flags", "i", O_EXCL);
  if (r >= 0 && !write) r = sd_bus_message_append(call, "a{sv}", 0);
  if (r >= 0) r = sd_bus_call(bus, call, kAuthenticationMicroseconds, &error, &reply);
  if (r >= 0) {
    int handed = -1;
    if (sd_bus_message_read(reply, "h", &handed) >= 0 && handed >= 0) descriptor = ::fcntl(handed, F_DUPFD_CLOEXEC, 3);
    outcome = descriptor >= 0 ? Unlock{Unlock::Kind::Opened, {}}
                              : Unlock{Unlock::Kind::Failed, "udisks2 handed over no descriptor"};
  } else if (notAuthorized(error)) {
    outcome = Unlock{Unlock::Kind::Refused, error.message != nullptr ? error.message : "not authorised"};
  } else if (!udisksAbsent(error) && error.name != nullptr) {
    outcome = Unlock{Unlock::Kind::Failed, error.message != nullptr ? error.message : error.name};
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
  return outcome;
}

// Everything the descriptor delivers until the writer closes it.
std::string readAll(int descriptor) {
  std::string text;
  std::array<char, 512> chunk{};
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

// Starts the launcher with the helper, the socket's end as its standard
// output and the pipe's as its standard error.
Spawned spawnHelper(std::vector<std::string> arguments, int socketEnd, int errorEnd) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, socketEnd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorEnd, STDERR_FILENO);
  Spawned spawned;
  spawned.error = ::posix_spawnp(&spawned.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

Unlock unlockThroughHelper(const std::string& path, VolumeDevice::Access access, int& descriptor) {
  std::vector<std::string> arguments = launcherCommand();
  arguments.push_back(helperPath());
  arguments.emplace_back(access == VolumeDevice::Access::Write ? "write" : "read");
  // The helper follows no link: a name under /dev/disk/ goes as the device's own.
  std::error_code ec;
  const fs::path device = fs::canonical(path, ec);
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
  const Spawned spawned = spawnHelper(arguments, sockets[1], errors[1]);
  ::close(sockets[1]);
  ::close(errors[1]);
  if (spawned.error != 0) {
    ::close(sockets[0]);
    ::close(errors[0]);
    return {Unlock::Kind::Failed, arguments.front() + ": " + std::strerror(spawned.error)};
  }
  descriptor = receiveDescriptor(sockets[0]);
  ::close(sockets[0]);
  const std::string said = firstLine(readAll(errors[0]));
  ::close(errors[0]);
  int status = 0;
  while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0 && descriptor >= 0) return {Unlock::Kind::Opened, {}};
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
  const bool refused = code == kHelperRefused || code == kPkexecDismissed || code == kPkexecNotAuthorized;
  std::string reason = said;
  if (reason.empty()) reason = arguments.front() + " exited with " + std::to_string(code);
  return {refused ? Unlock::Kind::Refused : Unlock::Kind::Failed, reason};
}

}  // namespace

std::vector<std::string> launcherCommand() {
  std::vector<std::string> command;
  const char* setting = std::getenv("NUVREL_LAUNCHER");
  std::istringstream words(setting != nullptr ? setting : "");
  for (std::string word; words >> word;) command.push_back(word);
  if (command.empty()) command.emplace_back("pkexec");
  return command;
}

std::string helperPath() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && program.parent_path() == fs::path(NUVREL_INSTALLED_BINDIR)) return NUVREL_INSTALLED_HELPER;
  return NUVREL_BUILT_HELPER;
}

Unlock unlockDevice(const std::string& path, VolumeDevice::Access access) {
  const std::optional<dev_t> number = blockDeviceNumber(path);
  if (!number) return {Unlock::Kind::Refused, path + ": not a block device"};
  if (deviceUnlocked(path, access)) return {Unlock::Kind::Opened, {}};
  int descriptor = -1;
  Unlock outcome;
  if (std::optional<Unlock> udisks = unlockThroughUdisks(path, access, descriptor)) {
    outcome = *udisks;
  } else {
    outcome = unlockThroughHelper(path, access, descriptor);
  }
  if (!outcome.opened()) return outcome;
  // What was handed over must be the device the path names, not another one.
  struct stat st {};
  if (::fstat(descriptor, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != *number) {
    ::close(descriptor);
    return {Unlock::Kind::Failed, path + ": the descriptor handed over is not this device"};
  }
  keepDescriptor(descriptor, access);
  return outcome;
}

bool keepDescriptor(int descriptor, VolumeDevice::Access access) {
  struct stat st {};
  if (::fstat(descriptor, &st) != 0 || !S_ISBLK(st.st_mode)) {
    ::close(descriptor);
    return false;
  }
  Kept& all = kept();
  const std::lock_guard<std::mutex> guard(all.lock);
  auto [at, added] = all.descriptors.try_emplace({st.st_rdev, access}, descriptor);
  if (!added) {
    ::close(at->second);
    at->second = descriptor;
  }
  return true;
}

int grantedDescriptor(const std::string& path, VolumeDevice::Access access) {
  const std::optional<dev_t> number = blockDeviceNumber(path);
  if (!number) return -1;
  Kept& all = kept();
  const std::lock_guard<std::mutex> guard(all.lock);
  const auto at = all.descriptors.find({*number, access});
  return at == all.descriptors.end() ? -1 : ::fcntl(at->second, F_DUPFD_CLOEXEC, 3);
}

bool deviceUnlocked(const std::string& path, VolumeDevice::Access access) {
  const std::optional<dev_t> number = blockDeviceNumber(path);
  if (!number) return false;
  Kept& all = kept();
  const std::lock_guard<std::mutex> guard(all.lock);
  return all.descriptors.contains({*number, access});
}

void releaseWriteDescriptors() {
  Kept& all = kept();
  const std::lock_guard<std::mutex> guard(all.lock);
  for (auto it = all.descriptors.begin(); it != all.descriptors.end();) {
    if (it->first.second == VolumeDevice::Access::Write) {
      ::close(it->second);
      it = all.descriptors.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace nuvrel::platform
