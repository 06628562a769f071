/*
 * Wipes a found file's directory entries by changing copies of their blocks in memory and writing
 * those blocks back whole. Every check on geometry, entries and alignment comes before the first
 * write, so a refusal leaves the volume untouched. The file's data clusters and the FAT are not
 * written.
 */
#include "fat/fat_wipe.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "fat/fat_entry.h"
#include "fat/fat_entry_run.h"
#include "fat/fat_volume.h"

namespace nuvrel::fat {
namespace {

class FatWiper {
 public:
  FatWiper(FatVolume& volume, const TFoundFile& file) : m_volume(volume), m_file(file) {}

  Result<> run() {
    const std::int64_t clusterBytes = m_volume.layout.ClusterBytes();
    // Zero would pass the remainder test, so the lower bound is what rejects it.
    if (clusterBytes < static_cast<std::int64_t>(entry::kBytes) || clusterBytes % TBuffer::kSectorBytes != 0)
      return Fault::NoClusterSize;
    EntryRun run = ReadEntryRun(m_volume, m_file);
    if (run.fault != Fault::None) return run.fault;
    if (!run.stillAsFound(m_file)) return Fault::EntriesChanged;
    // Writes go by whole 512-byte sectors: a block that does not start on one would take its neighbour's bytes.
    for (const DirBlock& block : run.blocks)
      if (block.byteOffset % TBuffer::kSectorBytes != 0) return Fault::DirectoryNotOnSectors;
    // Marking all spots first lets entries that share a block go out in one write.
    for (const EntrySpot& spot : run.spots) MarkEntryWiped(run.blocks[spot.block].bytes, spot.offset);
    // Stops at the first failure; blocks already written stay wiped.
    for (const DirBlock& block : run.blocks)
      if (Result<> written = writeBlock(block); !written) return written;
    return Done{};
  }

 private:
  Result<> writeBlock(const DirBlock& block) {
    const auto sectors = static_cast<std::uint16_t>(block.bytes.size() / TBuffer::kSectorBytes);
    const std::int64_t written =
        m_volume.volumeReader->WriteSectors(sectors, block.bytes.data(), block.byteOffset / TBuffer::kSectorBytes);
    if (written == static_cast<std::int64_t>(block.bytes.size())) return Done{};
    // A short write sets no error of its own, so it is reported as EIO.
    const int error = written < 0 || written == 0 ? m_volume.volumeReader->WriteError() : EIO;
    return Failure{Fault::WriteFailed, error, m_file.Name};
  }

  FatVolume& m_volume;
  const TFoundFile& m_file;
};

}  // namespace

void MarkEntryWiped(std::span<std::uint8_t> block, std::size_t offset) {
  // Testing offset first keeps the unsigned subtraction from wrapping; in a 512-byte block, 480 is
  // the last offset accepted.
  if (offset > block.size() || block.size() - offset < entry::kBytes) return;
  std::uint8_t* e = block.data() + offset;
  e[entry::kName] = kDeletedMark;
  std::memset(e + entry::kName + 1, 'Z', 10);
  std::memset(e + entry::kFirstClusterHigh, 0, 2);
  std::memset(e + entry::kFirstClusterLow, 0, 2);
  std::memset(e + entry::kSize, 0, 4);
}

Result<> FatWipeFile(FatVolume& volume, const TFoundFile& file) { return FatWiper(volume, file).run(); }

}  // namespace nuvrel::fat
