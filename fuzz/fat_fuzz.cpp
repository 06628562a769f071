// Scan, undelete and wipe on a mutated FAT volume held in memory.
#include "fuzz/engine_harness.h"
#include "platform/volume_space.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 512) return 0;
  // The system would call it FAT32 when it has no 16-bit FAT size; its sizes
  // come from the volume's own FAT, as for an unmounted drive.
  const std::string fileSystem = (data[22] | data[23]) == 0 ? "FAT32" : "FAT";
  const int fd = ::memfd_create("probe", 0);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  auto device = nuvrel::platform::VolumeDevice::open("/proc/self/fd/" + std::to_string(fd),
                                                     nuvrel::platform::VolumeDevice::Access::Read);
  const auto space = nuvrel::platform::fatVolumeSpace(device);
  ::close(fd);
  nuvrel::fuzz::runEngines(data, size, fileSystem, space ? space->totalBytes : static_cast<std::int64_t>(size),
                           space ? space->freeBytes : 0);
  return 0;
}
