#pragma once

#include "base/result.h"
#include "volume/catalogue.h"
#include "volume/run_facts.h"

namespace nuvrel::ntfs {

// Finds the deleted files of drive CurrentDrive: MFT records that the MFT
// bitmap marks free but that still describe a file. A failure when the
// drive did not open or its MFT cannot be read (record 0, or its bitmap);
// done otherwise, also when stopped.
Result<> NtfsScan(const RunContext& context, Catalogue& catalogue);

}  // namespace nuvrel::ntfs
