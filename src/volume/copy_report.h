#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/target_file.h"
#include "volume/catalogue.h"

namespace nuvrel {

// A found file's copy that read every byte it wrote.
struct CopiedFile {
  std::string target;
  bool cutShort = false;  // a stop ended it: kept as "name (incomplete).ext"
};

// Gives a recovered file the found file's modification time: FAT keeps the
// local time as it was written, NTFS and exFAT keep UTC. Nothing when it has none.
void KeepModifiedTime(const TFoundFile& file, platform::TargetFile& out);

// Ends a copy that has been written and closed. A copy the source did not
// give every byte for fails, and what was read is kept under a name that
// says it is incomplete; so is a copy a stop cut short, which does not fail
// (a stop is the user's choice), so that neither is ever taken for a whole file.
Result<CopiedFile> EndCopy(platform::TargetFile& out, std::int64_t missingBytes, bool cutShort);

// Where an undelete kept a copy: a whole or stopped one, or the incomplete
// part that was read; "" when nothing was kept.
std::string KeptCopy(const Result<CopiedFile>& copied);

}  // namespace nuvrel
