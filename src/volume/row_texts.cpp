/*
 * Turns the raw status and date values of a found file into column texts. StatusTextNo() picks a
 * text number and StatusText() looks it up in the given language, while DateColumnText() does its
 * own calendar arithmetic and depends on no language or time zone.
 */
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
// A minute has 60000 milliseconds.
constexpr double kHalfMillisecondInMinutes = 0.5 / 60000.0;

}  // namespace

std::optional<i18n::TextNo> StatusTextNo(std::int8_t status) {
  if (status == kStatusError) return i18n::kTextStatusError;
  if (status == kStatusCompressed) return i18n::kTextStatusCompressed;
  if (status == kStatusEncrypted) return i18n::kTextStatusEncrypted;
  if (status == kStatusOverwritten) return i18n::kTextStatusOverwritten;
  if (status >= 1 && status <= 33) return i18n::kTextStatusBad;
  if (status >= 34 && status <= 66) return i18n::kTextStatusMiddle;
  if (status >= 67 && status <= 99) return i18n::kTextStatusGood;
  if (status == kStatusIntact) return i18n::kTextStatusVeryGood;
  // Reached by a 0 or negative value that is none of the named states; StatusText() makes "" of
  // it.
  return std::nullopt;
}

std::string StatusText(std::int32_t languageBase, std::int8_t status) {
  const std::optional<i18n::TextNo> number = StatusTextNo(status);
  return number ? i18n::LangText(languageBase, *number) : std::string();
}

// Example: 1.5 days are 2160 minutes, so day 1 and minute 720, shown as "1899-12-31 12:00".
std::string DateColumnText(double days) {
  // Whole minutes since 1899-12-30 00:00 (day 0), cut as a clock shows them;
  // half a millisecond keeps a stored 11:00:00 from reading as 10:59.
  const auto minutes = static_cast<std::int64_t>(std::floor(days * kMinutesPerDay + kHalfMillisecondInMinutes));
  // Integer division cuts towards zero, so negative minutes are shifted first to round down. For
  // -0.25 days, -360 minutes give day -1 and minute 1080, which is 18:00 on 1899-12-29.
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
