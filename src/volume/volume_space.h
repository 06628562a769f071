#pragma once

#include <cstdint>
#include <optional>

namespace nuvrel {

// What a volume's own structures say of its size: for the drive list when
// the system cannot say (the volume is not mounted).
struct VolumeSpace {
  std::int64_t totalBytes = 0;
  // Nothing when the structures that count it cannot be read (a FAT that
  // lies past the end of a truncated image): unknown, which is not none.
  std::optional<std::int64_t> freeBytes;
  std::int32_t clusterSize = 0;
};

}  // namespace nuvrel
