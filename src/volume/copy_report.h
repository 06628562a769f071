#pragma once

#include <cstdint>

#include "platform/target_file.h"
#include "volume/program.h"

namespace nuvrel {

// Ends a copy that could not read every byte of the file from the source:
// the part that was read is kept under a name that says it is incomplete,
// and the log says how much is missing. Always false: the file failed.
bool ReportIncompleteCopy(Program& program, platform::TargetFile& out, std::int64_t missingBytes);

}  // namespace nuvrel
