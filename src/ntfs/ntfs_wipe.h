#pragma once

#include "ntfs/ntfs_volume.h"

namespace nuvrel::ntfs {

// Overwrites a found file's whole MFT record with zeros, in place, so that
// no scan finds it again; its data clusters stay. Every sector of the record
// is placed through the MFT's run list, and the record is read again first:
// it is written only while it still is the free record, with the sequence
// number and name, that the scan found. A failure when the record changed
// (nothing is written then) or the write failed.
Result<> NtfsWipeFile(NtfsVolume& volume, const TFoundFile& file);

}  // namespace nuvrel::ntfs
