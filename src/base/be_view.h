#pragma once

#include <bit>

#include "base/byte_view.h"

namespace nuvrel {

// The formats that keep their numbers most significant byte first (JPEG,
// PNG, ISO media boxes).
using BeView = ByteView<std::endian::big>;

}  // namespace nuvrel
