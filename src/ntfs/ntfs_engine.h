#pragma once

#include "volume/engine.h"

namespace nuvrel::ntfs {

// The engine of NTFS volumes.
const Engine& NtfsEngine();

}  // namespace nuvrel::ntfs
