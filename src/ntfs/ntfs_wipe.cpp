#include "ntfs/ntfs_wipe.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/le_view.h"
#include "i18n/lang_text.h"
#include "ntfs/ntfs_volume.h"

namespace nuvrel::ntfs {
namespace {

// The record is still the free one the scan found: a record ("FILE"), not in
// use, with the same sequence number and, where the header holds one, the
// same record number. A record reused since for a new file fails this.
bool stillAsFound(const FileRecord& record, const TFoundFile& file) {
  const LeView v(record.bytes);
  if ((record.flags() & disk::record::kInUse) != 0) return false;
  if (v.u16(disk::record::kSequence) != file.Sequence) return false;
  if (v.u16(disk::record::kUsaOffset).value_or(0) >= disk::record::kRecordNumberHeader &&
      v.u32(disk::record::kRecordNumber) != static_cast<std::uint32_t>(file.RecordNo))
    return false;
  return true;
}

}  // namespace

bool NtfsWipeFile(Program& program, const DriveInfo& drive, const TFoundFile& file) {
  const std::string errorText = i18n::LangText(program.LanguageBase, i18n::kTextError);
  const auto fail = [&](const std::string& reason) {
    program.services.out_text(errorText + reason + ": " + file.Name, MsgKind::Plain, false);
    return false;
  };
  const auto volume = NtfsVolume::open(program, drive);
  if (!volume) return fail("the drive cannot be read");
  if (!volume->LoadMftRecordZero()) return fail("the MFT cannot be loaded");
  const auto record = volume->ReadFileRecord(file.RecordNo);
  if (!record || !stillAsFound(*record, file))
    return fail("its file record changed since the scan (another file may use it now); nothing was written");
  if (volume->BytesPerRecord() % TBuffer::kSectorBytes != 0)
    return fail("the file record does not lie on whole sectors");
  const auto sectors = volume->RecordSectorOffsets(file.RecordNo);
  if (!sectors) return fail("the file record's place on the volume is unknown");
  // Writes go by whole 512-byte sectors: a record that does not start on one
  // (sectors of 256 bytes) would take a neighbour's bytes with it.
  for (const std::int64_t offset : *sectors)
    if (offset % TBuffer::kSectorBytes != 0) return fail("the file record does not lie on whole sectors");

  const std::vector<std::uint8_t> zeros(TBuffer::kSectorBytes, 0);
  for (const std::int64_t offset : *sectors) {
    const std::int64_t written = volume->reader().WriteSectors(1, zeros.data(), offset / TBuffer::kSectorBytes);
    if (written != TBuffer::kSectorBytes)
      return fail(std::strerror(written <= 0 ? volume->reader().WriteError() : EIO));
  }
  const int text = program.StopRequested ? i18n::kTextFileInterrupted : i18n::kTextWiped;
  program.services.out_text(i18n::LangText(program.LanguageBase, text) + file.Name + " .", MsgKind::Plain, false);
  return true;
}

}  // namespace nuvrel::ntfs
