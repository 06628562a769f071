// Opens one block device with the rights it was started with (through
// pkexec) and hands the program that asked a descriptor, over the socket it
// was given as its standard output. It decodes nothing: every decoder runs in
// the unprivileged program.
//
//   nuvrel-open-device read|write DEVICE
//
// Reading grants reading only. A descriptor of the device itself would grant
// more: the kernel lets whoever holds even a read-only descriptor of a loop
// device detach it (LOOP_CLR_FD) or swap the file under a read-only mount
// (LOOP_CHANGE_FD). So for reading the device's descriptor never leaves this
// program: it serves the device's bytes as one read-only regular file on a
// FUSE mount that only it can see (served_device.cpp), opens that file and
// passes that descriptor; the file answers reads and nothing else (no ioctl).
// The server drops every privilege and runs under a system call filter
// (confinement.cpp) until the program closes the file. Writing (the wipe,
// which the user authenticated as an administrator for, each time) passes a
// read-write descriptor of the device itself, opened exclusively so that the
// kernel refuses it while a file system on it is mounted.
//
// Exit 0 once the descriptor is sent; 1 with a line on standard error when
// the device is refused or cannot be opened; 2 for a wrong call.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/descriptor_passing.h"
#include "served_device.h"

namespace {

constexpr int kRefused = 1;
constexpr int kWrongCall = 2;
constexpr std::string_view kDevices = "/dev/";

int refuse(const char* path, const std::string& why) {
  std::fprintf(stderr, "nuvrel-open-device: %s: %s; nothing was opened\n", path, why.c_str());
  return kRefused;
}

bool underDevices(std::string_view path) { return path.substr(0, kDevices.size()) == kDevices; }

// Where the descriptor leads, as the kernel resolved it when it was opened.
std::string resolvedPath(int descriptor) {
  std::array<char, 4096> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
  return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : std::string();
}

// A descriptor of the device, or -1 with why set. The path is first only
// looked up (O_PATH opens nothing: no FIFO waits for a writer, no character
// device acts on an open, as a terminal multiplexer makes a terminal), and
// it is opened for real only once what it names is known to be a block
// device under /dev; the real open goes through the looked-up file, so the
// path cannot be swapped in between. Writing asks for the device
// exclusively, which the kernel refuses while it is mounted.
int openBlockDevice(const char* path, bool write, std::string& why) {
  const int found = ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (found < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat looked {};
  int device = -1;
  if (::fstat(found, &looked) != 0) {
    why = std::strerror(errno);
  } else if (S_ISLNK(looked.st_mode)) {
    why = "a symbolic link, not followed";
  } else if (!S_ISBLK(looked.st_mode)) {
    why = "not a block device";
  } else if (!underDevices(resolvedPath(found))) {
    why = "not a device under /dev";
  } else {
    const std::string reopen = "/proc/self/fd/" + std::to_string(found);
    device = ::open(reopen.c_str(), O_CLOEXEC | O_NOCTTY | (write ? (O_RDWR | O_EXCL) : O_RDONLY));
    struct stat opened {};
    if (device < 0) {
      why = std::strerror(errno);
    } else if (::fstat(device, &opened) != 0 || !S_ISBLK(opened.st_mode) || opened.st_rdev != looked.st_rdev) {
      why = "changed while it was opened";
      ::close(device);
      device = -1;
    }
  }
  ::close(found);
  return device;
}

int sendOrRefuse(const char* path, int descriptor) {
  if (nuvrel::platform::sendDescriptor(STDOUT_FILENO, descriptor)) return 0;
  std::fprintf(stderr, "nuvrel-open-device: %s: could not pass it on: %s\n", path, std::strerror(errno));
  return kRefused;
}

// The device's bytes as a read-only file served from here; the device's own
// descriptor stays in the server.
int grantReading(const char* path, int device) {
  std::uint64_t size = 0;
  if (::ioctl(device, BLKGETSIZE64, &size) != 0) return refuse(path, std::strerror(errno));
  std::string why;
  const int served = nuvrel::helper::serveReadOnly(device, size, why);
  ::close(device);
  if (served < 0) return refuse(path, "cannot serve it read-only: " + why);
  return sendOrRefuse(path, served);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "write") != 0)) {
    std::fprintf(stderr, "usage: nuvrel-open-device read|write DEVICE\n");
    return kWrongCall;
  }
  const bool write = std::strcmp(argv[1], "write") == 0;
  const char* path = argv[2];
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISSOCK(out.st_mode)) {
    std::fprintf(stderr, "nuvrel-open-device: standard output is not a socket to pass the device through\n");
    return kWrongCall;
  }
  if (!underDevices(path)) return refuse(path, "not a device under /dev");
  std::string why;
  const int device = openBlockDevice(path, write, why);
  if (device < 0) return refuse(path, why);
  return write ? sendOrRefuse(path, device) : grantReading(path, device);
}
