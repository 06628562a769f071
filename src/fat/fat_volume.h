#pragma once

#include <memory>
#include <optional>

#include "fat/fat_layout.h"
#include "volume/volume_space.h"

namespace nuvrel::fat {

// The readers and the geometry that one engine operation opens on a FAT
// drive, released when it ends.
struct FatVolume {
  std::unique_ptr<TBuffer> volumeReader;  // directory entries, cluster data, sector 0
  std::unique_ptr<TBuffer> fatReader;     // FAT entries
  FatLayout layout;

  // Nothing when the drive does not open; the reader has reported why.
  static std::optional<FatVolume> open(const RunContext& context, const DriveInfo& drive,
                                       std::uint16_t fatWindowSectors);

  // Drops what both readers' windows hold: the next work reads the volume as it is then.
  void ForgetReads();
};

// The size a FAT volume's own fields give it (its data clusters), the bytes
// of the clusters its FAT marks free, and its cluster size. Nothing when the
// boot sector gives no usable geometry; the free bytes are unknown when the
// FAT lies past the end of the source.
std::optional<VolumeSpace> FatVolumeSpace(const RunContext& context, const DriveInfo& drive);

// The clusters the FAT marks free (read from the next copy where a sector of the first is bad).
Result<FreeClusters> FatFreeClusters(const RunContext& context, const DriveInfo& drive);

}  // namespace nuvrel::fat
