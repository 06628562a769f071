#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "i18n/text_numbers.h"

namespace nuvrel {

// The texts of a found file's row, as the window's list and the command
// line show them.

// The status column's word for a status (texts 43 to 50): Error,
// Compressed, Encrypted, Overwritten, then Bad, Middle, Good up to 33, 66
// and 99, and Very Good at 100; "" for any other value.
std::string StatusText(std::int32_t languageBase, std::int8_t status);

// The number of that word's text, none for a status no word stands for.
std::optional<i18n::TextNo> StatusTextNo(std::int8_t status);

// The date columns' form of days since 1899-12-30, "yyyy-mm-dd hh:nn"; 0
// (no date) shows as "1899-12-30 00:00".
std::string DateColumnText(double days);

}  // namespace nuvrel
