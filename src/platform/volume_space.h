#pragma once

#include <cstdint>
#include <optional>

#include "platform/device.h"

namespace nuvrel::platform {

struct VolumeSpace {
  std::int64_t totalBytes = 0;
  std::int64_t freeBytes = 0;
  std::int32_t clusterSize = 0;
};

// Size, free space and cluster size of an unmounted volume read from its own
// structures: FAT data clusters and free FAT entries, or NTFS total clusters
// and the clear bits of $Bitmap. Nothing when the structures are unusable.
std::optional<VolumeSpace> fatVolumeSpace(VolumeDevice& device);
std::optional<VolumeSpace> ntfsVolumeSpace(VolumeDevice& device);

}  // namespace nuvrel::platform
