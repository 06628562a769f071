#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace nuvrel::platform {

// Which source a path named when it was looked at: a block device by its
// device number, an image file by its file system and inode, and either by
// its first sector. A path that
// later names another file or device no longer has the same identity.
struct SourceIdentity {
  std::uint64_t device = 0;  // st_rdev of a block device, st_dev of a file
  std::uint64_t inode = 0;   // 0 for a block device
  bool blockDevice = false;
  // A digest of the first 512 bytes: another stick in the same slot, or an
  // image rewritten in place, has another boot sector (serial, geometry).
  std::uint64_t sector0 = 0;

  [[nodiscard]] bool known() const { return device != 0 || inode != 0; }
  // The same device or file, whatever its first sector holds now (mounting
  // a FAT volume marks its boot sector).
  [[nodiscard]] bool sameFile(const SourceIdentity& other) const {
    return device == other.device && inode == other.inode && blockDevice == other.blockDevice;
  }
  bool operator==(const SourceIdentity&) const = default;
};

// The identity of what the path names now; unknown when it cannot be told.
SourceIdentity identifySource(const std::string& path);

// The same without opening the path, so without the first sector's digest:
// enough for sameFile, and it never touches a device it only names.
SourceIdentity identifyByStat(const std::string& path);

// Where a volume lies in its source: from a byte offset (a partition's
// start) for a length; the whole source by default.
struct SourceExtent {
  std::int64_t offset = 0;
  std::int64_t length = -1;  // -1: to the end of the source

  bool operator==(const SourceExtent&) const = default;
};

// An open volume: a block device or a disk-image file, or a partition of
// one. Byte 0 of what it reads and writes is sector 0 of the volume, and
// nothing outside the volume's extent is read or written. Owns its descriptor.
class VolumeDevice {
 public:
  enum class Access { Read, Write };

  VolumeDevice() = default;
  VolumeDevice(VolumeDevice&& other) noexcept;
  VolumeDevice& operator=(VolumeDevice&& other) noexcept;
  VolumeDevice(const VolumeDevice&) = delete;
  VolumeDevice& operator=(const VolumeDevice&) = delete;
  ~VolumeDevice();

  // Opens the source; on failure the device stays closed and error() holds errno.
  // Writing opens a block device exclusively, which the kernel refuses while
  // the volume is mounted: writing under a mounted file system corrupts it.
  static VolumeDevice open(const std::string& path, Access access, SourceExtent extent = {});

  [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
  [[nodiscard]] int error() const { return m_error; }
  // What the open descriptor reads (the whole source); unknown when closed.
  [[nodiscard]] SourceIdentity identity() const;
  // Bytes the volume holds: its extent, cut at the end of the source; -1
  // when it cannot be told.
  [[nodiscard]] std::int64_t size() const;

  // Bytes transferred: fewer than asked at the end of the volume (error() is
  // then 0) or where a read failed after some bytes (error() holds errno);
  // -1 with error() set when nothing was read.
  std::int64_t readAt(void* destination, std::size_t length, std::int64_t byteOffset);
  std::int64_t writeAt(const void* source, std::size_t length, std::int64_t byteOffset);
  // Copies bytes straight into another open file at its current position,
  // inside the kernel; the bytes copied, fewer (down to 0) where the system
  // cannot copy this way (a block device, another file system), which the
  // caller then reads and writes itself.
  std::int64_t copyTo(int targetDescriptor, std::int64_t byteOffset, std::int64_t length);

 private:
  // The part of [byteOffset, byteOffset + length) inside the extent.
  [[nodiscard]] std::size_t lengthInside(std::size_t length, std::int64_t byteOffset) const;

  int m_fd = -1;
  int m_error = 0;
  SourceExtent m_extent;
  // The block device a descriptor handed over after authentication stands
  // for (reading is granted as a file that serves its bytes); 0 when the
  // descriptor is the source's own.
  std::uint64_t m_grantedFor = 0;
};

// A read-only, close-on-exec descriptor of the path: its own open, or for a
// block device the user may not open one handed over after authentication;
// -1 with errno set when neither is there.
int openReadOnly(const std::string& path);

// Size in bytes of the block device with this number as the kernel shows it
// in /sys, whoever may open it; -1 when it cannot be read.
std::int64_t kernelDeviceSize(dev_t device);

// Size in bytes of a block device or a regular file (of a block device the
// user may not open, as the kernel shows it); -1 when it cannot be told.
std::int64_t sourceSize(const std::string& path);

// Whether the path names a block device that the user (not root) may not
// open and that no descriptor was handed over for.
bool sourceLocked(const std::string& path);

// Whether the user may open the path for writing.
bool sourceWritable(const std::string& path);

// Whether the path names a block device.
bool isBlockDevice(const std::string& path);

}  // namespace nuvrel::platform
