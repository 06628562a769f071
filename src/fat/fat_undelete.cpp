#include "fat/fat_undelete.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "fat/fat_entry_run.h"
#include "fat/fat_volume.h"
#include "platform/target_file.h"
#include "volume/copy_report.h"

namespace nuvrel::fat {
namespace {}  // namespace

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

Result<CopiedFile> FatUndeleteFile(const RunContext& context, FatVolume& volume, const TFoundFile& file,
                                   const platform::TargetMaker& makeTarget) {
  const FatLayout& layout = volume.layout;
  const std::int64_t clusterBytes = layout.ClusterBytes();
  if (clusterBytes <= 0) return Fault::NoClusterSize;
  // Entries taken by another file since the scan lead to that file's clusters.
  const EntryRun run = ReadEntryRun(volume, file);
  if (run.fault != Fault::None) return run.fault;
  if (!run.stillAsFound(file)) return Fault::EntriesChanged;

  platform::TargetFile out = makeTarget();
  if (!out.isOpen()) return Failure{Fault::TargetFailed, out.error(), out.path()};
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(clusterBytes));
  const std::uint32_t clusterCount = layout.DriveClusterCount();
  auto cluster = static_cast<std::uint32_t>(file.FirstCluster);
  std::int64_t written = 0;
  MissingBytes missing(context.facts);
  for (;;) {
    context.facts.pump();
    const std::int64_t piece = std::min(clusterBytes, file.Size - written);
    // A cluster the source does not hold or deliver is written as zeros,
    // never as the bytes of the cluster before it, and the copy is incomplete.
    if (!ClusterOnVolume(layout, cluster) || !ClusterInSource(layout, *volume.volumeReader, cluster) ||
        volume.volumeReader->Read(static_cast<std::uint32_t>(clusterBytes), buffer.data(),
                                  layout.ClusterOffset(cluster)) == 0) {
      std::memset(buffer.data(), 0, buffer.size());
      missing.add(written, piece);
    } else {
      // Bad sectors of the cluster read as zeros; the rest of it is the file's.
      missing.addUnreadable(*volume.volumeReader, layout.ClusterOffset(cluster), piece, written);
    }
    if (!out.write(buffer.data(), static_cast<std::size_t>(piece))) {
      out.discard();
      return Failure{Fault::TargetFailed, out.error(), out.path()};
    }
    context.facts.bytesCopied(piece);
    written += piece;
    std::uint32_t next = NextFreeCluster(cluster, clusterCount, *volume.fatReader, layout);
    if (next < 2 && std::uint64_t{cluster} + 1 < clusterCount) next = cluster + 1;
    if (written >= file.Size || next < 2 || context.stop) break;
    cluster = next;
  }
  KeepModifiedTime(file, out);
  if (!out.close()) {
    out.discard();
    return Failure{Fault::TargetFailed, out.error(), out.path()};
  }
  // The volume has no more clusters to take the rest from.
  if (!context.stop) missing.add(written, file.Size - written);
  return EndCopy(out, missing.bytes(), written < file.Size);
}

}  // namespace nuvrel::fat
