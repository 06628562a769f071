#include "ntfs/ntfs_wipe.h"

#include <cerrno>
#include <vector>

#include "ntfs/ntfs_found_record.h"
#include "ntfs/ntfs_volume.h"

namespace nuvrel::ntfs {

Result<> NtfsWipeFile(NtfsVolume& volume, const TFoundFile& file) {
  if (!ReadRecordAsFound(volume, file)) return Fault::RecordChanged;
  if (volume.BytesPerRecord() % TBuffer::kSectorBytes != 0) return Fault::RecordNotOnSectors;
  const auto sectors = volume.RecordSectorOffsets(file.RecordNo);
  if (!sectors) return Fault::RecordPlaceUnknown;
  // Writes go by whole 512-byte sectors: a record that does not start on one
  // (sectors of 256 bytes) would take a neighbour's bytes with it.
  for (const std::int64_t offset : *sectors)
    if (offset % TBuffer::kSectorBytes != 0) return Fault::RecordNotOnSectors;

  const std::vector<std::uint8_t> zeros(TBuffer::kSectorBytes, 0);
  for (const std::int64_t offset : *sectors) {
    const std::int64_t written = volume.reader().WriteSectors(1, zeros.data(), offset / TBuffer::kSectorBytes);
    if (written != TBuffer::kSectorBytes)
      return Failure{Fault::WriteFailed, written <= 0 ? volume.reader().WriteError() : EIO, file.Name};
  }
  return Done{};
}

}  // namespace nuvrel::ntfs
