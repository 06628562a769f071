#pragma once

#include "base/result.h"
#include "volume/catalogue.h"
#include "volume/run_facts.h"

namespace nuvrel::fat {

// Finds the deleted files of drive CurrentDrive, and every file inside a
// deleted directory, and appends them to the catalogue. A failure when the
// drive did not open (the reader has reported why); done otherwise, also when stopped.
Result<> FatScan(const RunContext& context, Catalogue& catalogue);

}  // namespace nuvrel::fat
