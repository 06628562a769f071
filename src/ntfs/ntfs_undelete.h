#pragma once

#include "ntfs/ntfs_volume.h"
#include "volume/file_runs.h"

namespace nuvrel::ntfs {

// A found file's runs: the resident value, or the clusters in VCN order
// with sparse runs as zeros and compressed units through their decoder, and
// zeros past the valid data length. The record is read again first: a
// failure when it is no longer the free record the scan found
// (ReadRecordAsFound) or holds no $DATA of the file's stream.
Result<FileRuns> NtfsFileRuns(NtfsVolume& volume, const TFoundFile& file);

}  // namespace nuvrel::ntfs
