#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nuvrel::i18n {

// A table file as it was built into the program.
struct EmbeddedTable {
  std::string_view code;
  std::string_view source;
};

std::span<const EmbeddedTable> EmbeddedTables();
// The project's own texts (own/<code>.txt), in the same form.
std::span<const EmbeddedTable> EmbeddedOwnTables();

// A set of tables read once: each table's texts by number, by its code.
using ParsedTables = std::unordered_map<std::string_view, std::map<std::int32_t, std::string>>;
ParsedTables ParseTables(std::span<const EmbeddedTable> tables);
// The texts of the table with this code; empty when the set has none.
const std::map<std::int32_t, std::string>& TextsOf(const ParsedTables& tables, std::string_view code);

}  // namespace nuvrel::i18n
