#pragma once

#include <span>

#include "exfat/exfat_volume.h"

namespace nuvrel::exfat {

// Overwrites a found file's entry set in place, so that no scan lists it
// again: its name characters, and its stream's first cluster and sizes. The
// set is read again first and written only while it still is the one the
// scan found. Every type byte stays as it was (05h, 40h, 41h): a 00h would
// end the directory there and hide every live file after it. Done when every
// sector was written; a failure when the set changed since the scan (nothing
// is written then) or a transfer failed.
Result<> ExFatWipeFile(ExFatVolume& volume, const TFoundFile& file);

// The wipe pattern on one entry of a set: the name characters of a File
// Name entry, or the sizes and first cluster of a Stream Extension entry,
// cleared; any other entry stays as it is.
void MarkEntryWiped(std::span<std::uint8_t, 32> entry);

}  // namespace nuvrel::exfat
