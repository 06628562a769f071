#pragma once

#include "base/result.h"
#include "volume/catalogue.h"
#include "volume/run_facts.h"

namespace nuvrel::exfat {

// Finds the deleted files of drive CurrentDrive, and every file inside a
// deleted directory, and appends them to the catalogue. A failure when the
// drive did not open; done otherwise, also when stopped.
Result<> ExFatScan(const RunContext& context, Catalogue& catalogue);

}  // namespace nuvrel::exfat
