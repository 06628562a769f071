#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "volume/program.h"

namespace nuvrel {

// The 1024 bytes that start at an NTFS found file's MFT record, each sector
// placed through the MFT's run list. Nothing, with a log line, for a file
// of another file system (it has no record) or when the drive cannot be read.
std::optional<std::array<std::uint8_t, 1024>> DumpFileRecord(Program& program, const TFoundFile& file);

// Sector 0 of a drive (zeros when it cannot be read).
std::array<std::uint8_t, 512> DumpFirstSector(Program& program, const DriveInfo& drive);

// Writes a dump file: never onto an image or device of the program's drive
// list, and over an existing file only when the user said it may be
// replaced; then a new file takes its name (a link of that name is
// replaced, not followed). "" on success, else why it was not written, in
// the program's language or the system's words.
std::string SaveDump(const Program& program, const std::string& path, std::span<const std::uint8_t> bytes,
                     bool replaceExisting);

}  // namespace nuvrel
