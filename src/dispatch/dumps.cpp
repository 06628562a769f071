/*
 * Reads raw bytes from a drive for display and stores such bytes in a file. The record dump goes
 * through an opened NTFS volume, the first-sector dump through a plain reader, and both start from
 * a zeroed fixed-size array. Saving runs in a strict order: the target is checked against the
 * drive list, then its folder is opened, and only then is anything written.
 */
#include "dispatch/dumps.h"

#include <cstring>

#include "dispatch/dispatch.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "ntfs/ntfs_volume.h"
#include "platform/output_folder.h"

namespace nuvrel {

// The refusals run from the cheapest to the costliest test, so no volume is opened for a file that
// has no NTFS record to show. Record zero must load before RecordSectorOffsets is asked, as that
// is what places the record.
std::optional<std::array<std::uint8_t, 1024>> DumpFileRecord(Program& program, const TFoundFile& file) {
  const auto refuse = [&](i18n::OwnTextNo reason) {
    program.services.out_text(i18n::LangText(program.LanguageBase, i18n::kTextError) +
                                  i18n::OwnText(program.LanguageBase, reason, {file.Name}),
                              MsgKind::Plain, false);
    return std::nullopt;
  };
  if (file.ByContent) return refuse(i18n::kOwnFoundByContentOnly);
  if (file.FileSystem != FileSystemKind::Ntfs) return refuse(i18n::kOwnDumpNotNtfs);
  const DriveInfo* drive = DriveToActOn(program, file);
  if (drive == nullptr) return std::nullopt;
  const auto volume = ntfs::NtfsVolume::open(program.context, *drive);
  if (!volume || !volume->LoadMftRecordZero()) return refuse(i18n::kOwnMftUnloadable);
  const auto sectors = volume->RecordSectorOffsets(file.RecordNo);
  if (!sectors || sectors->empty()) return refuse(i18n::kOwnRecordPlaceUnknown);
  std::array<std::uint8_t, 1024> record{};
  // With 512-byte sectors i takes the values 0 and 1. If only one offset came back, i = 1 reads at
  // back() + (1 - 1 + 1) * 512, the sector right after it.
  for (std::size_t i = 0; i * TBuffer::kSectorBytes < record.size(); ++i) {
    // Records smaller than the dump go on with the bytes that follow them.
    const std::int64_t offset =
        i < sectors->size()
            ? (*sectors)[i]
            : sectors->back() + static_cast<std::int64_t>(i - sectors->size() + 1) * TBuffer::kSectorBytes;
    volume->reader().Read(TBuffer::kSectorBytes, record.data() + i * TBuffer::kSectorBytes, offset);
  }
  return record;
}

std::array<std::uint8_t, 512> DumpFirstSector(Program& program, const DriveInfo& drive) {
  program.services.pump_messages();
  std::array<std::uint8_t, 512> sector{};
  TBuffer reader(program.words, drive, program.options.DataBufferSectors);
  if (reader.Opened) reader.Read(sector.size(), sector.data(), 0);
  return sector;
}

namespace {

// The source test comes before the replaceExisting test, so leave to replace a file never covers a
// listed source. Each source is identified afresh as well, because the identity in the list dates
// from when the list was made.
std::string dumpRefusal(const Program& program, const std::string& path, bool replaceExisting) {
  const platform::SourceIdentity target = platform::identifySource(path);
  if (target.known()) {
    for (const DriveInfo& drive : program.catalogue.Drives)
      if (target.sameFile(drive.Identity) || target.sameFile(platform::identifySource(drive.Source)))
        return i18n::OwnText(program.LanguageBase, i18n::kOwnDumpOntoSource, {path, std::string(1, drive.Letter)});
    if (!replaceExisting) return i18n::OwnText(program.LanguageBase, i18n::kOwnDumpExists, {path});
  }
  return {};
}

}  // namespace

std::string SaveDump(const Program& program, const std::string& path, std::span<const std::uint8_t> bytes,
                     bool replaceExisting) {
  if (std::string refusal = dumpRefusal(program, path, replaceExisting); !refusal.empty()) return refusal;
  const Result<platform::FileInFolder> file = platform::OpenFolderOf(path);
  if (!file) return std::strerror(file.failure().systemError);
  const Result<> saved =
      replaceExisting ? file->folder.replaceFile(file->name, bytes) : file->folder.writeNewFile(file->name, bytes);
  return saved ? std::string{} : std::strerror(saved.failure().systemError);
}

}  // namespace nuvrel
