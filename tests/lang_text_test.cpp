#include "i18n/lang_text.h"

#include <gtest/gtest.h>

#include <map>

namespace nuvrel::i18n {
namespace {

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
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(expected.lastText + 1));
    EXPECT_EQ(texts.begin()->first, 0);
    EXPECT_EQ(texts.rbegin()->first, expected.lastText);
    EXPECT_EQ(texts.at(0), expected.hint);
    EXPECT_EQ(LangText(language.base, 0), expected.hint);

    const bool blankTitle = language.code == "da" || language.code == "el";
    for (const auto& [number, text] : texts) {
      SCOPED_TRACE(number);
      EXPECT_FALSE(text.empty());
      if (blankTitle && number == 5) {
        EXPECT_EQ(text, " ");
        continue;
      }
      EXPECT_EQ(startsWithBlank(text), startsWithBlank(english.at(number)));
      EXPECT_EQ(endsWithBlank(text), endsWithBlank(english.at(number)));
    }
  }
}

TEST(LangText, FallsBackToEnglishAboveALanguagesRange) {
  constexpr std::int32_t kGerman = 30000;
  constexpr std::int32_t kCzech = 0;
  constexpr std::int32_t kDanish = 27000;
  constexpr std::int32_t kGreek = 47000;
  EXPECT_EQ(LangText(kEnglishBase, 12), "Start Scan");
  EXPECT_EQ(LangText(kEnglishBase, 5), " -  Main");
  EXPECT_EQ(LangText(kEnglishBase, 115), "Hide temporary files");
  EXPECT_NE(LangText(kGerman, 90), TableTexts("en").at(90));
  EXPECT_EQ(LangText(kGerman, 91), "Total file size: ");
  EXPECT_EQ(LangText(kGerman, 115), "Hide temporary files");
  EXPECT_EQ(LangText(kCzech, 0), "Čeština");
  EXPECT_EQ(LangText(kCzech, 113), TableTexts("cs").at(113));
  EXPECT_EQ(LangText(kCzech, 114), "Hide overwritten files");
  EXPECT_EQ(LangText(kCzech, 115), "Hide temporary files");
  EXPECT_EQ(LangText(kDanish, 5), " ");
  EXPECT_EQ(LangText(kGreek, 5), " ");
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

}  // namespace
}  // namespace nuvrel::i18n
