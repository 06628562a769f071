/*
 * Converts UTF-16 text and code page 437 bytes to UTF-8, and cuts, upper-cases or formats text for
 * records, comparison and display. Both converters work out code points and hand them to
 * appendUtf8, which writes the bytes. For a comparison key, NextCodePoint decodes one character
 * and moves the index, upperOf maps it and appendUtf8 encodes it again. The functions keep no
 * state between calls; they share one constant table.
 */
#include "base/text.h"

#include <array>
#include <cstdio>

namespace nuvrel {
namespace {

// The size of cp picks one to four bytes, with six bits in each continuation byte: 0xE9 becomes
// 0xC3 0xA9, from 0xC0 | 3 and 0x80 | 0x29. Surrogates are encoded as they come, so WideToAnsi
// filters them out before calling.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string CutShortString(std::string_view utf8) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (isContinuationByte(utf8[i])) continue;
    // Only bytes that start a character are counted, so the cut falls on the lead byte of
    // character 256 and the continuation bytes of character 255 stay in.
    if (chars == kShortStringChars) return std::string(utf8.substr(0, i));
    ++chars;
  }
  return std::string(utf8);
}

namespace {

char32_t upperOf(char32_t c) {
  // Lower case lies 0x20 above upper case in these runs: 0xFC becomes 0xDC. Without the exceptions
  // the division sign 0xF7 would turn into the multiplication sign 0xD7, and 0x3C2 into the
  // unassigned 0x3A2.
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  // Latin Extended-A pairs its letters, upper case first, except around the
  // run of 0x138-0x148 and 0x179-0x17E, where the lower case is odd.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t{1};
  // Here the even code point goes down by one, 0x13A to 0x139. Clearing the low bit as above would
  // leave 0x13A alone and turn 0x139 into 0x138.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) == 0 ? c - 1 : c;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  return c;
}

}  // namespace

std::optional<char32_t> NextCodePoint(std::string_view utf8, std::size_t& i) {
  // The byte is read unchecked, so i must be below utf8.size().
  const auto lead = static_cast<unsigned char>(utf8[i]);
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
  if (length == 0 || i + length > utf8.size()) {
    ++i;
    return std::nullopt;
  }
  // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for two, three or four bytes.
  // E2 82 AC starts as 2, grows to 0x82 and ends as 0x20AC.
  char32_t c = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(utf8[i + k]);
    if ((next & 0xC0) != 0x80) {
      // Moving one byte instead of the whole length lets a character that starts right after a
      // broken lead still be found.
      ++i;
      return std::nullopt;
    }
    c = (c << 6) | (next & 0x3F);
  }
  i += length;
  return c;
}

std::string UpperCaseKey(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    if (const auto c = NextCodePoint(utf8, i)) {
      appendUtf8(out, upperOf(*c));
    } else {
      // A failed decode moved i by exactly one byte, so copying the byte at start neither drops
      // nor repeats anything.
      out += utf8[start];
    }
  }
  return out;
}

std::string SizeText(std::int64_t size) {
  std::array<char, 64> text{};
  // Megabytes are tested first, so the kilobyte step ends at 999999, which gives 976.56 and prints
  // as "977 Kb".
  if (size >= 1000000) {
    std::snprintf(text.data(), text.size(), "%.2f Mb", static_cast<double>(size) / 1000000.0);
  } else if (size >= 1024) {
    std::snprintf(text.data(), text.size(), "%.0f Kb", static_cast<double>(size) / 1024.0);
  } else {
    std::snprintf(text.data(), text.size(), "%lld b", static_cast<long long>(size));
  }
  return text.data();
}

std::string WideToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step
      // of i keeps the second half from being met again as unpaired.
      appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if ((unit >= 0xD800 && unit <= 0xDFFF) || unit >= 0xFFFE) {
      // Unpaired surrogates and the non-characters FFFEh/FFFFh (the padding
      // of FAT long names) have no character to become.
      out += '?';
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    appendUtf8(out, byte < 0x80 ? char32_t{byte} : char32_t{kCp437High[byte - 0x80]});
  }
  return out;
}

}  // namespace nuvrel
