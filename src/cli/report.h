#pragma once

#include <string>

#include "dispatch/runs.h"

namespace nuvrel::cli {

// The undelete report as JSON: one record per file of the last undelete run
// (drive, source, record, path, size, status, where it was written, the
// SHA-256 of what was written, whether that is the whole file, the byte
// ranges of the file the source did not give, and every sector of its drive
// that could not be read in the run).
std::string UndeleteReport(const Catalogue& catalogue, const RunOutcome& run, const RunWords& words);

// Hex SHA-256 of a file's bytes; "" when it cannot be read.
std::string Sha256OfFile(const std::string& path);

}  // namespace nuvrel::cli
