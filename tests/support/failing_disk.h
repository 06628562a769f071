#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nuvrel::test {

// Who runs a failing disk's FUSE driver (root by default) and the source its
// mount names: any user may start one that names any device or image.
struct FailingDiskDriver {
  int user = 0;
  std::string fsname;
};

// An image served as a failing disk: nuvrel-failing-disk mounts it at a
// scratch folder (FUSE, direct I/O), failing reads with EIO in the byte
// ranges given and delaying reads in the slow ones. Unmounted when it goes.
class FailingDisk {
 public:
  struct Range {
    std::int64_t from = 0;
    std::int64_t length = 0;
  };
  struct SlowRange {
    std::int64_t from = 0;
    std::int64_t length = 0;
    int millis = 0;
  };
  // One read that reached the disk.
  struct Read {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool failed = false;
  };

  FailingDisk(const std::string& image, const std::vector<Range>& failing, const std::vector<SlowRange>& slow = {},
              const FailingDiskDriver& driver = {});
  ~FailingDisk();
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;
  FailingDisk(FailingDisk&&) = delete;
  FailingDisk& operator=(FailingDisk&&) = delete;

  // The failing disk's path: a regular file on the FUSE mount.
  [[nodiscard]] const std::string& path() const { return m_path; }
  // Every read so far, in order.
  [[nodiscard]] std::vector<Read> reads() const;
  // From now on every read fails with ENODEV, as on a disk that was unplugged.
  void unplug() const;
  void plugBackIn() const;

 private:
  std::string m_mountPoint;
  std::string m_path;
  std::string m_log;
  std::string m_gone;
  pid_t m_server = -1;
};

}  // namespace nuvrel::test
