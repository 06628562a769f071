#pragma once

#include "volume/engine.h"

namespace nuvrel::fat {

// The engine of FAT12, FAT16 and FAT32 volumes.
const Engine& FatEngine();

}  // namespace nuvrel::fat
