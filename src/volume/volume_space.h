#pragma once

#include <cstdint>
#include <optional>

#include "base/range_set.h"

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

// Where a volume's clusters lie and which of them its allocation map marks
// free now: what a search of the free space reads.
struct FreeClusters {
  std::int64_t clusterBytes = 0;
  std::int64_t firstCluster = 0;        // the number of the first data cluster (FAT: 2)
  std::int64_t firstClusterOffset = 0;  // its byte offset in the volume
  RangeSet free;                        // cluster numbers

  [[nodiscard]] std::int64_t offsetOf(std::int64_t cluster) const {
    return firstClusterOffset + (cluster - firstCluster) * clusterBytes;
  }
};

}  // namespace nuvrel
