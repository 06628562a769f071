/*
 * Gives the format recognisers their shared ways to end a file and their time arithmetic. EndsAt
 * serves a recogniser that worked out an end, CutAtBound one that could not. ParseExifTime checks
 * layout and ranges, reads the numbers through Digits and passes them to SecondsSince1970, which
 * checks nothing itself.
 */
#include <cstdint>
#include <optional>
#include <string_view>

#include "carve/formats.h"

namespace nuvrel::carve {

Recognised EndsAt(const char* extension, std::int64_t end, bool validated, Reader& reader) {
  Recognised found;
  found.extension = extension;
  if (reader.reaches(end)) {
    found.length = end;
    found.endFound = true;
    found.validated = validated;
  } else {
    // The source stops before the structure does: endFound and validated keep their defaults, and
    // an unknown source end gives length 0.
    found.length = reader.knownEnd().value_or(0);
  }
  return found;
}

Recognised CutAtBound(const char* extension, std::int64_t bound, Reader& reader) {
  Recognised found;
  found.extension = extension;
  found.length = reader.cutAt(bound);
  return found;
}

std::int64_t SecondsSince1970(int year, int month, int day, int hour, int minute, int second) {
  // Days from the civil calendar, counting years from March so that the
  // leap day falls at the end of the counted year.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era is 400 years of 146097 days. 1970-01-01 falls in counted year 1969: era 4, year 369,
  // day 306, so dayOfEra is 135080 and 584388 + 135080 - 719468 gives 0.
  const std::int64_t days = std::int64_t{era} * 146097 + dayOfEra - 719468;
  return days * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

namespace {

std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> ParseExifTime(std::string_view text) {
  if (text.size() < 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto year = Digits(text, 0, 4);
  const auto month = Digits(text, 5, 2);
  const auto day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2);
  const auto minute = Digits(text, 14, 2);
  const auto second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // A blank time of zeros fails on its year. Second 60 counts into the next minute, and a day past
  // the end of a short month runs on into the next month.
  if (*year < 1900 || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }
  return SecondsSince1970(*year, *month, *day, *hour, *minute, *second);
}

}  // namespace nuvrel::carve
