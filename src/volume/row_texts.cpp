#include "volume/row_texts.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "i18n/lang_text.h"
#include "volume/catalogue.h"

namespace nuvrel {
namespace {

constexpr std::int64_t kMinutesPerDay = std::int64_t{24} * 60;
constexpr double kHalfMillisecondInMinutes = 0.5 / 60000.0;

}  // namespace

std::string StatusText(std::int32_t languageBase, std::int8_t status) {
  i18n::TextNo number = i18n::kTextStatusVeryGood;
  if (status == kStatusError)
    number = i18n::kTextStatusError;
  else if (status == kStatusCompressed)
    number = i18n::kTextStatusCompressed;
  else if (status == kStatusEncrypted)
    number = i18n::kTextStatusEncrypted;
  else if (status == kStatusOverwritten)
    number = i18n::kTextStatusOverwritten;
  else if (status >= 1 && status <= 33)
    number = i18n::kTextStatusBad;
  else if (status >= 34 && status <= 66)
    number = i18n::kTextStatusMiddle;
  else if (status >= 67 && status <= 99)
    number = i18n::kTextStatusGood;
  else if (status != kStatusIntact)
    return {};
  return i18n::LangText(languageBase, number);
}

std::string DateColumnText(double days) {
  // Whole minutes since 1899-12-30 00:00 (day 0), cut as a clock shows them;
  // half a millisecond keeps a stored 11:00:00 from reading as 10:59.
  const auto minutes = static_cast<std::int64_t>(std::floor(days * kMinutesPerDay + kHalfMillisecondInMinutes));
  const std::int64_t day = minutes >= 0 ? minutes / kMinutesPerDay : (minutes - kMinutesPerDay + 1) / kMinutesPerDay;
  const std::int64_t minuteOfDay = minutes - day * kMinutesPerDay;
  const std::chrono::sys_days date = std::chrono::sys_days(std::chrono::year{1899} / 12 / 30) + std::chrono::days(day);
  const std::chrono::year_month_day ymd(date);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02u %02lld:%02lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(minuteOfDay / 60), static_cast<long long>(minuteOfDay % 60));
  return text.data();
}

}  // namespace nuvrel
