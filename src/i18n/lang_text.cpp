/*
 * Answers text lookups by language base and number from the tables built into the program. The
 * first lookup parses them and merges them into one map keyed by base plus number; later lookups
 * only read it. An entry that is missing or empty is looked up again at the English base. The
 * parsing functions also serve own_text.cpp, which keeps a parsed set of its own.
 */
#include "i18n/lang_text.h"

#include <array>
#include <charconv>
#include <unordered_map>

#include "i18n/embedded_tables.h"

namespace nuvrel::i18n {
namespace {

// The bases share one number space and must stay within 0 to 65535, the range LangText looks in. A
// table's numbers must stay below the gap to the next base: Czech text 1500 would land on entry
// 1500, which is Slovak text 0.
constexpr std::array<Language, 27> kLanguages{{
    {"English", "en", 10000, 115},
    {"German", "de", 30000, 90},
    {"French", "fr", 25000, 87},
    {"Italian", "it", 60000, 87},
    {"Spanish", "es", 35000, 90},
    {"Greek", "el", 47000, 90},
    {"Finnish", "fi", 23000, 113},
    {"Swedish", "sv", 33000, 87},
    {"Danish", "da", 27000, 87},
    {"Dutch", "nl", 63000, 87},
    {"Russian", "ru", 20000, 115},
    {"Ukrainian", "uk", 37000, 87},
    {"Serbian", "sr", 57000, 87},
    {"Bulgarian", "bg", 50000, 87},
    {"Czech", "cs", 0, 113},
    {"Slovak", "sk", 1500, 115},
    {"Hungarian", "hu", 3000, 115},
    {"Romanian", "ro", 15000, 87},
    {"Polish", "pl", 43000, 87},
    {"Chinese (Simplified)", "zh-Hans", 45000, 87},
    {"Chinese (Traditional)", "zh-Hant", 55000, 87},
    {"Japanese", "ja", 40000, 90},
    {"Afrikaans", "af", 17000, 87},
    {"Portuguese", "pt", 13000, 87},
    {"Turkish", "tr", 7000, 90},
    {"Hebrew", "he", 5000, 87},
    {"Arabic", "ar", 53000, 87},
}};

std::string_view trimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

// The quoted text of a line, or false when it is not well formed.
bool unquote(std::string_view quoted, std::string& text) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  quoted = quoted.substr(1, quoted.size() - 2);
  text.clear();
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\\') {
      // A backslash just before the closing quote has nothing to escape, so the text is refused.
      if (i + 1 == quoted.size() || (quoted[i + 1] != '"' && quoted[i + 1] != '\\')) return false;
      c = quoted[++i];
    } else if (c == '"') {
      return false;
    }
    text += c;
  }
  return true;
}

// The text table: entry number → text, for every shipped language.
const std::unordered_map<std::int32_t, std::string>& entries() {
  static const auto table = [] {
    std::unordered_map<std::int32_t, std::string> all;
    for (const Language& language : kLanguages)
      for (const auto& [number, text] : TableTexts(language.code)) all[language.base + number] = text;
    return all;
  }();
  return table;
}

}  // namespace

std::span<const Language> Languages() { return kLanguages; }

std::map<std::int32_t, std::string> ParseTable(std::string_view source) {
  std::map<std::int32_t, std::string> texts;
  while (!source.empty()) {
    const std::size_t end = source.find('\n');
    std::string_view line = trimLineEnd(source.substr(0, end));
    source = end == std::string_view::npos ? std::string_view{} : source.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::int32_t number = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + tab, number);
    std::string text;
    // The number must reach right up to the tab: "12x" drops the line, as does a number too large
    // for 32 bits.
    if (ec != std::errc{} || ptr != line.data() + tab || number < 0 || !unquote(line.substr(tab + 1), text)) continue;
    // A number given twice keeps its last text.
    texts[number] = std::move(text);
  }
  return texts;
}

ParsedTables ParseTables(std::span<const EmbeddedTable> tables) {
  ParsedTables byCode;
  // The keys are views of the tables' codes, whose characters must outlive the result.
  for (const EmbeddedTable& table : tables) byCode[table.code] = ParseTable(table.source);
  return byCode;
}

const std::map<std::int32_t, std::string>& TextsOf(const ParsedTables& tables, std::string_view code) {
  // Static, so that the reference returned for an unknown code stays valid.
  static const std::map<std::int32_t, std::string> none;
  auto it = tables.find(code);
  return it == tables.end() ? none : it->second;
}

const std::map<std::int32_t, std::string>& TableTexts(std::string_view code) {
  static const ParsedTables parsed = ParseTables(EmbeddedTables());
  return TextsOf(parsed, code);
}

std::string LangText(std::int32_t base, std::int32_t number) {
  const auto& table = entries();
  // A stored base can be anything; entries outside the table's range are absent.
  const std::int64_t entry = std::int64_t{base} + number;
  // The sum is made in 64 bits so that an extreme base cannot overflow; after this test the cast
  // is exact. Base 30000 with number 5 reads entry 30005 and, without a text there, 10005.
  if (entry >= 0 && entry <= 65535) {
    auto it = table.find(static_cast<std::int32_t>(entry));
    if (it != table.end() && !it->second.empty()) return it->second;
  }
  const std::int64_t english = std::int64_t{kEnglishBase} + number;
  if (english >= 0 && english <= 65535) {
    auto it = table.find(static_cast<std::int32_t>(english));
    if (it != table.end()) return it->second;
  }
  return {};
}

}  // namespace nuvrel::i18n
