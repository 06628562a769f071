#pragma once

#include <cstdint>
#include <vector>

#include "fat/fat_entry.h"
#include "fat/fat_volume.h"

namespace nuvrel::fat {

// One cluster-sized block of a directory as read from the volume: a data
// cluster, or a piece of the fixed root area.
struct DirBlock {
  std::int64_t byteOffset = 0;
  std::vector<std::uint8_t> bytes;
};

// Where one entry of a run lies: its block and its offset in it.
struct EntrySpot {
  std::size_t block = 0;
  std::size_t offset = 0;
};

// A found file's run of directory entries, from its first long-name entry to
// its short entry, as the volume holds them now.
struct EntryRun {
  std::vector<DirBlock> blocks;
  std::vector<EntrySpot> spots;  // one per entry, the short entry last
  // Why the run could not be read to its short entry: EntryUnreadable,
  // EntriesPastRootArea, EntriesWithoutShortEntry or EntriesEndless.
  Fault fault = Fault::None;

  [[nodiscard]] DirEntry entryAt(const EntrySpot& spot) const;
  // The run is still the one the scan found: long-name entries that are
  // still deleted ones (when the file's entry was), and a short entry with
  // the same first byte (E5h, or the live-looking byte of an entry inside a
  // deleted folder), first cluster and size. A file written since into the
  // freed entries fails this: its clusters are not the found file's.
  [[nodiscard]] bool stillAsFound(const TFoundFile& file) const;
};

// Reads the run that starts at the file's entry (EntryCluster, EntryOffset),
// across the directory's cluster chain or the root area. On a fault the run
// holds what was read before it.
EntryRun ReadEntryRun(FatVolume& volume, const TFoundFile& file);

}  // namespace nuvrel::fat
