#pragma once

#include "volume/program.h"

namespace nuvrel::ntfs {

// Overwrites a found file's whole MFT record with zeros, in place, so that
// no scan finds it again; its data clusters stay. False when the drive did
// not open, the record's place is unknown, or the write failed (logged with
// the reason).
bool NtfsWipeFile(Program& program, const TFoundFile& file);

}  // namespace nuvrel::ntfs
