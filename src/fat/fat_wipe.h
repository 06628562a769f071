#pragma once

#include <cstdint>
#include <span>

#include "fat/fat_volume.h"

namespace nuvrel::fat {

// Overwrites a found file's directory entries (its long-name entries and its
// short entry) in place, so that no scan lists it again. The entries are
// read again first and written only while they still are the deleted ones
// the scan found. Done when every block was written; a failure when the
// entries changed since the scan (nothing is written then) or a transfer failed.
Result<> FatWipeFile(FatVolume& volume, const TFoundFile& file);

// The wipe pattern on the 32-byte entry at offset: E5h and ten "Z" over the
// name, no first cluster, size 0; attributes, times and the rest of a long
// name stay.
void MarkEntryWiped(std::span<std::uint8_t> block, std::size_t offset);

}  // namespace nuvrel::fat
