/*
 * Checks how single FAT directory entries are decoded, with values and 32-byte arrays built in
 * memory and no volume. Packed dates and times, name and attribute rules and the two kinds of name
 * entry are tested apart from one another, mostly as tables of input and expected result.
 */
#include "fat/fat_entry.h"

#include <gtest/gtest.h>

#include <array>

namespace nuvrel::fat {
namespace {

// Year since 1980 from bit 9, month from bit 5, day from bit 0: 2008-02-29 is 14336 + 64 + 29 =
// 14429. Nothing is checked, so impossible dates can be packed too.
constexpr std::uint16_t fatDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are given in steps of two, so 29 means 58 seconds.
constexpr std::uint16_t fatTime(int hours, int minutes, int twoSeconds) {
  return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | twoSeconds);
}

TEST(FatDateTime, ValidatesDateAndTime) {
  // A bad date gives 0 whatever the time is, while a bad time keeps the date and counts as
  // midnight.
  struct Case {
    std::uint16_t date, time;
    double expected;
  };
  // 2008-02-29 is day 39507 counted from 1899-12-30.
  const Case cases[] = {
      {0, fatTime(12, 0, 0), 0},
      {fatDate(2008, 2, 29), 0, 39507},
      {fatDate(2008, 2, 29), fatTime(12, 0, 0), 39507.5},
      {fatDate(2008, 2, 29), fatTime(23, 59, 29), 39507 + 86398.0 / 86400},
      {fatDate(2008, 2, 29), fatTime(12, 0, 30), 39507},  // 60 seconds: midnight
      {fatDate(2008, 2, 29), fatTime(24, 0, 0), 39507},
      {fatDate(2008, 2, 29), fatTime(1, 60, 0), 39507},
      {fatDate(2007, 2, 29), 0, 0},
      {fatDate(2100, 2, 28), 0, 0},  // 2050 at most
      {fatDate(2050, 12, 31), 0, 55153},
      {fatDate(1980, 1, 1), 0, 29221},
      {static_cast<std::uint16_t>((28 << 9) | (13 << 5) | 1), 0, 0},  // month 13
      {static_cast<std::uint16_t>((28 << 9) | (0 << 5) | 1), 0, 0},   // month 0
      {static_cast<std::uint16_t>((28 << 9) | (4 << 5) | 31), 0, 0},  // 31 April
      {static_cast<std::uint16_t>((28 << 9) | (4 << 5) | 0), 0, 0},   // day 0
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(FatDateTime(c.date, c.time), c.expected) << c.date << " " << c.time;
}

TEST(FatEntryChecks, ValidFileNameAndAttributes) {
  const std::pair<std::string, bool> names[] = {
      {"report.txt", true}, {".hidden", true}, {"ends.", true},  {"", false},      {"a\\b", false},
      {"a/b", false},       {"a:b", false},    {"a*b", false},   {"what?", false}, {"\"q\"", false},
      {"<a>", false},       {"a|b", false},    {"\x14x", false}, {"x\x14", false}, {"x\x14y", true},
  };
  // The byte 0x14 is refused at either end of a name but accepted in the middle.
  for (const auto& [name, valid] : names) EXPECT_EQ(ValidFileName(name), valid) << name;
  const std::pair<std::uint8_t, bool> attributes[] = {
      {0x00, true},  {0x20, true},  {0x10, true},  {0x0F, true},  {0x08, false},
      {0x28, false}, {0x40, false}, {0x80, false}, {0x4F, false}, {0x16, true},
  };
  // The cast makes a failure print a number; a uint8_t would be printed as a character.
  for (const auto& [a, valid] : attributes) EXPECT_EQ(ValidAttributes(a), valid) << int(a);
}

TEST(FatEntryNames, ShortAndLongNameParts) {
  std::array<std::uint8_t, 32> e{};
  const auto put = [&](std::size_t at, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) e[at + i] = static_cast<std::uint8_t>(s[i]);
  };
  put(0, "\xE5OO     TXT");
  // The deletion mark 0xE5 is the letter sigma in code page 437, so a deleted name decodes with a
  // sigma in front. MarkLostFirstByte then puts "_" there.
  EXPECT_EQ(ShortName(e), "\u03C3OO.TXT");
  EXPECT_EQ(MarkLostFirstByte(ShortName(e), false), "_OO.TXT");
  put(0, "\xE5          ");
  EXPECT_EQ(MarkLostFirstByte(ShortName(e), false), "\u03C3");  // a file's only character stays
  EXPECT_EQ(MarkLostFirstByte(ShortName(e), true), "_");
  // Leading and trailing spaces and the control byte are dropped, in the base and in the
  // extension.
  put(0, " READ\x01  ME ");
  EXPECT_EQ(ShortName(e), "READ.ME");
  EXPECT_EQ(TrimmedBase(e), "READ");
  // A name that does not begin with the sigma is left as it is.
  EXPECT_EQ(MarkLostFirstByte("README", false), "README");

  // Long-name entry: "Über" then the terminating zero and padding.
  std::array<std::uint8_t, 32> l{};
  l.fill(0xFF);
  const char16_t chars[] = {u'Ü', u'b', u'e', u'r', 0};
  // The first group holds five UTF-16 units from byte 1 on, low byte first.
  for (int i = 0; i < 5; ++i) {
    l[1 + 2 * i] = static_cast<std::uint8_t>(chars[i] & 0xFF);
    l[2 + 2 * i] = static_cast<std::uint8_t>(chars[i] >> 8);
  }
  l[11] = 0x0F;
  // The zero adds no character but does not end the decoding either: the padding of six and two
  // units gives eight question marks.
  EXPECT_EQ(LongNamePart(l), "Über????????");  // groups 2 and 3 are padding
}

}  // namespace
}  // namespace nuvrel::fat
