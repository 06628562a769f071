#include "fat/fat_wipe.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "fat/fat_entry.h"
#include "fat/fat_entry_run.h"
#include "fat/fat_volume.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"

namespace nuvrel::fat {
namespace {

class FatWiper {
 public:
  FatWiper(Program& program, FatVolume& volume, const TFoundFile& file)
      : m_program(program), m_volume(volume), m_file(file) {}

  bool run() {
    const std::int64_t clusterBytes = m_volume.layout.ClusterBytes();
    if (clusterBytes < static_cast<std::int64_t>(entry::kBytes) || clusterBytes % TBuffer::kSectorBytes != 0)
      return failWith(i18n::kOwnNoClusterSize);
    EntryRun run = ReadEntryRun(m_volume, m_file);
    if (run.fault != RunFault::None) return failWith(RunFaultText(run.fault));
    if (!run.stillAsFound(m_file)) return failWith(i18n::kOwnEntriesChangedNotWiped);
    // Writes go by whole 512-byte sectors: a block that does not start on one would take its neighbour's bytes.
    for (const DirBlock& block : run.blocks)
      if (block.byteOffset % TBuffer::kSectorBytes != 0) return failWith(i18n::kOwnDirectoryNotOnSectors);
    for (const EntrySpot& spot : run.spots) MarkEntryWiped(run.blocks[spot.block].bytes, spot.offset);
    for (const DirBlock& block : run.blocks)
      if (!writeBlock(block)) return false;
    const int text = m_program.StopRequested ? i18n::kTextFileInterrupted : i18n::kTextWiped;
    m_program.services.out_text(i18n::LangText(m_program.LanguageBase, text) + m_file.Name, MsgKind::Plain, false);
    return true;
  }

 private:
  bool writeBlock(const DirBlock& block) {
    const auto sectors = static_cast<std::uint16_t>(block.bytes.size() / TBuffer::kSectorBytes);
    const std::int64_t written =
        m_volume.volumeReader->WriteSectors(sectors, block.bytes.data(), block.byteOffset / TBuffer::kSectorBytes);
    if (written == static_cast<std::int64_t>(block.bytes.size())) return true;
    const int error = written < 0 || written == 0 ? m_volume.volumeReader->WriteError() : EIO;
    return fail(std::string(std::strerror(error)) + ": " + m_file.Name);
  }

  bool failWith(i18n::OwnTextNo reason) { return fail(i18n::OwnText(m_program.LanguageBase, reason, {m_file.Name})); }

  bool fail(const std::string& reason) {
    m_program.services.out_text(i18n::LangText(m_program.LanguageBase, i18n::kTextError) + reason, MsgKind::Plain,
                                false);
    return false;
  }

  Program& m_program;
  FatVolume& m_volume;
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

bool FatWipeFile(Program& program, FatVolume& volume, const TFoundFile& file) {
  return FatWiper(program, volume, file).run();
}

}  // namespace nuvrel::fat
