#include "dispatch/dumps.h"

#include "ntfs/ntfs_record.h"
#include "volume/buffer.h"
#include "volume/le_view.h"

namespace nuvrel {

std::array<std::uint8_t, 1024> DumpFileRecord(Program& program, const TFoundFile& file) {
  std::array<std::uint8_t, 1024> record{};
  if (file.FileSystem != "NTFS") return record;
  TBuffer reader(program, file.DriveLetter, program.DataBufferSectors);
  if (reader.OpenError != 0) return record;
  std::array<std::uint8_t, 512> boot{};
  reader.Read(boot.size(), boot.data(), 0);
  const LeView b(boot);
  const std::int64_t bytesPerSector = *b.u16(ntfs::disk::boot::kBytesPerSector);
  const std::int64_t sectorsPerCluster = *b.u8(ntfs::disk::boot::kSectorsPerCluster);
  if (file.EntryCluster > 0 && bytesPerSector > 0) {
    const std::int64_t offset =
        (file.EntryCluster * sectorsPerCluster + file.EntryOffset / bytesPerSector) * bytesPerSector;
    reader.Read(record.size(), record.data(), offset);
  }
  return record;
}

std::array<std::uint8_t, 512> DumpFirstSector(Program& program, char letter) {
  program.services.pump_messages();
  std::array<std::uint8_t, 512> sector{};
  TBuffer reader(program, letter, program.DataBufferSectors);
  if (reader.OpenError == 0) reader.Read(sector.size(), sector.data(), 0);
  return sector;
}

}  // namespace nuvrel
