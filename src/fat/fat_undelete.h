#pragma once

#include <string>

#include "fat/fat_volume.h"
#include "platform/target_file.h"
#include "volume/copy_report.h"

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

// Copies a found file from its open drive into the target that makeTarget
// makes (a new file at a path, or the first free numbered name beside it):
// its first cluster, then the free clusters after it. The file's directory
// entries are read again before the target is made. The copy when it ran
// (completed or stopped); a failure when the entries are no longer the ones
// the scan found (EntryRun::stillAsFound; no target is made then), the
// target could not be written (it is removed), or part of the file lies past
// the end of the source (what was read is kept as "name (incomplete).ext").
Result<CopiedFile> FatUndeleteFile(const RunContext& context, FatVolume& volume, const TFoundFile& file,
                                   const platform::TargetMaker& makeTarget);

}  // namespace nuvrel::fat
