#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "i18n/text_numbers.h"

namespace nuvrel::i18n {

inline constexpr std::int32_t kEnglishBase = 10000;

// One language of the language bar, in the bar's order.
struct Language {
  std::string_view name;  // English name
  std::string_view code;  // its table file: tables/<code>.txt
  std::int32_t base;      // its text n is entry base + n
  std::int32_t lastText;  // it holds texts 0 to lastText; later ones are English
};

std::span<const Language> Languages();

// Text n of a language (its base), or the English text n when the language
// lacks it or holds it empty; "" when English lacks it too. Never fails.
std::string LangText(std::int32_t base, std::int32_t number);

// The texts of one shipped table by number; empty when no table has this code.
const std::map<std::int32_t, std::string>& TableTexts(std::string_view code);

// Parses a table file: "number<TAB>"text"" per line, "#" comments, blank
// lines ignored; \" and \\ escape a quote and a backslash. Lines that do not
// parse are left out.
std::map<std::int32_t, std::string> ParseTable(std::string_view source);

}  // namespace nuvrel::i18n
