#pragma once

#include <array>
#include <cstdint>

#include "volume/program.h"

namespace nuvrel {

// The 1024 bytes of the volume that start at an NTFS found file's MFT record
// (zeros for a file of another file system, or when the drive cannot be read).
std::array<std::uint8_t, 1024> DumpFileRecord(Program& program, const TFoundFile& file);

// Sector 0 of a drive (zeros when it cannot be read).
std::array<std::uint8_t, 512> DumpFirstSector(Program& program, char letter);

}  // namespace nuvrel
