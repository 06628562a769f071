#pragma once

#include <string>

#include "volume/program.h"

namespace nuvrel::ntfs {

// Copies a found file's content into a new file at the target path (or the
// first free numbered name beside it): the resident value, or the clusters
// in VCN order with sparse runs as zeros and compressed units decompressed.
// False when the target could not be made or written, the drive did not
// open, or the record holds no unnamed $DATA.
bool NtfsUndeleteFile(Program& program, const TFoundFile& file, const std::string& target);

}  // namespace nuvrel::ntfs
