#pragma once

#include <span>
#include <string_view>

namespace nuvrel::i18n {

// A table file as it was built into the program.
struct EmbeddedTable {
  std::string_view code;
  std::string_view source;
};

std::span<const EmbeddedTable> EmbeddedTables();
// The project's own texts (own/<code>.txt), in the same form.
std::span<const EmbeddedTable> EmbeddedOwnTables();

}  // namespace nuvrel::i18n
