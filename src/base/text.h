#pragma once

#include <cstdint>
#include <optional>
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

// The code point of UTF-8 text that starts at byte i, and i moved past it;
// nothing (and i moved one byte on) where no character starts.
std::optional<char32_t> NextCodePoint(std::string_view utf8, std::size_t& i);

// A UTF-8 text in upper case for comparing without regard to case: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic letters ("ü" and "Ü" meet);
// other characters and bytes that are no UTF-8 stay as they are.
std::string UpperCaseKey(std::string_view utf8);

// FAT short names are bytes of the OEM code page 437.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace nuvrel
