/*
 * Pins four string helpers to literal results: size captions, UTF-16 to UTF-8, code page 437 to
 * UTF-8, and a length limit counted in characters. Inputs and expected texts are mostly written as
 * they appear, so the source has to be read as UTF-8.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace nuvrel {
namespace {

// Kilobytes are rounded to whole numbers, 1535 / 1024 = 1.499 to 1 and 1536 / 1024 = 1.5 to 2.
// From 1000000 on the divisor is decimal: 3221225472 / 1000000 gives 3221.23.
TEST(SizeText, StepsAtKilobyteAndDecimalMegabyte) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 b"},     {-5, "-5 b"},       {1023, "1023 b"},     {1024, "1 Kb"},       {1535, "1 Kb"},
      {1536, "2 Kb"}, {999999, "977 Kb"}, {1000000, "1.00 Mb"}, {1500000, "1.50 Mb"}, {3221225472, "3221.23 Mb"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(SizeText(size), text) << size;
}

TEST(WideToAnsi, ConvertsUpToTheFirstNulAndReplacesLoneSurrogates) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"report.txt", "report.txt"},
      {u"Ünïcödé Käse", "Ünïcödé Käse"},
      {u"日本語.doc", "日本語.doc"},
      {std::u16string(u"a\0b", 3), "a"},
      {u"\U0001F600.png", "\xF0\x9F\x98\x80.png"},    // a surrogate pair
      {std::u16string{0xD800, u'x'}, "?x"},           // high surrogate without its low half
      {std::u16string{u'x', 0xDC00}, "x?"},           // low surrogate alone
      {std::u16string{0xDBFF}, "?"},                  // high surrogate at the end
      {std::u16string{u'a', 0xFFFF, 0xFFFF}, "a??"},  // long-name padding
  };
  for (const auto& [wide, utf8] : cases) EXPECT_EQ(WideToAnsi(wide), utf8);
}

TEST(Cp437ToUtf8, DecodesOemBytes) {
  EXPECT_EQ(Cp437ToUtf8("README  TXT"), "README  TXT");
  EXPECT_EQ(Cp437ToUtf8("\x80\x81\x9A\xE1\xFF"), "ÇüÜß\u00A0");
  // The escape ends before X, which is no hex digit. 0xE5, FAT's mark of a deleted entry, gets no
  // special treatment here.
  EXPECT_EQ(Cp437ToUtf8("\xE5XAMPLE"), "σXAMPLE");
}

TEST(CutShortString, KeepsAtMost255CharactersAndNeverSplitsOne) {
  EXPECT_EQ(CutShortString(std::string(300, 'a')), std::string(255, 'a'));
  EXPECT_EQ(CutShortString(std::string(255, 'a')), std::string(255, 'a'));
  std::string umlauts;
  for (int i = 0; i < 300; ++i) umlauts += "ä";  // two bytes each
  const std::string cut = CutShortString(umlauts);
  // 255 characters of two bytes each.
  EXPECT_EQ(cut.size(), 510u);
  EXPECT_EQ(cut, umlauts.substr(0, 510));
  const std::string mixed = std::string(254, 'a') + "😀b";  // 256 characters, the 255th is four bytes
  EXPECT_EQ(CutShortString(mixed), std::string(254, 'a') + "😀");
}

}  // namespace
}  // namespace nuvrel
