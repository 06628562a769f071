#include "ntfs/ntfs_found_record.h"

#include "base/le_view.h"
#include "base/text.h"
#include "ntfs/ntfs_names.h"

namespace nuvrel::ntfs {
namespace {

// The name the scan listed this record under: its chosen name, and for a
// stream the stream's name after a colon, cut as the list cuts it.
std::string listedName(const FileRecord& record, const std::string& stream) {
  const std::string name = ChooseName(record.bytes).name;
  return CutShortString(stream.empty() ? name : name + ":" + stream);
}

bool stillAsFound(const FileRecord& record, const TFoundFile& file) {
  const LeView v(record.bytes);
  if ((record.flags() & disk::record::kInUse) != 0) return false;
  if (v.u16(disk::record::kSequence) != file.Sequence) return false;
  if (v.u16(disk::record::kUsaOffset).value_or(0) >= disk::record::kRecordNumberHeader &&
      v.u32(disk::record::kRecordNumber) != static_cast<std::uint32_t>(file.RecordNo))
    return false;
  // A tool that reuses a record without counting its sequence number up
  // still leaves another name in it.
  return listedName(record, file.Stream) == file.Name;
}

}  // namespace

std::optional<FileRecord> ReadRecordAsFound(NtfsVolume& volume, const TFoundFile& file) {
  auto record = volume.ReadFileRecord(file.RecordNo);
  if (!record || !stillAsFound(*record, file)) return std::nullopt;
  return record;
}

}  // namespace nuvrel::ntfs
