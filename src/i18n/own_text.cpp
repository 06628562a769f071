/*
 * Looks up the project's own texts, in the asked language first and then in English, and fills
 * values into their placeholders. The tables are parsed once, on the first lookup.
 */
#include "i18n/own_text.h"

#include "i18n/embedded_tables.h"
#include "i18n/lang_text.h"

namespace nuvrel::i18n {
namespace {

std::string_view codeOfBase(std::int32_t base) {
  for (const Language& language : Languages())
    if (language.base == base) return language.code;
  return "en";
}

}  // namespace

const std::map<std::int32_t, std::string>& OwnTableTexts(std::string_view code) {
  static const ParsedTables parsed = ParseTables(EmbeddedOwnTables());
  return TextsOf(parsed, code);
}

std::string OwnText(std::int32_t base, std::int32_t number) {
  // A base that matches no language also gives "en"; the second try then merely repeats the first.
  for (const std::string_view code : {codeOfBase(base), std::string_view("en")}) {
    const auto& texts = OwnTableTexts(code);
    auto it = texts.find(number);
    if (it != texts.end() && !it->second.empty()) return it->second;
  }
  return {};
}

std::string FillText(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const auto index = static_cast<std::size_t>(next - '1');
    // Inserted values are not scanned again, so a path holding "%1" stays intact. With one value,
    // "%2" is copied unchanged and "%10" becomes that value followed by 0.
    if (text[i] == '%' && next >= '1' && next <= '9' && index < values.size()) {
      out += *(values.begin() + index);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string OwnText(std::int32_t base, std::int32_t number, std::initializer_list<std::string_view> values) {
  return FillText(OwnText(base, number), values);
}

}  // namespace nuvrel::i18n
