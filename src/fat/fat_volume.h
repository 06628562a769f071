#pragma once

#include <memory>
#include <optional>

#include "fat/fat_layout.h"

namespace nuvrel::fat {

// The readers and the geometry that one engine operation opens on a FAT
// drive, released when it ends.
struct FatVolume {
  std::unique_ptr<TBuffer> volumeReader;  // directory entries, cluster data, sector 0
  std::unique_ptr<TBuffer> fatReader;     // FAT entries
  FatLayout layout;

  // Nothing when the drive does not open; the reader has shown its message.
  static std::optional<FatVolume> open(Program& program, const DriveInfo& drive, std::uint16_t fatWindowSectors);
};

}  // namespace nuvrel::fat
