/*
 * Decodes the fields of 32-byte FAT directory entries into names, dates, sizes and cluster
 * numbers, and judges whether names and attributes are plausible. The functions keep no state and
 * take a fixed 32-byte view, which is why field reads are dereferenced without a check. Short
 * names are trimmed and case-folded as raw bytes, and only then converted from code page 437 to
 * UTF-8.
 */
#include "fat/fat_entry.h"

#include <array>
#include <string_view>

#include "base/day_count.h"
#include "base/le_view.h"
#include "base/text.h"

namespace nuvrel::fat {
namespace {

constexpr int kLastYear = 2050;

std::string_view trimBytes(std::string_view s) {
  // Blanks and control bytes on either side are not part of an 8.3 name.
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

std::string_view bytesOf(DirEntry e, std::size_t offset, std::size_t length) {
  return {reinterpret_cast<const char*>(e.data()) + offset, length};
}

std::string utf16Group(DirEntry e, std::size_t offset, std::size_t chars) {
  const LeView v(e);
  std::u16string group;
  for (std::size_t i = 0; i < chars; ++i) {
    const char16_t c = *v.u16(offset + 2 * i);
    if (c == 0) break;
    group += c;
  }
  return WideToAnsi(group);
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Months outside 1 to 12 would make at() throw, so the caller tests the month first.
  return m == 2 && isLeapYear(y) ? 29 : kDays.at(static_cast<std::size_t>(m - 1));
}

// Days from 1899-12-30 to the given civil date.
std::int64_t daysSince1899(int y, int m, int d) {
  // Howard Hinnant's days-from-civil, shifted to the 1899-12-30 epoch.
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Years start in March here, which puts the leap day last: 1 March is day 0 and 1 January is day
  // 306.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era 4 and year 369 give day 135080 of the era, and 584388 + 135080 - 719468 is
  // 0.
  const std::int64_t unixDays = std::int64_t{era} * 146097 + doe - 719468;
  return unixDays + static_cast<std::int64_t>(kUnixEpochDays);
}

}  // namespace

std::uint8_t EntryAttributes(DirEntry e) { return e[entry::kAttributes]; }

std::uint32_t EntryFirstCluster(DirEntry e) {
  const LeView v(e);
  return (std::uint32_t{*v.u16(entry::kFirstClusterHigh)} << 16) | *v.u16(entry::kFirstClusterLow);
}

std::uint32_t EntrySize(DirEntry e) { return *LeView(e).u32(entry::kSize); }

std::string LongNamePart(DirEntry e) {
  return utf16Group(e, entry::kLongName1, 5) + utf16Group(e, entry::kLongName2, 6) +
         utf16Group(e, entry::kLongName3, 2);
}

std::string TrimmedBase(DirEntry e) { return std::string(trimBytes(bytesOf(e, entry::kName, 8))); }

std::string ShortName(DirEntry e) {
  constexpr std::uint8_t kLowerBase = 0x08;
  constexpr std::uint8_t kLowerExtension = 0x10;
  const auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  const std::uint8_t flags = e[entry::kCaseFlags];
  std::string base(trimBytes(bytesOf(e, entry::kName, 8)));
  std::string extension(trimBytes(bytesOf(e, entry::kExtension, 3)));
  if ((flags & kLowerBase) != 0) base = lower(base);
  if ((flags & kLowerExtension) != 0) extension = lower(extension);
  // With both case flags set, "FRAG3" and "DAT" become "frag3.dat"; without an extension no dot is
  // added.
  return Cp437ToUtf8(extension.empty() ? base : base + "." + extension);
}

bool ShortNameBytesValid(DirEntry e) {
  constexpr std::uint8_t kKanjiE5 = 0x05;
  for (std::size_t i = 0; i < 11; ++i)
    if (e[i] < 0x20 && !(i == 0 && e[i] == kKanjiE5)) return false;
  return true;
}

std::string MarkLostFirstByte(const std::string& shortName, bool directory) {
  static constexpr std::string_view kE5 = "\xCF\x83";  // E5h in code page 437
  // The name is already UTF-8, so the lost byte takes two bytes here. A file name consisting of
  // nothing else is returned unchanged, while a directory becomes "_".
  if (shortName.rfind(kE5, 0) != 0 || (!directory && shortName.size() == kE5.size())) return shortName;
  std::string marked = "_";
  marked.append(shortName, kE5.size());
  return marked;
}

double FatDateTime(std::uint16_t date, std::uint16_t time) {
  if (date == 0) return 0;
  // The date packs day, month and years since 1980 from the low bits up: 5A21h gives day 1, month
  // 1, year 45, which is 2025-01-01.
  const int day = date & 0x1F;
  const int month = (date >> 5) & 0x0F;
  const int year = 1980 + (date >> 9);
  if (day < 1 || month < 1 || month > 12 || year > kLastYear || day > daysInMonth(year, month)) return 0;
  const double days = static_cast<double>(daysSince1899(year, month, day));
  // Seconds are stored in steps of two, so raw values 30 and 31 give 60 and 62 and fail the check
  // below.
  const int seconds = (time & 0x1F) * 2;
  const int minutes = (time >> 5) & 0x3F;
  const int hours = time >> 11;
  if (seconds > 59 || minutes > 59 || hours > 23) return days;
  return days + (hours * 3600 + minutes * 60 + seconds) / kSecondsPerDay;
}

bool ValidFileName(const std::string& name) {
  if (name.empty()) return false;
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos) return false;
  return name.front() != '\x14' && name.back() != '\x14';
}

bool ValidAttributes(std::uint8_t attributes) {
  if ((attributes & 0xC0) != 0) return false;
  // The label bit is tolerated only in the exact long-name value 0Fh; 28h, a label with another
  // bit, is refused.
  return (attributes & kAttrVolumeLabel) == 0 || attributes == kAttrLongName;
}

}  // namespace nuvrel::fat
