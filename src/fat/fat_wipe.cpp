#include "fat/fat_wipe.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "fat/fat_entry.h"
#include "fat/fat_volume.h"
#include "i18n/lang_text.h"

namespace nuvrel::fat {
namespace {

constexpr int kTextError = 72;
constexpr int kTextInterrupted = 73;
constexpr int kTextWiped = 75;

// One cluster-sized block of a directory: a data cluster, or a piece of the
// fixed root area.
struct Block {
  std::int64_t byteOffset = 0;
  std::vector<std::uint8_t> bytes;
};

class FatWiper {
 public:
  FatWiper(Program& program, FatVolume& volume, const TFoundFile& file)
      : m_program(program), m_volume(volume), m_layout(volume.layout), m_file(file) {}

  bool run() {
    const std::int64_t clusterBytes = m_layout.ClusterBytes();
    if (clusterBytes < static_cast<std::int64_t>(entry::kBytes) || clusterBytes % TBuffer::kSectorBytes != 0)
      return fail("the boot sector gives no usable cluster size");
    auto cluster = static_cast<std::uint32_t>(m_file.EntryCluster);
    std::int64_t offset = m_file.EntryOffset;
    const bool rootArea = m_layout.FatWidth() != 32 && cluster == 0;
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

    MarkEntryWiped(block.bytes, static_cast<std::size_t>(offset));
    // Marking keeps the attribute byte, so a long-name entry still says so.
    while (block.bytes[static_cast<std::size_t>(offset) + entry::kAttributes] == kAttrLongName) {
      offset += entry::kBytes;
      if (clusterBytes - offset < static_cast<std::int64_t>(entry::kBytes)) {
        if (!writeBlock(block)) return false;
        offset = 0;
        if (rootArea) {
          block.byteOffset += clusterBytes;
        } else {
          cluster = NextCluster(cluster, false, *m_volume.fatReader, m_layout);
          // The run reaches the end of its chain: nothing more to mark.
          if (cluster < 2 || m_layout.IsEndOfChain(cluster)) return finish();
          block.byteOffset = m_layout.ClusterOffset(cluster);
        }
        if (!readBlock(block)) return fail("the directory entry cannot be read");
      }
      MarkEntryWiped(block.bytes, static_cast<std::size_t>(offset));
    }
    if (!writeBlock(block)) return false;
    return finish();
  }

 private:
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
    m_program.services.out_text(i18n::LangText(m_program.LanguageBase, kTextError) + reason + ": " + m_file.Name,
                                MsgKind::Plain, false);
    return false;
  }

  bool finish() {
    const int text = m_program.StopRequested ? kTextInterrupted : kTextWiped;
    m_program.services.out_text(i18n::LangText(m_program.LanguageBase, text) + m_file.Name, MsgKind::Plain, false);
    return true;
  }

  Program& m_program;
  FatVolume& m_volume;
  const FatLayout& m_layout;
  const TFoundFile& m_file;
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

bool FatWipeFile(Program& program, const TFoundFile& file) {
  std::optional<FatVolume> volume =
      FatVolume::open(program, program.catalogue.DriveForFile(file), program.SmallBufferSectors);
  if (!volume) return false;
  return FatWiper(program, *volume, file).run();
}

}  // namespace nuvrel::fat
