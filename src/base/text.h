#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nuvrel {

// Names and paths in records hold at most this many characters.
inline constexpr std::size_t kShortStringChars = 255;

// The first 255 characters (code points) of a UTF-8 text, never cut inside
// a character.
std::string CutShortString(std::string_view utf8);

// Size column text: "1023 b", "977 Kb", "1.50 Mb". The megabyte step divides
// by 1000000, the kilobyte step by 1024; the decimal separator follows the
// process locale.
std::string SizeText(std::int64_t size);

// UTF-16 text up to its first NUL character as UTF-8; an unpaired surrogate
// or a non-character (FFFEh, FFFFh) becomes "?".
std::string WideToAnsi(std::u16string_view text);

// FAT short names are bytes of the OEM code page 437.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace nuvrel
