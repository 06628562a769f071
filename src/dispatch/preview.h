#pragma once

#include <cstdint>

#include "volume/catalogue.h"

namespace nuvrel {

// What the preview face shows for a found file.
enum class PreviewKind {
  Picture,       // its bytes are read and shown as a picture
  NotAvailable,  // the notice that this type has no preview (text 76)
};

// The largest file whose bytes the preview reads into memory.
inline constexpr std::int64_t kPreviewMaxBytes = std::int64_t{32} << 20;

// Decided by the name's extension from the last dot on, in any case: JPEG,
// PNG, GIF and BMP pictures are shown; every other file gets the notice.
PreviewKind PreviewFoundFile(const TFoundFile& file);

}  // namespace nuvrel
