#pragma once

#include <string>

#include "dispatch/runs.h"

namespace nuvrel::cli {

// The undelete report as JSON: one record per file of the last undelete run
// (drive, source, record, path, size, status, where it was written, the
// SHA-256 of what was written and whether that is the whole file).
std::string UndeleteReport(const Catalogue& catalogue, const RunOutcome& run);

// Hex SHA-256 of a file's bytes; "" when it cannot be read.
std::string Sha256OfFile(const std::string& path);

}  // namespace nuvrel::cli
