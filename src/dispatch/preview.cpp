/*
 * Chooses how a found file can be previewed from its name, and turns the first bytes of a text
 * file into UTF-8. The bytes pass through one decoder, picked by byte order mark or byte pattern,
 * and the result is then tested for control characters. The decoders expect input that may stop in
 * the middle of a character and drop the incomplete tail.
 */
#include "dispatch/preview.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace nuvrel {

PreviewKind PreviewFoundFile(const TFoundFile& file) {
  static constexpr std::array<std::string_view, 5> kPictures{".JPG", ".JPEG", ".PNG", ".GIF", ".BMP"};
  static constexpr std::array<std::string_view, 37> kTexts{
      ".TXT",  ".TEXT", ".LOG", ".CSV", ".TSV", ".HTM", ".HTML", ".XML", ".JSON", ".MD",   ".INI", ".CFG", ".CONF",
      ".YAML", ".YML",  ".SQL", ".C",   ".H",   ".CPP", ".HPP",  ".CC",  ".CS",   ".JAVA", ".PY",  ".JS",  ".TS",
      ".CSS",  ".SH",   ".BAT", ".PS1", ".PHP", ".PL",  ".RB",   ".GO",  ".RS",   ".PAS",  ".SRT"};
  // The search is from the right, so "a.tar.gz" is judged by ".gz" alone, and a name such as
  // ".txt" counts as all extension.
  const std::size_t dot = file.Name.rfind('.');
  if (dot == std::string::npos) return PreviewKind::NotAvailable;
  std::string extension = file.Name.substr(dot);
  // Only ASCII letters are raised, which keeps the result independent of the locale; the tables
  // hold upper-case entries, so a new one must be upper case too.
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (std::find(kPictures.begin(), kPictures.end(), extension) != kPictures.end()) return PreviewKind::Picture;
  if (std::find(kTexts.begin(), kTexts.end(), extension) != kTexts.end()) return PreviewKind::Text;
  return PreviewKind::NotAvailable;
}

namespace {

void appendUtf8(std::string& out, char32_t c) {
  // Each branch puts the high bits in the lead byte and six bits in each byte after it: 0xE9 gives
  // 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at the start, 0 when it is not one,
// -1 when the bytes end inside it.
int utf8SequenceAt(std::string_view bytes) {
  // The caller must pass at least one byte. Leads C0 and C1 are refused below because they could
  // only start overlong forms, and those above F4 because they would pass 0x10FFFF.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  int length = 0;
  char32_t least = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
  // thus builds up as 0x2, 0x82, 0x20AC.
  char32_t c = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if (static_cast<std::size_t>(k) >= bytes.size()) return -1;
    const auto next = static_cast<unsigned char>(bytes[static_cast<std::size_t>(k)]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  // A value below least was written in more bytes than it needs, and surrogates have no place in
  // UTF-8; both make the sequence invalid.
  return c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) ? length : 0;
}

std::optional<std::string> validUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const int length = utf8SequenceAt(bytes.substr(at));
    if (length < 0) break;  // cut by the end of what was read
    if (length == 0) return std::nullopt;
    at += static_cast<std::size_t>(length);
  }
  return std::string(bytes.substr(0, at));
}

std::string fromUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  // Units are taken two bytes at a time, so an odd last byte is ignored.
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    const auto unit = [&](std::size_t k) {
      const auto first = static_cast<unsigned char>(bytes[k]);
      const auto second = static_cast<unsigned char>(bytes[k + 1]);
      return static_cast<char32_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    char32_t c = unit(at);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (at + 3 >= bytes.size()) break;  // a pair cut by the end of what was read
      const char32_t low = unit(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step over the low
        // half keeps it from being decoded again.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        at += 2;
      } else {
        // Only the high half is replaced; the unit after it is not skipped and gets decoded in the
        // next round.
        c = 0xFFFD;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

// Text written on Windows that is not UTF-8: its eight-bit code page.
std::string fromWindows1252(std::string_view bytes) {
  static constexpr std::array<char16_t, 32> kHigh{0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    appendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b);
  }
  return out;
}

bool everyOtherByteZero(std::string_view bytes, std::size_t first) {
  std::size_t zeros = 0;
  std::size_t pairs = 0;
  for (std::size_t at = first; at < bytes.size(); at += 2, ++pairs) zeros += bytes[at] == 0 ? 1 : 0;
  // Nine in ten is enough, so a few characters beyond Latin-1 do not hide UTF-16: of 20 pairs, 18
  // must have the zero. Input too short to hold a pair byte at first gives false.
  return pairs > 0 && zeros * 10 >= pairs * 9;
}

bool looksLikeText(const std::string& text) {
  std::size_t controls = 0;
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') ++controls;
  // The size is in UTF-8 bytes: 200 bytes may hold two controls, 99 bytes none. Empty text passes.
  return controls * 100 <= text.size();
}

}  // namespace

// The zero-byte tests must precede validUtf8, since a zero byte is valid UTF-8 and UTF-16 text in
// Latin letters would be accepted as it stands. After a UTF-8 mark there is no fallback: invalid
// bytes give no text rather than Windows-1252.
std::optional<std::string> PreviewText(std::string_view bytes) {
  std::optional<std::string> text;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    text = validUtf8(bytes.substr(3));
  else if (bytes.substr(0, 2) == "\xFF\xFE")
    text = fromUtf16(bytes.substr(2), false);
  else if (bytes.substr(0, 2) == "\xFE\xFF")
    text = fromUtf16(bytes.substr(2), true);
  else if (everyOtherByteZero(bytes, 1))
    text = fromUtf16(bytes, false);
  else if (everyOtherByteZero(bytes, 0))
    text = fromUtf16(bytes, true);
  else if (!(text = validUtf8(bytes)))
    text = fromWindows1252(bytes);
  if (!text || !looksLikeText(*text)) return std::nullopt;
  return text;
}

}  // namespace nuvrel
