#pragma once

#include "exfat/exfat_entry.h"
#include "exfat/exfat_volume.h"
#include "volume/file_runs.h"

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

// A found file's runs on its open drive, clusters found by its rule, after
// reading its entry set again: a failure when the set is no longer the one
// the scan found. Past the file's valid data length no cluster is taken: the
// file system reads zeros there.
Result<FileRuns> ExFatFileRuns(ExFatVolume& volume, const TFoundFile& file);

}  // namespace nuvrel::exfat
