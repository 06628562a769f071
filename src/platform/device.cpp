/*
 * Opens volumes, reads and writes them inside their extent, and tells which source a path or
 * descriptor stands for. Offsets passed to VolumeDevice are relative to the volume: lengthInside
 * cuts or checks the length first, then the extent's offset is added to get the place in the
 * source. Where the user's own open is refused for lack of rights, opening falls back to a
 * descriptor kept by device_unlock. Such a descriptor may be a regular file, so the device number
 * is remembered beside it for identity().
 */
#include "platform/device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <utility>

#include "platform/device_unlock.h"

namespace nuvrel::platform {

// The source is left with -1, so that its destructor does not close the descriptor this object now
// owns.
VolumeDevice::VolumeDevice(VolumeDevice&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_error(other.m_error),
      m_extent(other.m_extent),
      m_grantedFor(other.m_grantedFor) {}

VolumeDevice& VolumeDevice::operator=(VolumeDevice&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, since nothing else would close it once m_fd is
    // overwritten.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_error = other.m_error;
    m_extent = other.m_extent;
    m_grantedFor = other.m_grantedFor;
  }
  return *this;
}

VolumeDevice::~VolumeDevice() {
  if (m_fd >= 0) ::close(m_fd);
}

VolumeDevice VolumeDevice::open(const std::string& path, Access access, SourceExtent extent) {
  VolumeDevice device;
  device.m_extent = extent;
  int flags = O_CLOEXEC;
  if (access == Access::Read) {
    flags |= O_RDONLY;
  } else {
    flags |= O_RDWR;
    // Without O_CREAT, O_EXCL has a defined meaning for block devices alone, so an image file is
    // opened without it.
    if (isBlockDevice(path)) flags |= O_EXCL;
  }
  device.m_fd = ::open(path.c_str(), flags);
  if (device.m_fd < 0) {
    // Saved at once, because the stat below may change errno. Just a refusal for lack of rights
    // leads to the granted descriptor; a busy or absent device keeps its own error.
    device.m_error = errno;
    // A device the user may not open may have been opened for the program
    // after authentication.
    struct stat st {};
    if ((device.m_error == EACCES || device.m_error == EPERM) && ::stat(path.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode)) {
      device.m_fd = grantedDescriptor(st.st_rdev, access);
      if (device.m_fd >= 0) {
        // The fallback succeeded, so the refusal of the first open must not remain visible through
        // error().
        device.m_error = 0;
        device.m_grantedFor = st.st_rdev;
      }
    }
  }
  return device;
}

// Expects a byteOffset that is not negative, which the callers check first. With an extent of 1000
// bytes, 512 bytes asked at 900 become 100, and at 1000 or beyond 0. A negative extent length sets
// no limit.
std::size_t VolumeDevice::lengthInside(std::size_t length, std::int64_t byteOffset) const {
  if (m_extent.length < 0) return length;
  if (byteOffset >= m_extent.length) return 0;
  return static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(length), m_extent.length - byteOffset));
}

