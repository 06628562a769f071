#pragma once

#include "exfat/exfat_entry.h"
#include "exfat/exfat_volume.h"
#include "platform/target_file.h"
#include "volume/copy_report.h"

namespace nuvrel::exfat {

// How a deleted file's clusters are found again.
enum class ClusterRule : std::uint8_t {
  OneRun,  // kept without a FAT chain: its clusters lie one after another
  Chain,   // its FAT chain is still whole: followed
  // Its chain was cleared: the first cluster, then the clusters that are
  // free now, in ascending order (as on FAT).
  FirstThenFree,
};

// The rule for a file's clusters: OneRun by its stream's flag; Chain when
// the FAT, from its first cluster, names exactly as many clusters as its
// size needs and then ends; FirstThenFree otherwise.
ClusterRule ClusterRuleOf(const ExFatVolume& volume, const EntrySet& set);

// How much of a deleted file is still in place, 0 to 100: the share of its
// clusters, counted from the first, that the bitmap still marks free (by
// the FAT engine's count where its chain was cleared); -1 without a bitmap.
std::int8_t RateFile(const ExFatVolume& volume, const EntrySet& set);

// Copies a found file from its open drive into the target that makeTarget
// makes, after reading its entry set again: a failure when the set is no
// longer the one the scan found (no target is made then). Bytes past the
// file's valid data length are written as zeros, as the file system reads
// them; bytes the source does not give keep the copy as incomplete.
Result<CopiedFile> ExFatUndeleteFile(const RunContext& context, ExFatVolume& volume, const TFoundFile& file,
                                     const platform::TargetMaker& makeTarget);

}  // namespace nuvrel::exfat
