#pragma once

#include "volume/engine.h"

namespace nuvrel::exfat {

// The engine of exFAT volumes.
const Engine& ExFatEngine();

}  // namespace nuvrel::exfat