std::int64_t VolumeDevice::readAt(void* destination, std::size_t length, std::int64_t byteOffset) {
  // Cleared on entry, so that a short count with error() 0 can be told from one cut off by a
  // failed read.
  m_error = 0;
  if (m_fd < 0 || byteOffset < 0) {
    m_error = m_fd < 0 ? EBADF : EINVAL;
    return -1;
  }
  auto* out = static_cast<char*>(destination);
  length = lengthInside(length, byteOffset);
  // For a partition at byte 1048576, byteOffset 512 reads the source at 1049088. pread leaves the
  // descriptor's file position alone, which matters because a granted descriptor is a duplicate
  // that shares its position.
  const std::int64_t at = m_extent.offset + byteOffset;
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(m_fd, out + done, length - done, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      m_error = errno;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    if (n == 0) break;  // end of the source
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

// Reports the full length or -1, with no partial count: after -1 some leading bytes may already be
// on the source. A successful write leaves m_error as it was, so error() speaks of a write just
// after -1.
std::int64_t VolumeDevice::writeAt(const void* source, std::size_t length, std::int64_t byteOffset) {
  if (m_fd < 0 || byteOffset < 0) {
    m_error = m_fd < 0 ? EBADF : EINVAL;
    return -1;
  }
  // A write never reaches past the volume into what follows it on the disk.
  if (lengthInside(length, byteOffset) < length) {
    m_error = ENOSPC;
    return -1;
  }
  const auto* in = static_cast<const char*>(source);
  const std::int64_t at = m_extent.offset + byteOffset;
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(m_fd, in + done, length - done, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      m_error = errno;
      return -1;
    }
    if (n == 0) {
      m_error = ENOSPC;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t VolumeDevice::copyTo(int targetDescriptor, std::int64_t byteOffset, std::int64_t length) {
  if (m_fd < 0 || byteOffset < 0) return 0;
  length = static_cast<std::int64_t>(lengthInside(static_cast<std::size_t>(length), byteOffset));
  // The kernel advances this variable with each copy, so the loop does not add done to it. The
  // target has no such variable and moves its own file position, which lets the caller go on
  // writing there from byteOffset plus the returned count.
  off_t from = m_extent.offset + byteOffset;
  std::int64_t done = 0;
  while (done < length) {
    const ssize_t n =
        ::copy_file_range(m_fd, &from, targetDescriptor, nullptr, static_cast<std::size_t>(length - done), 0);
    if (n < 0 && errno == EINTR) continue;
    // Neither an error nor the end of the source sets m_error; the caller sees just the smaller
    // count.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

namespace {

// FNV-1a of the first sector; 0 when it cannot be read.
std::uint64_t sector0Digest(int fd) {
  // A source shorter than 512 bytes is digested over the bytes it has; an empty one gives 0, like
  // a failed read.
  std::array<unsigned char, 512> sector{};
  const ssize_t got = ::pread(fd, sector.data(), sector.size(), 0);
  if (got <= 0) return 0;
  std::uint64_t digest = 14695981039346656037ULL;
  for (ssize_t i = 0; i < got; ++i) digest = (digest ^ sector[static_cast<std::size_t>(i)]) * 1099511628211ULL;
  return digest;
}

// A block device goes by st_rdev, so that two nodes for the same device give the same identity.
// With fd -1 the digest is 0, and the result is then fit for sameFile rather than for ==.
SourceIdentity identityOf(const struct stat& st, int fd) {
  const std::uint64_t digest = fd >= 0 ? sector0Digest(fd) : 0;
  if (S_ISBLK(st.st_mode)) return {static_cast<std::uint64_t>(st.st_rdev), 0, true, digest};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), false, digest};
}

}  // namespace

int openReadOnly(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 || (errno != EACCES && errno != EPERM)) return fd;
  // The lookup of a granted descriptor makes system calls that may change errno. The error of the
  // path's own open is put back, since sourceLocked decides by it.
  const int error = errno;
  const int granted = grantedDescriptor(path, VolumeDevice::Access::Read);
  if (granted < 0) errno = error;
  return granted;
}

SourceIdentity identifySource(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // Other kinds, such as a FIFO, are not opened: opening one for reading could block until a
  // writer comes.
  if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) return identityOf(st, -1);
  const int fd = openReadOnly(path);
  SourceIdentity identity = identityOf(st, fd);
  if (fd >= 0) ::close(fd);
  return identity;
}

SourceIdentity identifyByStat(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? identityOf(st, -1) : SourceIdentity{};
}

SourceIdentity VolumeDevice::identity() const {
  // fstat on a descriptor granted for reading would describe the regular file that serves the
  // bytes. The remembered device number gives the same identity as identifySource finds for the
  // device's path.
  if (m_fd >= 0 && m_grantedFor != 0) return {m_grantedFor, 0, true, sector0Digest(m_fd)};
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return {};
  return identityOf(st, m_fd);
}

std::int64_t VolumeDevice::size() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
  std::int64_t source = -1;
  std::uint64_t bytes = 0;
  if (S_ISREG(st.st_mode)) {
    source = st.st_size;
  } else if (S_ISBLK(st.st_mode) && ::ioctl(m_fd, BLKGETSIZE64, &bytes) == 0) {
    source = static_cast<std::int64_t>(bytes);
  }
  if (source < 0) return -1;
  // With a source of 10000 bytes, an extent at 4096 of length 8192 gives 5904; an extent that
  // starts past the end gives 0.
  const std::int64_t rest = std::max<std::int64_t>(0, source - m_extent.offset);
  return m_extent.length < 0 ? rest : std::min(rest, m_extent.length);
}

std::int64_t kernelDeviceSize(dev_t device) {
  // In 512-byte units, whatever the device's sector size.
  std::ifstream in("/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/size");
  std::int64_t sectors = -1;
  // Also reached when the /sys entry does not open, as the extraction then fails. A size of 2048
  // gives 1048576 bytes.
  if (!(in >> sectors) || sectors < 0) return -1;
  return sectors * 512;
}

bool sourceLocked(const std::string& path) {
  // What root may not open (a container's device rules) no authentication opens either.
  if (::geteuid() == 0 || !isBlockDevice(path)) return false;
  const int fd = openReadOnly(path);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  // Relies on openReadOnly leaving the errno of the path's own open. Other errors, such as a
  // missing medium, do not count as locked, since authentication would not cure them.
  return errno == EACCES || errno == EPERM;
}

bool sourceWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool isBlockDevice(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::int64_t sourceSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (S_ISREG(st.st_mode)) return st.st_size;
  if (!S_ISBLK(st.st_mode)) return -1;
  // The temporary device closes its descriptor at the end of this statement. When the open failed,
  // size() gives -1 and the kernel's figure is used.
  const std::int64_t opened = VolumeDevice::open(path, VolumeDevice::Access::Read).size();
  return opened >= 0 ? opened : kernelDeviceSize(st.st_rdev);
}

}  // namespace nuvrel::platform
