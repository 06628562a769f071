#pragma once

#include <cstdint>

#include "platform/target_file.h"
#include "volume/program.h"

namespace nuvrel {

// Ends a copy that could not read every byte of the file from the source:
// the part that was read is kept under a name that says it is incomplete,
// and the log says how much is missing. Always false: the file failed.
bool ReportIncompleteCopy(Program& program, platform::TargetFile& out, std::int64_t missingBytes);

// Gives a recovered file the found file's modification time: FAT keeps the
// local time as it was written, NTFS keeps UTC. Nothing when it has none.
void KeepModifiedTime(const TFoundFile& file, platform::TargetFile& out);

// Ends a copy that read what it wrote: "Undeleted successfully", or, when a
// stop cut it short, "Process interrupted" with the file kept as "name
// (incomplete).ext" so that it is never taken for a whole one. True: the
// file did not fail (a stop is the user's choice).
bool ReportCopied(Program& program, platform::TargetFile& out, bool cutShort);

}  // namespace nuvrel
