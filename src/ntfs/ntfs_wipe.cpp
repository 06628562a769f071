#include "ntfs/ntfs_wipe.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "ntfs/ntfs_found_record.h"
#include "ntfs/ntfs_volume.h"

namespace nuvrel::ntfs {

bool NtfsWipeFile(Program& program, NtfsVolume& volume, const TFoundFile& file) {
  const auto fail = [&](const std::string& reason) {
    program.services.out_text(i18n::LangText(program.LanguageBase, i18n::kTextError) + reason, MsgKind::Plain, false);
    return false;
  };
  const auto failWith = [&](i18n::OwnTextNo reason) {
    return fail(i18n::OwnText(program.LanguageBase, reason, {file.Name}));
  };
  if (!ReadRecordAsFound(volume, file)) return failWith(i18n::kOwnRecordChangedNotWiped);
  if (volume.BytesPerRecord() % TBuffer::kSectorBytes != 0) return failWith(i18n::kOwnRecordNotOnSectors);
  const auto sectors = volume.RecordSectorOffsets(file.RecordNo);
  if (!sectors) return failWith(i18n::kOwnRecordPlaceUnknown);
  // Writes go by whole 512-byte sectors: a record that does not start on one
  // (sectors of 256 bytes) would take a neighbour's bytes with it.
  for (const std::int64_t offset : *sectors)
    if (offset % TBuffer::kSectorBytes != 0) return failWith(i18n::kOwnRecordNotOnSectors);

  const std::vector<std::uint8_t> zeros(TBuffer::kSectorBytes, 0);
  for (const std::int64_t offset : *sectors) {
    const std::int64_t written = volume.reader().WriteSectors(1, zeros.data(), offset / TBuffer::kSectorBytes);
    if (written != TBuffer::kSectorBytes)
      return fail(std::string(std::strerror(written <= 0 ? volume.reader().WriteError() : EIO)) + ": " + file.Name);
  }
  const int text = program.StopRequested ? i18n::kTextFileInterrupted : i18n::kTextWiped;
  program.services.out_text(i18n::LangText(program.LanguageBase, text) + file.Name + " .", MsgKind::Plain, false);
  return true;
}

}  // namespace nuvrel::ntfs
