/*
 * Checks the texts of the user interface in every language: the numbered tables, the program's own
 * additional tables, the parser that reads a table and the filling in of values. A language is
 * named by its base number, and a text is looked up by base and number, falling back to English
 * where the language has none. The tests on whole tables hold each translation against the English
 * one, so an error in a translated line shows up here with its language and number.
 */
#include "i18n/lang_text.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "i18n/embedded_tables.h"
#include "i18n/own_text.h"

namespace nuvrel::i18n {
namespace {

// One language as the tables must have it: lastText is the highest text number, and hint is text
// 0.
struct Expected {
  const char* name;
  std::int32_t base;
  std::int32_t lastText;
  const char* hint;
};

// The language bar, top to bottom.
const Expected kExpected[] = {
    {"English", 10000, 115, "English"},
    {"German", 30000, 90, "Deutsch"},
    {"French", 25000, 87, "Français"},
    {"Italian", 60000, 87, "Italiano"},
    {"Spanish", 35000, 90, "Español"},
    {"Greek", 47000, 90, "Greek"},
    {"Finnish", 23000, 113, "Suomi"},
    {"Swedish", 33000, 87, "Svenska"},
    {"Danish", 27000, 87, "Dansk"},
    {"Dutch", 63000, 87, "Dutch"},
    {"Russian", 20000, 115, "Русский"},
    {"Ukrainian", 37000, 87, "Українська Мова"},
    {"Serbian", 57000, 87, "Serbian"},
    {"Bulgarian", 50000, 87, "Български"},
    {"Czech", 0, 113, "Čeština"},
    {"Slovak", 1500, 115, "Slovenčina"},
    {"Hungarian", 3000, 115, "Hungarian"},
    {"Romanian", 15000, 87, "Românã"},
    {"Polish", 43000, 87, "Polish"},
    {"Chinese (Simplified)", 45000, 87, "Chinese (Simplified)"},
    {"Chinese (Traditional)", 55000, 87, "Chinese (Traditional)"},
    {"Japanese", 40000, 90, "Japanese"},
    {"Afrikaans", 17000, 87, "Afrikaans"},
    {"Portuguese", 13000, 87, "Português"},
    {"Turkish", 7000, 90, "Turkish"},
    {"Hebrew", 5000, 87, "עברית"},
    {"Arabic", 53000, 87, "العربية"},
};

bool startsWithBlank(const std::string& s) { return !s.empty() && s.front() == ' '; }
bool endsWithBlank(const std::string& s) { return !s.empty() && s.back() == ' '; }

TEST(LanguageTables, EveryLanguageHoldsItsRangeHintAndBlanks) {
  const auto languages = Languages();
  // The loop below pairs the two lists by position, so they must have the same length and order.
  ASSERT_EQ(languages.size(), std::size(kExpected));
  const auto& english = TableTexts("en");
  for (std::size_t i = 0; i < languages.size(); ++i) {
    const Language& language = languages[i];
    const Expected& expected = kExpected[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(language.name, expected.name);
    EXPECT_EQ(language.base, expected.base);
    EXPECT_EQ(language.lastText, expected.lastText);

    const auto& texts = TableTexts(language.code);
    // The size, the first number and the last number together rule out gaps: German has 91 texts
    // running from 0 to 90, so none between can be lacking.
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(expected.lastText + 1));
    EXPECT_EQ(texts.begin()->first, 0);
    EXPECT_EQ(texts.rbegin()->first, expected.lastText);
    EXPECT_EQ(texts.at(0), expected.hint);
    EXPECT_EQ(LangText(language.base, 0), expected.hint);

    // In these two tables the title text 5 is a single blank, where English has " -  Main". It
    // ends with a blank and the English one does not, so the comparison below would fail on it.
    const bool blankTitle = language.code == "da" || language.code == "el";
    for (const auto& [number, text] : texts) {
      SCOPED_TRACE(number);
      EXPECT_FALSE(text.empty());
      if (blankTitle && number == 5) {
        EXPECT_EQ(text, " ");
        continue;
      }
      // Blanks at the ends are part of a text, as in "Total file size: ", where a value can follow
      // directly. A translation that drops or adds one would run words together or space them
      // wrongly.
      EXPECT_EQ(startsWithBlank(text), startsWithBlank(english.at(number)));
      EXPECT_EQ(endsWithBlank(text), endsWithBlank(english.at(number)));
    }
  }
}

TEST(LangText, FallsBackToEnglishAboveALanguagesRange) {
  constexpr std::int32_t kGerman = 30000;
  // Base 0 is a real language, so zero cannot serve as a mark for "no language chosen".
  constexpr std::int32_t kCzech = 0;
  constexpr std::int32_t kDanish = 27000;
  constexpr std::int32_t kGreek = 47000;
  EXPECT_EQ(LangText(kEnglishBase, 12), "Start Scan");
  EXPECT_EQ(LangText(kEnglishBase, 5), " -  Main");
  EXPECT_EQ(LangText(kEnglishBase, 115), "Hide temporary files");
  // German ends at 90, so that number is still its own, while 91 is read from English.
  EXPECT_NE(LangText(kGerman, 90), TableTexts("en").at(90));
  EXPECT_EQ(LangText(kGerman, 91), "Total file size: ");
  EXPECT_EQ(LangText(kGerman, 115), "Hide temporary files");
  EXPECT_EQ(LangText(kCzech, 0), "Čeština");
  EXPECT_EQ(LangText(kCzech, 113), TableTexts("cs").at(113));
  EXPECT_EQ(LangText(kCzech, 114), "Hide overwritten files");
  EXPECT_EQ(LangText(kCzech, 115), "Hide temporary files");
  // A blank is a text like any other and does not bring in the English title.
  EXPECT_EQ(LangText(kDanish, 5), " ");
  EXPECT_EQ(LangText(kGreek, 5), " ");
  // 116 lies above the English range too, so there is nothing to fall back on, whether or not the
  // base is known.
  for (std::int32_t base : {kEnglishBase, kGerman, kCzech, 1500, 99999}) EXPECT_EQ(LangText(base, 116), "") << base;
  // A stored base that is none of the languages reads English where it finds nothing.
  EXPECT_EQ(LangText(123456, 12), "Start Scan");
  EXPECT_EQ(LangText(-10000, 12), "Start Scan");
  EXPECT_EQ(LangText(kEnglishBase, -1), "");
}

TEST(ParseTable, KeepsBlanksAndEscapesAndSkipsBadLines) {
  const auto texts = ParseTable(
      "# comment\n"
      "\n"
      "0\t\"Name\"\n"
      "1\t\" lead and trail \"\r\n"
      "2\t\"a \\\"quoted\\\" word and a \\\\ backslash\"\n"
      "3\tno quotes\n"
      "x4\t\"bad number\"\n"
      "5\t\"stray \" quote\"\n"
      "6 \"no tab\"\n"
      "7\t\"\"\n");
  EXPECT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts.at(0), "Name");
  EXPECT_EQ(texts.at(1), " lead and trail ");
  EXPECT_EQ(texts.at(2), "a \"quoted\" word and a \\ backslash");
  EXPECT_EQ(texts.at(7), "");
}

// The values a text takes: the digits of its "%1" to "%9".
std::set<char> placeholders(const std::string& text) {
  // A set forgets order and repetition, so "%2 before %1" and "%1 of %2" compare equal: a
  // translation may reorder the values but not lose or add one.
  std::set<char> digits;
  // Stopping one short of the end keeps a trailing "%" from being read with a character past it.
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') digits.insert(text[i + 1]);
  return digits;
}

TEST(FillText, PutsTheValuesInTheirPlaces) {
  struct Case {
    const char* text;
    std::initializer_list<std::string_view> values;
    const char* filled;
  };
  // A placeholder is a percent sign and one digit from 1 to 9, so "%10" is "%1" followed by a 0.
  // Everything else with a percent sign stays as written, a doubled one included.
  const Case cases[] = {
      {"%1 of %2", {"a", "b"}, "a of b"},
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"%1%1", {"x"}, "xx"},
      {"%1 and %3", {"a", "b"}, "a and %3"},  // a value that is missing leaves its placeholder
      {"%1", {}, "%1"},
      {"100%% and 50%", {"a"}, "100%% and 50%"},
      {"%0 %a %", {"a"}, "%0 %a %"},
      {"%10", {"a"}, "a0"},
      {"%1 %2", {"%2", "b"}, "%2 b"},  // a value is not read again
      {"", {"a"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FillText(c.text, c.values), c.filled) << c.text;
}

TEST(OwnText, ALanguageShowsItsOwnTextOrElseTheEnglishOne) {
  const auto& english = OwnTableTexts("en");
  ASSERT_FALSE(english.empty());
  for (const Language& language : Languages()) {
    const auto& own = OwnTableTexts(language.code);
    for (const auto& [number, text] : english) {
      auto it = own.find(number);
      // An empty translation counts as none, so an unfinished line shows the English text.
      const bool has = it != own.end() && !it->second.empty();
      EXPECT_EQ(OwnText(language.base, number), has ? it->second : text) << language.code << " " << number;
    }
  }
  // A stored base that is no language's reads English; a number English lacks is "" everywhere.
  EXPECT_EQ(OwnText(123456, kOwnAddDiskImage), "Add disk image...");
  EXPECT_EQ(OwnText(kEnglishBase, kOwnAddDiskImage), "Add disk image...");
  // The own tables number their texts from 1, which leaves 0 without a text in any language.
  for (const Language& language : Languages()) EXPECT_EQ(OwnText(language.base, 0), "") << language.code;
  EXPECT_EQ(OwnText(kEnglishBase, kOwnCleanReadOnly, {"C:", "/mnt/c"}),
            " C: is mounted read-only on /mnt/c; mount it for writing and start again. Nothing was written.");
}

// What a translator writes is checked here: every line of every own table is
// read, holds a number English has, and takes the same values as English.
TEST(OwnTables, EveryLineIsReadAndTakesTheEnglishValues) {
  std::set<std::string_view> codes;
  for (const Language& language : Languages()) codes.insert(language.code);
  std::set<std::string_view> tables;
  const auto& english = OwnTableTexts("en");
  for (const EmbeddedTable& table : EmbeddedOwnTables()) {
    SCOPED_TRACE(table.code);
    tables.insert(table.code);
    // Counts the lines that ought to give a text, apart from the parser, so that a line it
    // silently skips shows up as a difference.
    std::size_t entryLines = 0;
    for (std::size_t start = 0; start < table.source.size();) {
      // For a last line without a newline find gives npos, and min turns that into the end of the
      // source.
      const std::size_t end = std::min(table.source.find('\n', start), table.source.size());
      const std::string_view line = table.source.substr(start, end - start);
      if (line.find_first_not_of(" \t\r") != std::string_view::npos && !line.starts_with('#')) ++entryLines;
      start = end + 1;
    }
    const auto& texts = OwnTableTexts(table.code);
    EXPECT_EQ(texts.size(), entryLines);  // a line that does not parse, or a number given twice, is lost
    for (const auto& [number, text] : texts) {
      SCOPED_TRACE(number);
      EXPECT_FALSE(text.empty());
      EXPECT_TRUE(number >= 1 && number <= 299);
      ASSERT_TRUE(english.contains(number)) << "a number English lacks";
      EXPECT_EQ(placeholders(text), placeholders(english.at(number))) << text;
      EXPECT_EQ(startsWithBlank(text), startsWithBlank(english.at(number))) << text;
    }
  }
  // Both ways: a language without an own table fails, and so does a table whose code belongs to no
  // language.
  EXPECT_EQ(tables, codes);
  // English numbers its values from %1 on, without a gap.
  for (const auto& [number, text] : english) {
    // The highest digit must equal the number of digits: {1, 2} passes, while {1, 3} has two
    // digits but a highest of 3. A gap would leave one of the passed values unused.
    const std::set<char> digits = placeholders(text);
    EXPECT_TRUE(digits.empty() || static_cast<std::size_t>(*digits.rbegin() - '0') == digits.size()) << number;
  }
}

}  // namespace
}  // namespace nuvrel::i18n
