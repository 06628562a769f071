// Opens one block device with the rights it was started with (through
// pkexec) and hands the open descriptor to the program that asked, over the
// socket it was given as its standard output. It reads nothing from the
// device: every decoder runs in the unprivileged program.
//
//   nuvrel-open-device read|write DEVICE
//
// Exit 0 once the descriptor is sent; 1 with a line on standard error when
// the device is refused or cannot be opened; 2 for a wrong call.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/descriptor_passing.h"

namespace {

constexpr int kRefused = 1;
constexpr int kWrongCall = 2;
constexpr std::string_view kDevices = "/dev/";

int refuse(const char* path, const std::string& why) {
  std::fprintf(stderr, "nuvrel-open-device: %s: %s; nothing was opened\n", path, why.c_str());
  return kRefused;
}

// Where the descriptor leads, as the kernel resolved it when it was opened.
std::string resolvedPath(int descriptor) {
  std::array<char, 4096> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
  return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : std::string();
}

// Opens without following a last symbolic link, without waiting (a FIFO
// would block until a writer comes) and without taking a terminal; writing
// asks for the device exclusively, which the kernel refuses while it is mounted.
int openDevice(const char* path, bool write) {
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  flags |= write ? (O_RDWR | O_EXCL) : O_RDONLY;
  return ::open(path, flags);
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
  // What is checked is what was opened: a path can change between a look
  // at it and the open, the open descriptor cannot.
  if (std::string_view(path).substr(0, kDevices.size()) != kDevices) return refuse(path, "not a device under /dev");
  const int device = openDevice(path, write);
  if (device < 0) return refuse(path, std::strerror(errno));
  struct stat opened {};
  if (::fstat(device, &opened) != 0) return refuse(path, std::strerror(errno));
  if (!S_ISBLK(opened.st_mode)) return refuse(path, "not a block device");
  if (resolvedPath(device).substr(0, kDevices.size()) != kDevices) return refuse(path, "not a device under /dev");
  const int flags = ::fcntl(device, F_GETFL);
  if (flags < 0 || ::fcntl(device, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(path, std::strerror(errno));
  if (!nuvrel::platform::sendDescriptor(STDOUT_FILENO, device)) {
    std::fprintf(stderr, "nuvrel-open-device: %s: could not pass the device on: %s\n", path, std::strerror(errno));
    return kRefused;
  }
  return 0;
}
