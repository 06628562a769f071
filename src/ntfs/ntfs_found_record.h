#pragma once

#include <optional>

#include "ntfs/ntfs_volume.h"

namespace nuvrel::ntfs {

// A found file's record as the volume holds it now, while it still is the
// free record the scan found: a record ("FILE"), not in use, with the same
// sequence number, the same record number where the header holds one, and
// the same name. Nothing when it cannot be read or is another record by now,
// such as one a new file took since the scan: its bytes are that file's.
std::optional<FileRecord> ReadRecordAsFound(NtfsVolume& volume, const TFoundFile& file);

}  // namespace nuvrel::ntfs
