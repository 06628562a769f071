#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "exfat/exfat_entry.h"
#include "exfat/exfat_volume.h"

namespace nuvrel::exfat {

// A found file's entry set as the volume holds it now, and where each of
// its entries lies.
struct SetOnVolume {
  std::array<std::uint8_t, kMaxSetBytes> bytes{};
  std::vector<std::int64_t> offsets;  // volume byte offset of each entry
  std::optional<EntrySet> set;        // nothing when the bytes are no whole set any more
  Fault fault = Fault::None;          // EntryUnreadable when its entries could not be read

  // The set is still the one the scan found: the same File entry type byte
  // (still deleted, or still the live one of a deleted folder), checksum,
  // first cluster and size. A set written since into the freed entries fails this.
  [[nodiscard]] bool stillAsFound(const TFoundFile& file) const;
};

// The directory cluster after the given one: the next one for a directory
// kept in one run, else its FAT entry; 0 when there is none on the volume.
std::uint32_t NextDirectoryCluster(std::uint32_t cluster, bool contiguous, TBuffer& reader, const ExFatLayout& layout);

// Reads the set that starts at the file's entry (EntryCluster, EntryOffset),
// across its directory's clusters.
SetOnVolume ReadSetOnVolume(ExFatVolume& volume, const TFoundFile& file);

}  // namespace nuvrel::exfat
