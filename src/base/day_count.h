#pragma once

namespace nuvrel {

// Found files keep their times as days since 1899-12-30, the fraction being
// the time of day: the count the list's date columns and filters use.
inline constexpr double kUnixEpochDays = 25569;  // 1970-01-01
inline constexpr double kSecondsPerDay = 86400;

}  // namespace nuvrel
