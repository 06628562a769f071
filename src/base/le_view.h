#pragma once

#include <bit>

#include "base/byte_view.h"

namespace nuvrel {

// On-disk structures of the volumes keep their numbers least significant byte first.
using LeView = ByteView<std::endian::little>;

}  // namespace nuvrel
