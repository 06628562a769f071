#include "fat/fat_wipe.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "fat/fat_entry.h"
#include "fat/fat_volume.h"
#include "i18n/lang_text.h"

namespace nuvrel::fat {
namespace {

// No directory holds more entries than this; a run longer than that is no run.
constexpr std::size_t kMaxRunEntries = 65536;

// One cluster-sized block of a directory: a data cluster, or a piece of the
// fixed root area.
struct Block {
  std::int64_t byteOffset = 0;
  std::vector<std::uint8_t> bytes;
};

// Where one entry of the run lies: its block and its offset in it.
struct EntrySpot {
  std::size_t block = 0;
  std::size_t offset = 0;
};

class FatWiper {
 public:
  FatWiper(Program& program, FatVolume& volume, const TFoundFile& file)
      : m_program(program), m_volume(volume), m_layout(volume.layout), m_file(file) {}

  bool run() {
    const std::int64_t clusterBytes = m_layout.ClusterBytes();
    if (clusterBytes < static_cast<std::int64_t>(entry::kBytes) || clusterBytes % TBuffer::kSectorBytes != 0)
      return fail("the boot sector gives no usable cluster size");
    if (!readRun(clusterBytes)) return false;
    if (!stillAsFound())
      return fail("its directory entries changed since the scan (another file may use them now); nothing was written");
    // Writes go by whole 512-byte sectors: a block that does not start on one would take its neighbour's bytes.
    for (const Block& block : m_blocks)
      if (block.byteOffset % TBuffer::kSectorBytes != 0) return fail("its directory does not lie on whole sectors");
    for (const EntrySpot& spot : m_spots) MarkEntryWiped(m_blocks[spot.block].bytes, spot.offset);
    for (const Block& block : m_blocks)
      if (!writeBlock(block)) return false;
    const int text = m_program.StopRequested ? i18n::kTextFileInterrupted : i18n::kTextWiped;
    m_program.services.out_text(i18n::LangText(m_program.LanguageBase, text) + m_file.Name, MsgKind::Plain, false);
    return true;
  }

 private:
  // Reads the blocks that hold the file's run of entries, from its first
  // long-name entry to its short entry, as they are on the volume now.
  bool readRun(std::int64_t clusterBytes) {
    auto cluster = static_cast<std::uint32_t>(m_file.EntryCluster);
    std::int64_t offset = m_file.EntryOffset;
    const bool rootArea = m_layout.FatWidth() != 32 && cluster == 0;
    const std::int64_t rootEnd = m_layout.RootAreaOffset() + m_layout.RootAreaBytes();
    Block block;
    block.bytes.resize(static_cast<std::size_t>(clusterBytes));
    if (rootArea) {
      block.byteOffset = m_layout.RootAreaOffset() + offset / clusterBytes * clusterBytes;
      offset %= clusterBytes;
    } else {
      block.byteOffset = m_layout.ClusterOffset(cluster);
    }
    if (offset < 0 || offset + static_cast<std::int64_t>(entry::kBytes) > clusterBytes || !readBlock(block))
      return fail("the directory entry cannot be read");
    m_blocks.push_back(block);
    while (m_spots.size() < kMaxRunEntries) {
      // The root area ends where it ends, whatever its last block holds after it.
      if (rootArea && m_blocks.back().byteOffset + offset >= rootEnd)
        return fail("its directory entries run past the root folder's area");
      m_spots.push_back({m_blocks.size() - 1, static_cast<std::size_t>(offset)});
      if (entryAt(m_spots.back())[entry::kAttributes] != kAttrLongName) return true;
      offset += entry::kBytes;
      if (clusterBytes - offset >= static_cast<std::int64_t>(entry::kBytes)) continue;
      offset = 0;
      Block next;
      next.bytes.resize(static_cast<std::size_t>(clusterBytes));
      if (rootArea) {
        next.byteOffset = m_blocks.back().byteOffset + clusterBytes;
      } else {
        cluster = NextCluster(cluster, false, *m_volume.fatReader, m_layout);
        if (cluster < 2 || m_layout.IsEndOfChain(cluster))
          return fail("its directory entries end without a short entry; nothing was written");
        next.byteOffset = m_layout.ClusterOffset(cluster);
      }
      if (!readBlock(next)) return fail("the directory entry cannot be read");
      m_blocks.push_back(std::move(next));
    }
    return fail("its directory entries do not end; nothing was written");
  }

  // The run is still the one the scan found: long-name entries that are
  // still deleted ones (when the file's entry was), and a short entry with
  // the same first byte, first cluster and size. A file written since into
  // the freed entries fails this, and its entries are left alone.
  bool stillAsFound() const {
    const bool deletedRun = m_file.EntryMark == kDeletedMark;
    for (std::size_t i = 0; i + 1 < m_spots.size(); ++i)
      if (deletedRun && entryAt(m_spots[i])[entry::kName] != kDeletedMark) return false;
    const DirEntry shortEntry = entryAt(m_spots.back());
    return shortEntry[entry::kName] == m_file.EntryMark && EntryFirstCluster(shortEntry) == m_file.FirstCluster &&
           EntrySize(shortEntry) == m_file.Size;
  }

  [[nodiscard]] DirEntry entryAt(const EntrySpot& spot) const {
    return DirEntry(m_blocks[spot.block].bytes.data() + spot.offset, entry::kBytes);
  }

  bool readBlock(Block& block) {
    return m_volume.volumeReader->Read(static_cast<std::uint32_t>(block.bytes.size()), block.bytes.data(),
                                       block.byteOffset) == static_cast<std::int64_t>(block.bytes.size());
  }

  bool writeBlock(const Block& block) {
    const auto sectors = static_cast<std::uint16_t>(block.bytes.size() / TBuffer::kSectorBytes);
    const std::int64_t written =
        m_volume.volumeReader->WriteSectors(sectors, block.bytes.data(), block.byteOffset / TBuffer::kSectorBytes);
    if (written == static_cast<std::int64_t>(block.bytes.size())) return true;
    const int error = written < 0 || written == 0 ? m_volume.volumeReader->WriteError() : EIO;
    return fail(std::strerror(error));
  }

  bool fail(const std::string& reason) {
    m_program.services.out_text(i18n::LangText(m_program.LanguageBase, i18n::kTextError) + reason + ": " + m_file.Name,
                                MsgKind::Plain, false);
    return false;
  }

  Program& m_program;
  FatVolume& m_volume;
  const FatLayout& m_layout;
  const TFoundFile& m_file;
  std::vector<Block> m_blocks;
  std::vector<EntrySpot> m_spots;
};

}  // namespace

void MarkEntryWiped(std::span<std::uint8_t> block, std::size_t offset) {
  if (offset > block.size() || block.size() - offset < entry::kBytes) return;
  std::uint8_t* e = block.data() + offset;
  e[entry::kName] = kDeletedMark;
  std::memset(e + entry::kName + 1, 'Z', 10);
  std::memset(e + entry::kFirstClusterHigh, 0, 2);
  std::memset(e + entry::kFirstClusterLow, 0, 2);
  std::memset(e + entry::kSize, 0, 4);
}

bool FatWipeFile(Program& program, const DriveInfo& drive, const TFoundFile& file) {
  std::optional<FatVolume> volume = FatVolume::open(program, drive, program.SmallBufferSectors);
  if (!volume) {
    program.services.out_text(
        i18n::LangText(program.LanguageBase, i18n::kTextError) + "the drive cannot be read: " + file.Name,
        MsgKind::Plain, false);
    return false;
  }
  return FatWiper(program, *volume, file).run();
}

}  // namespace nuvrel::fat
