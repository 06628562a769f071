#include "ntfs/ntfs_wipe.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "i18n/lang_text.h"
#include "ntfs/ntfs_volume.h"

namespace nuvrel::ntfs {
namespace {

constexpr int kTextError = 72;
constexpr int kTextInterrupted = 73;
constexpr int kTextWiped = 75;

}  // namespace

bool NtfsWipeFile(Program& program, const TFoundFile& file) {
  const auto volume = NtfsVolume::open(program, program.catalogue.DriveForFile(file));
  if (!volume) return false;
  const std::string errorText = i18n::LangText(program.LanguageBase, kTextError);
  const auto fail = [&](const std::string& reason) {
    program.services.out_text(errorText + reason + ": " + file.Name, MsgKind::Plain, false);
    return false;
  };
  if (file.EntryCluster <= 0) return fail("the file record's place is unknown");
  if (!volume->GeometryUsable() || file.EntryCluster >= volume->TotalClusters() || file.EntryOffset < 0)
    return fail("the boot sector gives no usable geometry");
  const std::int64_t start = file.EntryCluster * volume->ClusterBytes() + file.EntryOffset;
  if (start % TBuffer::kSectorBytes != 0 || volume->BytesPerRecord() % TBuffer::kSectorBytes != 0)
    return fail("the file record does not lie on whole sectors");

  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(volume->BytesPerRecord()), 0);
  const std::int64_t written = volume->reader().WriteSectors(
      static_cast<std::uint16_t>(zeros.size() / TBuffer::kSectorBytes), zeros.data(), start / TBuffer::kSectorBytes);
  if (written != static_cast<std::int64_t>(zeros.size()))
    return fail(std::strerror(written <= 0 ? volume->reader().WriteError() : EIO));
  const int text = program.StopRequested ? kTextInterrupted : kTextWiped;
  program.services.out_text(i18n::LangText(program.LanguageBase, text) + file.Name + " .", MsgKind::Plain, false);
  return true;
}

}  // namespace nuvrel::ntfs
