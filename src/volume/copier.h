#pragma once

#include "platform/target_file.h"
#include "volume/copy_report.h"
#include "volume/engine.h"

namespace nuvrel {

// Copies a found file out of its open volume into the target that makeTarget
// makes. The volume answers the file's runs once it has checked that the
// file is still as found (no target is made otherwise); they are read
// through its reader in large pieces, what the source does not give is
// written as zeros and reported as missing range by range, and the copy ends
// as EndCopy says. A failure too when the target could not be written (it is
// removed).
Result<CopiedFile> CopyFoundFile(const RunContext& context, OpenVolume& volume, const TFoundFile& file,
                                 const platform::TargetMaker& makeTarget);

}  // namespace nuvrel
