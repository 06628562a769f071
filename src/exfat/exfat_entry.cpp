/*
 * Turns the raw bytes of an exFAT directory entry set into an EntrySet, whether the set is in use
 * or deleted. DecodeEntrySet settles count, types and checksum first and only then reads out the
 * fields, name and times. It does not apply ValidName, so a set that decodes may still carry a
 * name that fails that test.
 */
#include "exfat/exfat_entry.h"

#include <array>
#include <ctime>

#include "base/day_count.h"
#include "base/le_view.h"

namespace nuvrel::exfat {
namespace {

constexpr std::uint8_t kSecondary = 0x40;
constexpr int kFirstYear = 1980;
constexpr int kMinutesPerOffsetStep = 15;
constexpr std::uint8_t kMostTenMs = 199;

// Maps a deleted type onto its in-use form, 0x05 to 0x85, so one comparison serves both.
std::uint8_t typeInUse(std::uint8_t type) { return type | kInUse; }

// The name characters of the set's File Name entries, nameLength of them.
std::u16string nameOf(LeView set, std::size_t nameLength) {
  std::u16string name;
  name.reserve(nameLength);
  for (std::size_t i = 0; i < nameLength; ++i) {
    // The 2 skips the File and Stream Extension entries. Character 15 is the first of the second
    // name entry: entry 3, byte 3 * 32 + 2 = 98.
    const std::size_t entryIndex = 2 + i / entry::kNameCharactersPerEntry;
    const std::size_t at =
        entryIndex * entry::kBytes + entry::kNameCharacters + (i % entry::kNameCharactersPerEntry) * 2;
    name.push_back(static_cast<char16_t>(set.u16(at).value_or(0)));
  }
  return name;
}

// Whether the set's entries after the File entry are of the right types, all
// in use or all deleted as the File entry is: one Stream Extension, the File
// Name entries, then any other secondary entries.
bool typesAgree(LeView set, std::size_t entries, std::size_t nameEntries, bool deleted) {
  for (std::size_t k = 1; k < entries; ++k) {
    const std::uint8_t type = *set.u8(k * entry::kBytes);
    if (((type & kInUse) == 0) != deleted || (type & kSecondary) == 0) return false;
    // A 20-character name has two name entries, so k = 1 must be the stream, k = 2 and 3 names;
    // from k = 4 the 0 lets any secondary type pass.
    const std::uint8_t expected = k == 1 ? kTypeStream : k <= 1 + nameEntries ? kTypeName : 0;
    if (expected != 0 && typeInUse(type) != expected) return false;
  }
  return true;
}

// Days since 1899-12-30 of a civil date.
std::int64_t civilDays(int year, int month, int day) {
  // The proleptic Gregorian count of days from 1970-01-01.
  const int y = year - (month <= 2 ? 1 : 0);
  // Years are counted from March, so a leap day comes last in its year. For 1980-01-01, y is 1979,
  // era 4, yearOfEra 379, dayOfYear 306 and dayOfEra 138732, which gives 3652 days from 1970
  // before the epoch shift.
  const int era = y / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return std::int64_t{era} * 146097 + dayOfEra - 719468 + static_cast<std::int64_t>(kUnixEpochDays);
}

// The month must be 1 to 12, as it indexes the table.
int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::uint16_t EntrySetChecksum(std::span<const std::uint8_t> set) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i == entry::kSetChecksum || i == entry::kSetChecksum + 1) continue;
    // Rotates the sum right by one bit, then adds the byte modulo 65536: a sum of 1 and byte 0x85
    // give 0x8085.
    sum = static_cast<std::uint16_t>(((sum & 1) != 0 ? 0x8000 : 0) + (sum >> 1) + set[i]);
  }
  return sum;
}

