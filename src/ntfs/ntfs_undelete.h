#pragma once

#include <string>

#include "ntfs/ntfs_volume.h"
#include "platform/target_file.h"
#include "volume/copy_report.h"

namespace nuvrel::ntfs {

// Copies a found file's content into a new file at the target path (or the
// first free numbered name beside it): the resident value, or the clusters
// in VCN order with sparse runs as zeros and compressed units decompressed.
// The record is checked before the target is made. A failure when the
// record is no longer the free record the scan found (ReadRecordAsFound), or
// it holds no $DATA of the file's stream (no target is made then), the
// target could not be written (it is removed), or clusters lie past the end
// of the source (what was read is kept as "name (incomplete).ext").
Result<CopiedFile> NtfsUndeleteFile(const RunContext& context, NtfsVolume& volume, const TFoundFile& file,
                                    const platform::TargetMaker& makeTarget);

}  // namespace nuvrel::ntfs
