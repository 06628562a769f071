#include "fat/fat_undelete.h"

#include <cmath>

#include "fat/fat_entry_run.h"
#include "fat/fat_volume.h"

namespace nuvrel::fat {

std::int8_t CheckRecoveryQuality(RunFacts& facts, const FatLayout& layout, TBuffer& fatReader,
                                 std::uint32_t firstCluster, std::int64_t size) {
  if (layout.Boot().BytesPerSector == 0) {
    facts.ratingFault(Fault::NoSectorSize);
    return kStatusError;
  }
  const std::int64_t clusterBytes = layout.ClusterBytes();
  if (clusterBytes <= 0) {
    facts.ratingFault(Fault::NoClusterSize);
    return kStatusError;
  }
  // A size that fills its last cluster exactly still counts one cluster more.
  const std::int64_t assumed = size / clusterBytes + 1;
  std::int64_t i = firstCluster;
  bool free = false;
  do {
    // A cluster the volume does not have (a damaged entry), the source
    // does not hold (a truncated image) or cannot give (bad sectors) is
    // lost, whatever the FAT says.
    free = ClusterOnVolume(layout, static_cast<std::uint32_t>(i)) &&
           ClusterInSource(layout, fatReader, static_cast<std::uint32_t>(i)) &&
           fatReader.UnreadableBytesIn(layout.ClusterOffset(static_cast<std::uint32_t>(i)), clusterBytes) == 0 &&
           ReadFatEntry(static_cast<std::uint32_t>(i), fatReader, layout) == 0;
    ++i;
  } while (free && i <= std::int64_t{firstCluster} + assumed);
  const std::int64_t freeRun = i - firstCluster - 1;
  // Halves go to the even neighbour: 12.5 → 12, 37.5 → 38.
  return static_cast<std::int8_t>(std::nearbyint(static_cast<double>(freeRun) / static_cast<double>(assumed) * 100.0));
}

bool ClusterOnVolume(const FatLayout& layout, std::int64_t cluster) {
  return cluster >= 2 && cluster <= std::int64_t{layout.DriveClusterCount()} + 1;
}

bool ClusterInSource(const FatLayout& layout, const TBuffer& reader, std::uint32_t cluster) {
  const std::int64_t offset = layout.ClusterOffset(cluster);
  return offset >= 0 && offset <= reader.SourceBytes() - layout.ClusterBytes();
}

Result<FileRuns> FatFileRuns(FatVolume& volume, const TFoundFile& file) {
  const FatLayout& layout = volume.layout;
  const std::int64_t clusterBytes = layout.ClusterBytes();
  if (clusterBytes <= 0) return Fault::NoClusterSize;
  // Entries taken by another file since the scan lead to that file's clusters.
  const EntryRun run = ReadEntryRun(volume, file);
  if (run.fault != Fault::None) return run.fault;
  if (!run.stillAsFound(file)) return Fault::EntriesChanged;

  FileRuns runs(file.Size, clusterBytes, layout.ClusterOffset(2));
  const std::uint32_t clusterCount = layout.DriveClusterCount();
  auto cluster = static_cast<std::uint32_t>(file.FirstCluster);
  for (;;) {
    // A cluster the volume does not have (a damaged entry) is lost, whatever the FAT says.
    if (ClusterOnVolume(layout, cluster)) {
      runs.source(layout.ClusterOffset(cluster), clusterBytes);
    } else {
      runs.lost(clusterBytes);
    }
    std::uint32_t next = NextFreeCluster(cluster, clusterCount, *volume.fatReader, layout);
    if (next < 2 && std::uint64_t{cluster} + 1 < clusterCount) next = cluster + 1;
    // Without a next cluster the volume has none to take the rest from.
    if (runs.whole() || next < 2) return runs;
    cluster = next;
  }
}

}  // namespace nuvrel::fat