std::optional<EntrySet> DecodeEntrySet(std::span<const std::uint8_t> bytes) {
  const LeView head(bytes);
  const std::optional<std::uint8_t> type = head.u8(entry::kType);
  if (!type || typeInUse(*type) != kTypeFile) return std::nullopt;
  const std::size_t entries = std::size_t{*head.u8(entry::kSecondaryCount)} + 1;
  // This bound keeps the field reads below inside the set, and the set inside the restored buffer.
  if (entries < 3 || entries > kMaxSetEntries || !head.has(0, entries * entry::kBytes)) return std::nullopt;
  const LeView set = head.sub(0, entries * entry::kBytes);
  const std::size_t nameLength = *set.u8(entry::kBytes + entry::kNameLength);
  // Rounds up: 15 characters take one name entry, 16 take two. The longest length a byte holds,
  // 255, takes 17, which with the first two entries makes exactly kMaxSetEntries.
  const std::size_t nameEntries = (nameLength + entry::kNameCharactersPerEntry - 1) / entry::kNameCharactersPerEntry;
  const bool deleted = (*type & kInUse) == 0;
  if (nameLength == 0 || entries < 2 + nameEntries || !typesAgree(set, entries, nameEntries, deleted))
    return std::nullopt;
  // A deleted set is checked as it was written: with its in-use bits set.
  std::array<std::uint8_t, kMaxSetBytes> restored{};
  std::copy(set.bytes().begin(), set.bytes().end(), restored.begin());
  // For a set in use this changes nothing, since typesAgree has found every bit set. The source
  // bytes stay untouched, so fileType below still shows the deleted form.
  for (std::size_t k = 0; k < entries; ++k) restored[k * entry::kBytes] |= kInUse;
  const std::uint16_t checksum = *set.u16(entry::kSetChecksum);
  if (EntrySetChecksum(std::span(restored).first(entries * entry::kBytes)) != checksum) return std::nullopt;

  EntrySet s;
  s.deleted = deleted;
  s.entries = entries;
  s.checksum = checksum;
  s.fileType = *type;
  s.attributes = *set.u16(entry::kAttributes);
  const LeView stream = set.sub(entry::kBytes, entry::kBytes);
  s.noFatChain = (*stream.u8(entry::kStreamFlags) & kStreamNoFatChain) != 0;
  s.dataLength = *stream.u64(entry::kDataLength);
  // Clamped because the checksum only shows the bytes are as written, not that the two lengths
  // agree.
  s.validDataLength = std::min(*stream.u64(entry::kValidDataLength), s.dataLength);
  s.firstCluster = *stream.u32(entry::kFirstCluster);
  s.name = nameOf(set, nameLength);
  s.created = ExFatDateTime(*set.u32(entry::kCreated), *set.u8(entry::kCreated10ms), *set.u8(entry::kCreatedUtcOffset));
  s.modified =
      ExFatDateTime(*set.u32(entry::kModified), *set.u8(entry::kModified10ms), *set.u8(entry::kModifiedUtcOffset));
  return s;
}

double ExFatDateTime(std::uint32_t stamp, std::uint8_t tenMs, std::uint8_t utcOffset) {
  const int day = static_cast<int>((stamp >> 16) & 0x1F);
  const int month = static_cast<int>((stamp >> 21) & 0x0F);
  const int year = kFirstYear + static_cast<int>(stamp >> 25);
  // Stored in two-second steps; the 10 ms count supplies the odd second, so 150 adds 1.5 s.
  const int seconds = static_cast<int>(stamp & 0x1F) * 2;
  const int minutes = static_cast<int>((stamp >> 5) & 0x3F);
  const int hours = static_cast<int>((stamp >> 11) & 0x1F);
  // The month is tested before daysInMonth is called with it. An all-zero stamp ends here, its day
  // being 0.
  if (day < 1 || month < 1 || month > 12 || day > daysInMonth(year, month)) return 0;
  if (seconds > 59 || minutes > 59 || hours > 23) return 0;
  // A count out of range is dropped, but the rest of the time is kept.
  const double fraction = tenMs <= kMostTenMs ? tenMs / 100.0 : 0;
  const double localSeconds = (hours * 3600 + minutes * 60 + seconds) + fraction;
  double days = static_cast<double>(civilDays(year, month, day)) + localSeconds / kSecondsPerDay;
  // kInUse serves here as bit 7 of the offset byte, which marks the offset valid. 0x84 is 4 steps,
  // one hour east, so an hour is subtracted; 0xF0 is -16 steps, four hours west, so four are
  // added.
  if ((utcOffset & kInUse) != 0) {
    // A signed seven-bit count of quarter hours east of UTC.
    const int steps = (utcOffset & 0x40) != 0 ? (utcOffset & 0x7F) - 0x80 : utcOffset & 0x7F;
    return days - steps * kMinutesPerOffsetStep * 60 / kSecondsPerDay;
  }
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hours;
  fields.tm_min = minutes;
  fields.tm_sec = seconds;
  // A negative value leaves it to mktime to work out whether daylight saving time applied on that
  // date.
  fields.tm_isdst = -1;
  const std::time_t utc = std::mktime(&fields);
  // When mktime cannot convert the time, the local value is returned unshifted.
  if (utc == static_cast<std::time_t>(-1)) return days;
  // mktime counts whole seconds, so the fraction is added back here.
  days = kUnixEpochDays + (static_cast<double>(utc) + fraction) / kSecondsPerDay;
  return days;
}

bool ValidName(std::u16string_view name) {
  if (name.empty()) return false;
  for (const char16_t c : name)
    if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
  return true;
}

}  // namespace nuvrel::exfat
