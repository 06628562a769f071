#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "volume/catalogue.h"

namespace nuvrel {

// What the preview face shows for a found file.
enum class PreviewKind {
  Picture,       // its bytes are read and shown as a picture
  Text,          // its first bytes are read and shown as text
  NotAvailable,  // the notice that this type has no preview (text 76)
};

// The largest file whose bytes the preview reads into memory.
inline constexpr std::int64_t kPreviewMaxBytes = std::int64_t{32} << 20;

// The bytes of a text file the preview shows: enough to know what it is.
inline constexpr std::int64_t kTextPreviewBytes = std::int64_t{64} << 10;

// Decided by the name's extension from the last dot on, in any case: JPEG,
// PNG, GIF and BMP pictures are shown, plain text, CSV, HTML, XML and source
// code as text; every other file gets the notice.
PreviewKind PreviewFoundFile(const TFoundFile& file);

// The first bytes of a text file as UTF-8, their encoding found from a byte
// order mark, else from the bytes (UTF-8 when they are valid UTF-8, UTF-16
// when every other byte is zero, else Windows-1252). A sequence cut at the
// end of the bytes read is left out. None when the bytes are no text (other
// control characters than tabs, line and page breaks in more than one in a
// hundred characters): a file that only has a text file's name.
std::optional<std::string> PreviewText(std::string_view bytes);

}  // namespace nuvrel
