#include "served_device.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "confinement.h"

namespace nuvrel::helper {
namespace {

// The mount point, in a tmpfs that only this process's namespace has.
constexpr const char* kScratch = "/tmp";
constexpr const char* kServedFile = "/tmp/device";
// The file's attributes never change while it is served.
constexpr double kForever = 86400.0;

struct Served {
  int device = -1;
  std::uint64_t size = 0;
  fuse_session* session = nullptr;
  std::vector<char> buffer;
};

Served& servedOf(fuse_req_t request) { return *static_cast<Served*>(fuse_req_userdata(request)); }

void answerGetattr(fuse_req_t request, fuse_ino_t /*inode*/, fuse_file_info* /*file*/) {
  struct stat attributes {};
  attributes.st_ino = FUSE_ROOT_ID;
  attributes.st_mode = S_IFREG | 0444;
  attributes.st_nlink = 1;
  attributes.st_size = static_cast<off_t>(servedOf(request).size);
  fuse_reply_attr(request, &attributes, kForever);
}

void answerOpen(fuse_req_t request, fuse_ino_t /*inode*/, fuse_file_info* file) {
  if ((file->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(request, EROFS);
    return;
  }
  // Each read reaches the device as it was made: the kernel caches nothing a second time.
  file->direct_io = 1;
  fuse_reply_open(request, file);
}

// As a disk answers: the bytes up to the first that cannot be read, or the error when that is the first.
void answerRead(fuse_req_t request, fuse_ino_t /*inode*/, std::size_t length, off_t offset, fuse_file_info* /*file*/) {
  Served& served = servedOf(request);
  const auto at = static_cast<std::uint64_t>(std::max<off_t>(offset, 0));
  length = at >= served.size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(length, served.size - at));
  served.buffer.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got =
        ::pread(served.device, served.buffer.data() + done, length - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && done == 0) {
      fuse_reply_err(request, errno);
      return;
    }
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  fuse_reply_buf(request, served.buffer.data(), done);
}

// The one open of the file is the program's: once it is closed there is nothing left to serve.
void answerRelease(fuse_req_t request, fuse_ino_t /*inode*/, fuse_file_info* /*file*/) {
  fuse_session* session = servedOf(request).session;
  fuse_reply_err(request, 0);
  fuse_session_exit(session);
}

// A mount namespace of this process's own, whose mounts nobody else sees,
// with a fresh tmpfs holding the mount point.
bool enterOwnNamespace(std::string& why) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("nuvrel", kScratch, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700,size=64k") != 0) {
    why = std::strerror(errno);
    return false;
  }
  const int point = ::open(kServedFile, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0400);
  if (point < 0) {
    why = std::strerror(errno);
    return false;
  }
  ::close(point);
  return true;
}

// Mounts a FUSE file system whose root is the served file; the descriptor
// of its connection, or -1 with why set. allow_other lets the program, not
// root, ask for the file's attributes.
int mountServedFile(std::string& why) {
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    why = std::string("/dev/fuse: ") + std::strerror(errno);
    return -1;
  }
  const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=100000,user_id=0,group_id=0,allow_other";
  if (::mount("nuvrel", kServedFile, "fuse.nuvrel", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) !=
      0) {
    why = std::strerror(errno);
    ::close(fuse);
    return -1;
  }
  return fuse;
}

void closeAllBut(int one, int other) {
  const auto [low, high] = std::minmax(one, other);
  if (low > 0) ::close_range(0, static_cast<unsigned>(low) - 1, 0);
  if (high > low + 1) ::close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
  ::close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
}

// The server's life, in the child: it keeps none of the program's
// descriptors (so the program sees the helper end when the parent does),
// gives up its rights and answers until the file is closed.
[[noreturn]] void serve(int fuse, int device, std::uint64_t size) {
  closeAllBut(fuse, device);
  std::string name = "nuvrel-open-device";
  std::vector<char*> argv{name.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, argv.data());
  fuse_lowlevel_ops answers{};
  answers.getattr = answerGetattr;
  answers.open = answerOpen;
  answers.read = answerRead;
  answers.release = answerRelease;
  Served served{device, size, nullptr, {}};
  served.session = fuse_session_new(&args, &answers, sizeof answers, &served);
  // "/dev/fd/N": the connection is open and mounted already.
  const std::string connection = "/dev/fd/" + std::to_string(fuse);
  if (served.session == nullptr || fuse_session_mount(served.session, connection.c_str()) != 0 ||
      !confine(fuse, device))
    ::_exit(1);
  fuse_session_loop(served.session);
  // No exit handlers: they are not the server's to run, and the filter would refuse their calls.
  ::_exit(0);
}

}  // namespace

int serveReadOnly(int device, std::uint64_t size, std::string& why) {
  if (!enterOwnNamespace(why)) return -1;
  const int fuse = mountServedFile(why);
  if (fuse < 0) return -1;
  const pid_t server = ::fork();
  if (server < 0) {
    why = std::strerror(errno);
    ::close(fuse);
    return -1;
  }
  if (server == 0) serve(fuse, device, size);
  // The server alone holds the connection now: should it end, the open
  // below fails instead of waiting for an answer.
  ::close(fuse);
  const int file = ::open(kServedFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (file < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) {
    why = "the served file is not the device";
    ::close(file);
    return -1;
  }
  return file;
}

}  // namespace nuvrel::helper
