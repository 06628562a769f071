#pragma once

#include <cstdint>

namespace nuvrel {

// What a volume's own structures say of its size: for the drive list when
// the system cannot say (the volume is not mounted).
struct VolumeSpace {
  std::int64_t totalBytes = 0;
  std::int64_t freeBytes = 0;
  std::int32_t clusterSize = 0;
};

}  // namespace nuvrel
