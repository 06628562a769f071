#pragma once

#include <string>

#include "fat/fat_layout.h"

namespace nuvrel::fat {

// How much of a deleted file is still in place: the share of its clusters,
// assumed contiguous from the first, that the FAT still marks free, 0 to 100.
// -1 when the boot sector gives no cluster size.
std::int8_t CheckRecoveryQuality(Program& program, const FatLayout& layout, TBuffer& fatReader,
                                 std::uint32_t firstCluster, std::int64_t size);

// Copies a found file into a new file at the target path (or the first free
// numbered name beside it): its first cluster, then the free clusters after
// it. True when the copy ran (completed or stopped); false when the target
// could not be created or written, or the drive did not open.
bool FatUndeleteFile(Program& program, const TFoundFile& file, const std::string& target);

}  // namespace nuvrel::fat
