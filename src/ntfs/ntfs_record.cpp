/*
 * Reads the on-disk structures of an NTFS file record from bytes already in memory. Once
 * ApplyFixups has restored the stride ends, the attribute searches share one bounded walk over the
 * record and return Attribute views, whose accessors decode the header on each call. For a
 * non-resident attribute, FindRun goes through the run list with DecodeRunEntry to turn a VCN into
 * a place on the volume. The views own no bytes, so the record's buffer must outlive them and stay
 * unchanged while they are used.
 */
#include "ntfs/ntfs_record.h"

#include <algorithm>
#include <limits>

#include "base/day_count.h"
#include "base/le_view.h"
#include "base/text.h"

namespace nuvrel::ntfs {
namespace {

constexpr std::size_t kStride = 512;
constexpr std::uint32_t kMinAttributeBytes = 0x18;  // the resident attribute header
constexpr std::uint32_t kAttributeAlignment = 8;
constexpr std::uint16_t kEndMarker = 0xFFFF;
constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000;

// Visits the attributes in record order, with their type, until visit says
// stop. A length shorter than an attribute header, not a multiple of 8, or
// past the record ends the walk: real attributes never are, and hostile ones
// would make every search crawl.
template <typename Visit>
void walkAttributes(std::span<const std::uint8_t> record, Visit visit) {
  const LeView v(record);
  std::size_t position = v.u16(disk::record::kFirstAttribute).value_or(0);
  while (true) {
    const auto attrType = v.u32(position + disk::attr::kType);
    const auto length = v.u32(position + disk::attr::kLength);
    // Only the low 16 bits are compared, so 0xFFFFFFFF and 0x0000FFFF both end the walk.
    if (!attrType || (*attrType & 0xFFFF) == kEndMarker) return;
    if (!length || *length < kMinAttributeBytes || *length % kAttributeAlignment != 0 || !v.has(position, *length))
      return;
    if (visit(static_cast<std::uint16_t>(*attrType & 0xFFFF), record.subspan(position, *length))) return;
    // The length was checked to be at least 0x18, so the position moves forward each time and the
    // walk must end.
    position += *length;
  }
}

}  // namespace

void ApplyFixups(std::span<std::uint8_t> record) {
  const LeView v(record);
  const auto usaOffset = v.u16(disk::record::kUsaOffset);
  const auto usaCount = v.u16(disk::record::kUsaCount);
  if (!usaOffset || !usaCount || *usaCount < 2) return;
  // Entry 0 of the array is the check value, so entry i belongs to stride i - 1. With a count of
  // 3, entry 1 goes to bytes 510 and 511, and entry 2 to bytes 1022 and 1023.
  for (std::size_t i = 1; i < *usaCount; ++i) {
    const std::size_t target = (i - 1) * kStride + kStride - 2;
    const std::size_t saved = *usaOffset + 2 * i;
    // Only strides inside the record are repaired, from saved bytes inside it.
    if (target + 2 > record.size() || !v.has(saved, 2)) break;
    record[target] = record[saved];
    record[target + 1] = record[saved + 1];
  }
}

std::uint16_t Attribute::type() const {
  return static_cast<std::uint16_t>(LeView(m_bytes).u32(disk::attr::kType).value_or(kEndMarker));
}
bool Attribute::nonResident() const { return LeView(m_bytes).u8(disk::attr::kNonResident).value_or(0) != 0; }
std::uint16_t Attribute::flags() const { return LeView(m_bytes).u16(disk::attr::kFlags).value_or(0); }

std::span<const std::uint8_t> Attribute::value() const {
  const LeView v(m_bytes);
  const std::size_t length = v.u32(disk::attr::kValueLength).value_or(0);
  const std::size_t offset = v.u16(disk::attr::kValueOffset).value_or(0);
  return LeView(m_bytes).sub(offset, length).bytes();
}

std::int64_t Attribute::firstVcn() const { return LeView(m_bytes).i64(disk::attr::kFirstVcn).value_or(0); }
// A missing field gives -1, so that with a first VCN of 0 the range is empty.
std::int64_t Attribute::lastVcn() const { return LeView(m_bytes).i64(disk::attr::kLastVcn).value_or(-1); }

std::int32_t Attribute::allocatedSize() const {
  if (!nonResident()) return static_cast<std::int32_t>(value().size());
  return static_cast<std::int32_t>(LeView(m_bytes).u64(disk::attr::kAllocatedSize).value_or(0) & 0xFFFFFFFF);
}

std::int64_t Attribute::dataSize() const {
  // This is the length the header states, which can be larger than the span value() returns after
  // cutting.
  if (!nonResident()) return static_cast<std::int64_t>(LeView(m_bytes).u32(disk::attr::kValueLength).value_or(0));
  return LeView(m_bytes).i64(disk::attr::kDataSize).value_or(0);
}

std::int64_t Attribute::initializedSize() const {
  if (!nonResident()) return dataSize();
  return LeView(m_bytes).i64(disk::attr::kInitializedSize).value_or(0);
}

std::optional<Attribute> FindAttribute(std::span<const std::uint8_t> record, std::uint16_t type, int skip) {
  std::optional<Attribute> found;
  walkAttributes(record, [&](std::uint16_t attrType, std::span<const std::uint8_t> attribute) {
    // The skip is used up before the type is looked at. With types 0x10, 0x30, 0x30, all unnamed,
    // a search for 0x30 finds the first one at skip 0 and again at skip 1, and the second one at
    // skip 2.
    if (skip > 0) {
      --skip;
      return false;
    }
    if (attrType != type || LeView(attribute).u8(disk::attr::kNameLength).value_or(1) != 0) return false;
    found = Attribute(attribute);
    return true;
  });
  return found;
}

std::vector<NamedAttribute> NamedAttributes(std::span<const std::uint8_t> record, std::uint16_t type) {
  std::vector<NamedAttribute> named;
  walkAttributes(record, [&](std::uint16_t attrType, std::span<const std::uint8_t> attribute) {
    const LeView header(attribute);
    const std::uint8_t characters = header.u8(disk::attr::kNameLength).value_or(0);
    const std::size_t nameOffset = header.u16(disk::attr::kNameOffset).value_or(0);
    // The whole name is checked here, which is why the reads below can be dereferenced untested.
    // An attribute whose name runs past its end is left out.
    if (attrType == type && characters > 0 && header.has(nameOffset, std::size_t{characters} * 2)) {
      std::u16string name;
      for (std::size_t i = 0; i < characters; ++i) name += static_cast<char16_t>(*header.u16(nameOffset + 2 * i));
      named.push_back({WideToAnsi(name), Attribute(attribute)});
    }
    return false;
  });
  return named;
}

std::optional<Attribute> FindNamedAttribute(std::span<const std::uint8_t> record, std::uint16_t type,
                                            const std::string& name) {
  // Names are compared after conversion by WideToAnsi, so the caller must pass one in that form;
  // of two equal names the first in the record wins.
  for (NamedAttribute& found : NamedAttributes(record, type))
    if (found.name == name) return found.attribute;
  return std::nullopt;
}

std::optional<RunEntry> DecodeRunEntry(std::span<const std::uint8_t> bytes) {
  // The low half of the header byte counts the length bytes, the high half the offset bytes. The
  // bytes 21 08 00 FF give size 4, length 8 and the offset 0xFF00, which sign-extends to -256.
  if (bytes.empty() || bytes[0] == 0) return std::nullopt;
  const unsigned lengthBytes = bytes[0] & 0x0F;
  const unsigned offsetBytes = bytes[0] >> 4;
  if (lengthBytes > 8 || offsetBytes > 8 || bytes.size() < 1u + lengthBytes + offsetBytes) return std::nullopt;
  RunEntry entry{1u + lengthBytes + offsetBytes, 0, 0};
  for (unsigned i = lengthBytes; i-- > 0;) entry.length = (entry.length << 8) | bytes[1 + i];
  std::uint64_t offset = 0;
  // Stored lowest byte first, so it is put together from the last byte down. A full eight bytes
  // already carry their sign, and extending them would shift by 64, which is undefined.
  for (unsigned i = offsetBytes; i-- > 0;) offset = (offset << 8) | bytes[1 + lengthBytes + i];
  // Sign-extended from the top bit of its last byte.
  if (offsetBytes > 0 && offsetBytes < 8 && (offset >> (8 * offsetBytes - 1)) != 0)
    offset |= ~std::uint64_t{0} << (8 * offsetBytes);
  entry.offset = static_cast<std::int64_t>(offset);
  return entry;
}

std::optional<RunPlace> FindRun(const Attribute& attribute, std::int64_t vcn) {
  // VCNs count from 0; a range that starts below is damage.
  if (!attribute.nonResident() || attribute.firstVcn() < 0 || vcn < attribute.firstVcn() || vcn > attribute.lastVcn())
    return std::nullopt;
  const LeView v(attribute.bytes());
  const auto runsOffset = v.u16(disk::attr::kRunsOffset);
  if (!runsOffset) return std::nullopt;
  // The offset is a signed 16-bit field; one that points before the attribute has no runs.
  const auto signedOffset = static_cast<std::int16_t>(*runsOffset);
  if (signedOffset < 0) return std::nullopt;
  std::span<const std::uint8_t> runs = v.sub(static_cast<std::size_t>(signedOffset), v.size()).bytes();
  std::uint64_t lcn = 0;  // wraps like the volume's own arithmetic; checked where used
  std::int64_t runVcn = attribute.firstVcn();
  while (auto entry = DecodeRunEntry(runs)) {
    // Each offset is relative to the previous run's start. After 8 clusters at +100, an entry of 4
    // clusters at -20 starts at LCN 80, so VCN 10 lies at 82 with 2 clusters left. A sparse entry
    // adds 0, leaving the base for the next run as it was.
    lcn += static_cast<std::uint64_t>(entry->offset);
    // Compared unsigned before the cast, so a length that would push runVcn past the signed range
    // ends the search. runVcn cannot be negative, because a negative first VCN was refused above.
    if (entry->length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - runVcn)) break;
    const auto length = static_cast<std::int64_t>(entry->length);
    if (vcn >= runVcn && vcn < runVcn + length) {
      const std::int64_t into = vcn - runVcn;
      const std::int64_t place =
          entry->offset == 0 ? 0 : static_cast<std::int64_t>(lcn + static_cast<std::uint64_t>(into));
      return RunPlace{place, length - into};
    }
    runVcn += length;
    runs = runs.subspan(entry->size);
  }
  return std::nullopt;
}

std::optional<bool> TestBit(std::span<const std::uint8_t> bitmap, std::uint64_t n) {
  // Past the end is not the same as a clear bit, so callers choose what it means. Bit 11 is bit 3
  // of byte 1.
  if (n / 8 >= bitmap.size()) return std::nullopt;
  return (bitmap[n / 8] >> (n % 8) & 1) != 0;
}

std::int64_t NtfsTimeToUnix(std::int64_t ticks) {
  // Wide enough that no tick count overflows; the division truncates towards zero.
  return static_cast<std::int64_t>((static_cast<__int128>(ticks) - kTicksTo1970) / kTicksPerSecond);
}

double NtfsTimeToDateTime(std::int64_t ticks) {
  // The time is already cut to whole seconds here; the conversion to double keeps the part of the
  // day, so 43200 seconds add 0.5.
  return static_cast<double>(NtfsTimeToUnix(ticks)) / kSecondsPerDay + kUnixEpochDays;
}

}  // namespace nuvrel::ntfs
