/*
 * Finds where a PDF, ZIP or SQLite file ends by following its own structure from offset 0 of the
 * reader. PDF goes from one end marker to the next, ZIP walks the local entries and then checks
 * the central directory against them, and SQLite multiplies the page count and page size of its
 * header. Each passes a computed end to EndsAt together with whether a second part of the
 * structure agrees, and falls back on CutAtBound when no end can be worked out. ZIP also picks the
 * extension from the entry names.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/be_view.h"
#include "base/le_view.h"
#include "carve/formats.h"

namespace nuvrel::carve {

// --- PDF --------------------------------------------------------------------

namespace {

constexpr std::int64_t kPdfBound = 512 * kMiB;

// Steps over one line end at most, be it CR, LF or CR LF, and returns offset unchanged where there
// is none.
std::int64_t SkipLineEnd(Reader& reader, std::int64_t offset) {
  if (reader.matches(offset, "\r")) ++offset;
  if (reader.matches(offset, "\n")) ++offset;
  return offset;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the bytes at offset start an incremental update: "xref" or "N G obj".
bool UpdateFollows(Reader& reader, std::int64_t offset) {
  // The view may be shorter than 64 bytes near the end of the source, so each step below checks
  // the position against its size.
  const auto bytes = reader.at(offset, 64);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t at = text.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) return false;
  if (text.substr(at).starts_with("xref")) return true;
  for (int number = 0; number < 2; ++number) {
    const std::size_t digits = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    // Each number needs at least one digit and exactly one space after it: "12 0 obj" passes,
    // while the start of some other file ends the search for updates.
    if (at == digits || at >= text.size() || text[at] != ' ') return false;
    ++at;
  }
  return text.substr(at).starts_with("obj");
}

// Whether the startxref before the %%EOF at offset points at a cross-reference inside the file.
bool CrossReferenceHolds(Reader& reader, std::int64_t eof, std::int64_t end) {
  constexpr std::int64_t kLook = 48;
  const std::int64_t from = std::max<std::int64_t>(0, eof - kLook);
  const auto bytes = reader.at(from, static_cast<std::size_t>(eof - from));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The last keyword before the marker counts, should the 48 bytes hold more than one.
  const std::size_t keyword = text.rfind("startxref");
  if (keyword == std::string_view::npos) return false;
  std::size_t at = text.find_first_not_of(" \r\n", keyword + 9);
  std::int64_t target = 0;
  bool digits = false;
  // Stopping once target reaches end keeps a long run of digits from overflowing; such a target is
  // refused below.
  while (at < text.size() && IsDigit(text[at]) && target < end) {
    target = target * 10 + (text[at++] - '0');
    digits = true;
  }
  if (!digits || target <= 0 || target >= end) return false;
  const auto first = reader.u8(target);
  // A classic table starts with "xref"; a cross-reference stream is an object, so it starts with
  // the digits of its number.
  return reader.matches(target, "xref") || (first && IsDigit(static_cast<char>(*first)));
}

std::optional<int> Number(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "(D:YYYYMMDDHHmmSSOHH'mm'" after /CreationDate: the time, in UTC when the
// text says its offset from UTC.
void ReadCreationDate(Reader& reader, std::int64_t key, Recognised& found) {
  // The key itself is 13 bytes long. Only spaces and line ends may stand between it and "(D:", so
  // a date belonging to something further on is not taken.
  const auto bytes = reader.at(key + 13, 48);
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t open = all.find("(D:");
  if (open == std::string_view::npos || all.find_first_not_of(" \r\n") != open) return;
  const std::string_view text = all.substr(open + 3);
  const auto year = Number(text, 0, 4);
  const auto month = Number(text, 4, 2);
  const auto day = Number(text, 6, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return;
  // Year, month and day are required, but a date may stop after them; missing time parts count as
  // 0.
  const int hour = Number(text, 8, 2).value_or(0);
  const int minute = Number(text, 10, 2).value_or(0);
  const int second = Number(text, 12, 2).value_or(0);
  found.made = SecondsSince1970(*year, *month, *day, hour, minute, second);
  if (text.size() <= 14) return;
  const char zone = text[14];
  if (zone == 'Z') {
    found.madeIsUtc = true;
  } else if (zone == '+' || zone == '-') {
    const auto zoneHours = Number(text, 15, 2);
    const int zoneMinutes = Number(text, 18, 2).value_or(0);
    // Without readable zone hours the time stays as written and madeIsUtc is left alone.
    if (!zoneHours) return;
    const std::int64_t east =
        (std::int64_t{*zoneHours} * 3600 + std::int64_t{zoneMinutes} * 60) * (zone == '+' ? 1 : -1);
    // Zones east of UTC are ahead of it, so their offset is taken off: 03:04:05+01'00' becomes
    // 02:04:05 UTC, and a "-" zone adds instead.
    found.made -= east;
    found.madeIsUtc = true;
  }
}

}  // namespace

std::optional<Recognised> RecognisePdf(Reader& reader) {
  std::optional<std::int64_t> lastEof;
  std::int64_t end = 0;
  // The last %%EOF of the file: one after another while incremental updates follow.
  for (std::int64_t from = 5; from < kPdfBound;) {
    const auto eof = reader.find(from, kPdfBound, "%%EOF");
    if (!eof) break;
    // The marker is kept before looking further, so if an update follows but has no %%EOF of its
    // own, the file ends at the last one found.
    lastEof = eof;
    end = SkipLineEnd(reader, *eof + 5);
    // A linearized PDF has an early %%EOF with more objects after it, which passes this test just
    // as an incremental update does.
    if (!UpdateFollows(reader, end)) break;
    from = end;
  }
  if (!lastEof) return CutAtBound("pdf", kPdfBound, reader);
  Recognised found = EndsAt("pdf", end, CrossReferenceHolds(reader, *lastEof, end), reader);
  // The search stops at end, so a date in whatever follows the file is not picked up; the first
  // key found is used.
  if (const auto key = reader.find(0, end, "/CreationDate")) ReadCreationDate(reader, *key, found);
  return found;
}

// --- ZIP --------------------------------------------------------------------

namespace {

constexpr std::int64_t kZipBound = 4096 * kMiB;
constexpr std::size_t kMaxZipEntries = std::size_t{1} << 20;
constexpr std::uint32_t kWide32 = 0xFFFFFFFFU;
constexpr std::string_view kLocalHeader("PK\x03\x04", 4);
constexpr std::string_view kCentralHeader("PK\x01\x02", 4);
constexpr std::string_view kDescriptor("PK\x07\x08", 4);
constexpr std::string_view kEndOfDirectory("PK\x05\x06", 4);
constexpr std::string_view kWideEndOfDirectory("PK\x06\x06", 4);
constexpr std::string_view kWideLocator("PK\x06\x07", 4);
constexpr std::string_view kSignature("PK\x05\x05", 4);

// One file of the archive as its local header, or the descriptor after its data, gives it. offset
// and data count from the start of the archive, which is what the central directory's offsets are
// compared with.
struct ZipEntry {
  std::int64_t offset = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::string name;
  std::int64_t data = 0;
  std::uint16_t method = 0;
};

// The wide (64-bit) fields of an extra block's zip64 record, in their order,
// for the narrow fields that hold 0xFFFFFFFF.
std::vector<std::uint64_t> WideFields(std::span<const std::uint8_t> extra) {
  // An extra block is a chain of records, each a 16-bit id and a 16-bit size before its content;
  // id 1 is the zip64 record. The step of 4 plus size moves on even for an empty record.
  const LeView view(extra);
  for (std::size_t at = 0; view.has(at, 4);) {
    const auto id = view.u16(at);
    const auto size = view.u16(at + 2);
    if (!id || !size) break;
    if (*id == 1) {
      std::vector<std::uint64_t> fields;
      for (std::size_t f = 0; f + 8 <= *size; f += 8) {
        if (const auto value = view.u64(at + 4 + f)) fields.push_back(*value);
      }
      return fields;
    }
    at += 4 + std::size_t{*size};
  }
  return {};
}

// Holds what stands in for the header's own sizes when an entry was written before they were
// known.
struct Descriptor {
  std::int64_t next = 0;  // where the next header starts
  std::uint64_t compressed = 0;
  std::uint32_t crc = 0;
};

// The descriptor after the data of an entry whose sizes follow it: the
// first place where a descriptor, with or without its signature, before a
// header agrees with the distance from the data's start.
std::optional<Descriptor> FindDescriptor(Reader& reader, std::int64_t data) {
  for (std::int64_t from = data; from < kZipBound;) {
    const auto hit = reader.find(from, kZipBound, "PK");
    if (!hit) return std::nullopt;
    // Compressed data can hold "PK" by chance, so a hit counts only when a stored size equals its
    // distance from the data's start.
    const auto distance = static_cast<std::uint64_t>(*hit - data);
    const std::uint32_t crc = reader.le32(*hit + 4).value_or(0);
    if (reader.matches(*hit, kDescriptor)) {
      // Signature, checksum and two 32-bit sizes make 16 bytes. With data at 100 and 50 bytes
      // long, the hit is at 150, the size at 158 reads 50 and the next header starts at 166.
      if (reader.le32(*hit + 8) == distance) return Descriptor{*hit + 16, distance, crc};
      if (reader.le64(*hit + 8) == distance) return Descriptor{*hit + 24, distance, crc};
    }
    // Without a signature the hit is the next header, and the 12 bytes before it are checksum,
    // compressed size and uncompressed size. With data at 100 and 50 bytes long, the hit is at 162
    // and the size at 154 reads 62 - 12 = 50.
    if ((reader.matches(*hit, kLocalHeader) || reader.matches(*hit, kCentralHeader)) && *hit - data >= 12 &&
        reader.le32(*hit - 8) == distance - 12) {
      return Descriptor{*hit, distance - 12, reader.le32(*hit - 12).value_or(0)};
    }
    from = *hit + 1;
  }
  return std::nullopt;
}

// The local header at offset and where the next one starts.
std::optional<std::pair<ZipEntry, std::int64_t>> ReadLocal(Reader& reader, std::int64_t offset) {
  const LeView header(reader.at(offset, 30));
  const auto flags = header.u16(6);
  const auto method = header.u16(8);
  const auto crc = header.u32(14);
  const auto compressed = header.u32(18);
  const auto nameLength = header.u16(26);
  const auto extraLength = header.u16(28);
  // A header cut off by the end of the source lacks a field here and ends the walk over the
  // entries.
  if (!flags || !method || !crc || !compressed || !nameLength || !extraLength) return std::nullopt;
  ZipEntry entry{offset, *crc, *compressed, {}, 0, *method};
  const auto name = reader.at(offset + 30, *nameLength);
  entry.name.assign(name.begin(), name.end());
  entry.data = offset + 30 + *nameLength + *extraLength;
  // Flag bit 3 says that checksum and sizes follow the data, so the header's own values are
  // replaced by the descriptor's.
  if ((*flags & 8U) != 0) {
    const auto descriptor = FindDescriptor(reader, entry.data);
    if (!descriptor) return std::nullopt;
    entry.compressed = descriptor->compressed;
    entry.crc = descriptor->crc;
    return std::pair{entry, descriptor->next};
  }
  if (*compressed == kWide32) {
    const auto wide = WideFields(reader.at(offset + 30 + *nameLength, *extraLength));
    // In a local header the zip64 record gives the uncompressed size first and the compressed size
    // second, so both must be there to reach wide[1].
    if (wide.size() < 2) return std::nullopt;
    entry.compressed = wide[1];
  }
  // Checked before the cast, so that a huge 64-bit size cannot turn negative or overflow the next
  // offset.
  if (entry.compressed > static_cast<std::uint64_t>(kZipBound)) return std::nullopt;
  return std::pair{entry, entry.data + static_cast<std::int64_t>(entry.compressed)};
}

// Whether the central record at offset describes entry; where the next record starts.
std::pair<bool, std::int64_t> MatchCentral(Reader& reader, std::int64_t offset, const ZipEntry* entry) {
  const LeView header(reader.at(offset, 46));
  const std::int64_t nameLength = header.u16(28).value_or(0);
  const std::int64_t extraLength = header.u16(30).value_or(0);
  const std::int64_t commentLength = header.u16(32).value_or(0);
  const std::int64_t next = offset + 46 + nameLength + extraLength + commentLength;
  // A null entry means there are more central records than local entries. next is still returned,
  // and lies at least 46 bytes on, so the caller's walk keeps moving.
  if (!header.has(0, 46) || entry == nullptr) return {false, next};
  std::uint64_t compressed = header.u32(20).value_or(0);
  std::uint64_t local = header.u32(42).value_or(0);
  const auto wide = WideFields(reader.at(offset + 46 + nameLength, static_cast<std::size_t>(extraLength)));
  // The zip64 record holds only those fields whose narrow form is 0xFFFFFFFF, so used counts the
  // ones passed. If the local offset alone is wide it is wide[0]; if all three are, it is wide[2].
  std::size_t used = header.u32(24) == kWide32 ? 1 : 0;  // the uncompressed size comes first
  if (compressed == kWide32 && used < wide.size()) compressed = wide[used++];
  if (local == kWide32 && used < wide.size()) local = wide[used];
  const auto name = reader.at(offset + 46, static_cast<std::size_t>(nameLength));
  const bool same = header.u32(16) == entry->crc && compressed == entry->compressed &&
                    local == static_cast<std::uint64_t>(entry->offset) &&
                    std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) == entry->name;
  return {same, next};
}

const char* OpenDocumentExtension(Reader& reader, const ZipEntry& first) {
  // Method 0 means stored, so the type can be compared as plain bytes without unpacking.
  if (first.name != "mimetype" || first.method != 0) return nullptr;
  const auto bytes = reader.at(first.data, static_cast<std::size_t>(std::min<std::uint64_t>(first.compressed, 80)));
  const std::string_view type(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The whole content must match, so a longer type such as that of a template is not taken for a
  // document.
  if (type == "application/vnd.oasis.opendocument.text") return "odt";
  if (type == "application/vnd.oasis.opendocument.spreadsheet") return "ods";
  if (type == "application/vnd.oasis.opendocument.presentation") return "odp";
  return nullptr;
}

const char* ZipExtension(Reader& reader, const std::vector<ZipEntry>& entries) {
  // entries.front() needs at least one entry; RecogniseZip returns before this call when there is
  // none.
  if (const char* open = OpenDocumentExtension(reader, entries.front())) return open;
  const auto has = [&](std::string_view prefix) {
    return std::any_of(entries.begin(), entries.end(), [&](const ZipEntry& e) { return e.name.starts_with(prefix); });
  };
  // Without this entry, which Office packages carry, a plain archive that merely has a folder
  // named "word/" stays a zip.
  if (!has("[Content_Types].xml")) return "zip";
  if (has("word/")) return "docx";
  if (has("xl/")) return "xlsx";
  if (has("ppt/")) return "pptx";
  return "zip";
}

// The records after the central directory up to the end of the
// end-of-directory record; nothing if they are not there.
std::optional<std::int64_t> EndOfDirectory(Reader& reader, std::int64_t offset, std::int64_t directory,
                                           std::size_t entries, bool& matches) {
  // The optional signature record is a 4-byte mark, a 16-bit size and that many bytes, hence 6
  // plus the size.
  if (reader.matches(offset, kSignature)) offset += 6 + reader.le16(offset + 4).value_or(0);
  if (reader.matches(offset, kWideEndOfDirectory)) {
    const auto size = reader.le64(offset + 4);
    if (!size || *size > static_cast<std::uint64_t>(kZipBound)) return std::nullopt;
    // The size field does not count the 4-byte mark or its own 8 bytes, hence 12. The test above
    // keeps the cast and the sum in range.
    offset += 12 + static_cast<std::int64_t>(*size);
    if (reader.matches(offset, kWideLocator)) offset += 20;
  }
  if (!reader.matches(offset, kEndOfDirectory)) return std::nullopt;
  const LeView record(reader.at(offset, 22));
  const auto count = record.u16(10);
  const auto size = record.u32(12);
  const auto start = record.u32(16);
  const auto comment = record.u16(20);
  if (!count || !size || !start || !comment) return std::nullopt;
  // 0xFFFF and 0xFFFFFFFF say that the real value is in the zip64 record, so they are accepted
  // without comparing. A mismatch only clears matches; the end is returned all the same.
  matches = matches && (*count == 0xFFFF || *count == entries) &&
            (*start == kWide32 || *start == static_cast<std::uint64_t>(directory));
  return offset + 22 + *comment;
}

}  // namespace

std::optional<Recognised> RecogniseZip(Reader& reader) {
  std::vector<ZipEntry> entries;
  std::int64_t offset = 0;
  while (reader.matches(offset, kLocalHeader) && entries.size() < kMaxZipEntries) {
    const auto local = ReadLocal(reader, offset);
    // offset stays at the start of the entry that could not be followed, so the entries before it
    // still count towards the length.
    if (!local) break;
    entries.push_back(local->first);
    offset = local->second;
    if (offset > kZipBound) return CutAtBound("zip", kZipBound, reader);
  }
  if (entries.empty()) return std::nullopt;
  const char* extension = ZipExtension(reader, entries);
  const std::int64_t directory = offset;
  bool matches = true;
  std::size_t index = 0;
  while (reader.matches(offset, kCentralHeader) && offset < kZipBound) {
    // Records are compared with entries by position, so a directory in another order than the data
    // still gives an end, but not a validated one.
    const auto [same, next] = MatchCentral(reader, offset, index < entries.size() ? &entries[index] : nullptr);
    matches = matches && same;
    ++index;
    offset = next;
  }
  // Catches a directory with fewer records than there are entries, which the loop alone would not
  // notice.
  matches = matches && index == entries.size();
  const auto end = EndOfDirectory(reader, offset, directory, entries.size(), matches);
  if (!end) {
    // Tells a source that stops right here from one that goes on with something other than the
    // expected records.
    if (!reader.reaches(offset + 1)) return CutAtBound(extension, kZipBound, reader);
    Recognised found;  // the directory is missing or broken: the entries are what could be followed
    found.extension = extension;
    found.length = offset;
    return found;
  }
  return EndsAt(extension, *end, matches, reader);
}

// --- SQLite -----------------------------------------------------------------

std::optional<Recognised> RecogniseSqlite(Reader& reader) {
  constexpr std::int64_t kSqliteBound = 4096 * kMiB;
  // 101 bytes take in the 100-byte header and the first byte of the first page's content, its page
  // type.
  const BeView header(reader.at(0, 101));
  const auto pageField = header.u16(16);
  const auto changes = header.u32(24);
  const auto pages = header.u32(28);
  const auto validFor = header.u32(92);
  const auto pageType = header.u8(100);
  if (!pageField || !changes || !pages || !validFor || !pageType) return std::nullopt;
  // 65536 does not fit the 16-bit field and is stored as 1.
  const std::int64_t pageSize = *pageField == 1 ? 65536 : *pageField;
  // A power of two has a single bit set, so 4096 & 4095 is 0 while 5000 & 4999 is not.
  const bool powerOfTwo = pageSize >= 512 && (pageSize & (pageSize - 1)) == 0;
  const bool fixedFractions = header.u8(21) == 64 && header.u8(22) == 32 && header.u8(23) == 32;
  if (!powerOfTwo || !fixedFractions) return std::nullopt;
  // The page count is only kept up to date by writers that also set the version it is valid for.
  if (*pages == 0 || *changes != *validFor) return CutAtBound("sqlite", kSqliteBound, reader);
  // Both factors fit well within 64 bits: 4096 * 10 pages gives 40960, and the largest product is
  // below 2^48.
  const std::int64_t end = pageSize * *pages;
  if (end > kSqliteBound) return CutAtBound("sqlite", kSqliteBound, reader);
  // The first page is the root of the schema table, so it is a table leaf (0x0D) or interior
  // (0x05) page. Another type leaves the end as it is but not validated.
  const bool tablePage = *pageType == 0x0D || *pageType == 0x05;
  return EndsAt("sqlite", end, tablePage, reader);
}

}  // namespace nuvrel::carve
