/*
 * Collects the consecutive directory entries of one found file, starting at the position the scan
 * recorded and stopping at the first entry that is not a long-name one. Blocks of one cluster are
 * read as needed, following the FAT chain or, on FAT12 and FAT16, stepping through the fixed root
 * area. The caller then uses stillAsFound to learn whether the collected run still belongs to that
 * file.
 */
#include "fat/fat_entry_run.h"

namespace nuvrel::fat {
namespace {

// No directory holds more entries than this; a run longer than that is no run.
constexpr std::size_t kMaxRunEntries = 65536;

bool readBlock(FatVolume& volume, DirBlock& block) {
  return volume.volumeReader->Read(static_cast<std::uint32_t>(block.bytes.size()), block.bytes.data(),
                                   block.byteOffset) == static_cast<std::int64_t>(block.bytes.size());
}

EntryRun faulted(EntryRun run, Fault fault) {
  run.fault = fault;
  return run;
}

}  // namespace

DirEntry EntryRun::entryAt(const EntrySpot& spot) const {
  return DirEntry(blocks[spot.block].bytes.data() + spot.offset, entry::kBytes);
}

bool EntryRun::stillAsFound(const TFoundFile& file) const {
  // The test for an empty run also protects the back() call below.
  if (fault != Fault::None || spots.empty()) return false;
  const bool deletedRun = file.EntryMark == kDeletedMark;
  for (std::size_t i = 0; i + 1 < spots.size(); ++i)
    if (deletedRun && entryAt(spots[i])[entry::kName] != kDeletedMark) return false;
  const DirEntry shortEntry = entryAt(spots.back());
  return shortEntry[entry::kName] == file.EntryMark && EntryFirstCluster(shortEntry) == file.FirstCluster &&
         EntrySize(shortEntry) == file.Size;
}

EntryRun ReadEntryRun(FatVolume& volume, const TFoundFile& file) {
  const FatLayout& layout = volume.layout;
  const std::int64_t clusterBytes = layout.ClusterBytes();
  auto cluster = static_cast<std::uint32_t>(file.EntryCluster);
  std::int64_t offset = file.EntryOffset;
  // Cluster 0 denotes the fixed root area, which FAT32 does not have.
  const bool rootArea = layout.FatWidth() != 32 && cluster == 0;
  const std::int64_t rootEnd = layout.RootAreaOffset() + layout.RootAreaBytes();
  EntryRun run;
  // This also keeps a cluster size of zero away from the division below.
  if (clusterBytes < static_cast<std::int64_t>(entry::kBytes) || offset < 0)
    return faulted(std::move(run), Fault::EntryUnreadable);
  DirBlock block;
  if (rootArea) {
    // With 4096-byte clusters, root offset 5000 selects the block 4096 bytes into the area, and
    // the remaining offset is 904.
    block.byteOffset = layout.RootAreaOffset() + offset / clusterBytes * clusterBytes;
    offset %= clusterBytes;
  } else {
    block.byteOffset = layout.ClusterOffset(cluster);
  }
  block.bytes.resize(static_cast<std::size_t>(clusterBytes));
  if (offset + static_cast<std::int64_t>(entry::kBytes) > clusterBytes || !readBlock(volume, block))
    return faulted(std::move(run), Fault::EntryUnreadable);
  run.blocks.push_back(std::move(block));
  while (run.spots.size() < kMaxRunEntries) {
    // The root area ends where it ends, whatever its last block holds after it.
    if (rootArea && run.blocks.back().byteOffset + offset >= rootEnd)
      return faulted(std::move(run), Fault::EntriesPastRootArea);
    // Spots store a block index, not a pointer, so they stay valid when the block list grows.
    run.spots.push_back({run.blocks.size() - 1, static_cast<std::size_t>(offset)});
    // Any other attribute value ends the run, even in an entry that has since been reused;
    // stillAsFound decides what it is worth.
    if (run.entryAt(run.spots.back())[entry::kAttributes] != kAttrLongName) return run;
    offset += entry::kBytes;
    if (clusterBytes - offset >= static_cast<std::int64_t>(entry::kBytes)) continue;
    offset = 0;
    DirBlock next;
    next.bytes.resize(static_cast<std::size_t>(clusterBytes));
    if (rootArea) {
      next.byteOffset = run.blocks.back().byteOffset + clusterBytes;
    } else {
      cluster = NextCluster(cluster, false, *volume.fatReader, layout);
      // A freed FAT entry reads as 0 and is caught here as well, so the run never continues into a
      // cluster the chain does not name.
      if (cluster < 2 || layout.IsEndOfChain(cluster)) return faulted(std::move(run), Fault::EntriesWithoutShortEntry);
      next.byteOffset = layout.ClusterOffset(cluster);
    }
    if (!readBlock(volume, next)) return faulted(std::move(run), Fault::EntryUnreadable);
    run.blocks.push_back(std::move(next));
  }
  // The entry limit is what ends a walk through a looping chain full of long-name entries.
  return faulted(std::move(run), Fault::EntriesEndless);
}

}  // namespace nuvrel::fat
