// Scan, undelete and wipe on a mutated exFAT volume held in memory.
#include "fuzz/engine_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 512) return 0;
  const int fd = ::memfd_create("probe", 0);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  nuvrel::DriveInfo probe;
  probe.Source = "/proc/self/fd/" + std::to_string(fd);
  probe.FileSystem = nuvrel::FileSystemKind::ExFat;
  const auto space = nuvrel::MeasureVolume(probe);
  ::close(fd);
  // Free space the bitmap cannot tell is -1, as the drive list marks it.
  nuvrel::fuzz::runEngines(data, size, nuvrel::FileSystemKind::ExFat,
                           space ? space->totalBytes : static_cast<std::int64_t>(size),
                           space ? space->freeBytes.value_or(-1) : 0);
  return 0;
}
