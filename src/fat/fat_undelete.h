#pragma once

#include "fat/fat_volume.h"
#include "volume/file_runs.h"

namespace nuvrel::fat {

// How much of a deleted file is still in place: the share of its clusters,
// assumed contiguous from the first, that the FAT still marks free, 0 to 100.
// Clusters past the end of the source count as lost. -1 when the boot sector
// gives no cluster size.
std::int8_t CheckRecoveryQuality(RunFacts& facts, const FatLayout& layout, TBuffer& fatReader,
                                 std::uint32_t firstCluster, std::int64_t size);

// Whether the volume has a data cluster of this number (2 to count + 1).
bool ClusterOnVolume(const FatLayout& layout, std::int64_t cluster);

// Whether the source holds the whole of a cluster (a truncated image does not).
bool ClusterInSource(const FatLayout& layout, const TBuffer& reader, std::uint32_t cluster);

// A found file's runs on its open drive: its first cluster, then the free
// clusters after it, as far as its size reaches; clusters the volume does
// not have are lost. The file's directory entries are read again first: a
// failure when they are no longer the ones the scan found
// (EntryRun::stillAsFound).
Result<FileRuns> FatFileRuns(FatVolume& volume, const TFoundFile& file);

}  // namespace nuvrel::fat
