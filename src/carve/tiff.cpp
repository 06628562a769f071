/*
 * Finds how long a TIFF file, or a camera's raw file built like one, is by walking its directories
 * and noting the furthest byte they are seen to refer to. WalkTiff() checks the header and hands
 * the first directory's offset to TiffWalk, whose run() takes offsets from a queue while
 * readDirectory() adds sub-directories and the next directory to it. The parts found go through
 * reaches(), which raises the end or marks the file as past the bound. RecogniseTiff() turns the
 * gathered facts into an extension, a length and a verdict.
 */
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "carve/formats.h"

namespace nuvrel::carve {

namespace {

constexpr std::int64_t kTiffBound = 1024 * kMiB;
constexpr std::size_t kMaxDirectories = 256;
constexpr std::uint16_t kMaxEntries = 4096;
// Limits how many offsets one entry may queue, since its count comes from the file and can be any
// 32-bit number.
constexpr std::uint32_t kMaxPointedDirectories = 64;
// Over the whole walk, as many directories may share one list of strips.
constexpr std::uint32_t kMaxStrips = 1U << 22;

enum Tag : std::uint16_t {
  kMake = 271,
  kStripOffsets = 273,
  kStripByteCounts = 279,
  kDateTime = 306,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kSubDirectories = 330,
  kThumbnailOffset = 513,
  kThumbnailLength = 514,
  kExifDirectory = 34665,
  kGpsDirectory = 34853,
  kDateTimeOriginal = 36867,
  kInteroperabilityDirectory = 40965,
  kDngVersion = 50706,
};

// The bytes one value of a type takes. An unknown type gives 0, so readEntry() leaves its data in
// the entry and the file's end as it was.
std::int64_t TypeSize(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // bytes, text, signed bytes, undefined
    case 3:
    case 8:
      return 2;  // shorts
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;  // longs, floats, directories
    case 5:
    case 10:
    case 12:
      return 8;  // rationals, doubles
    default:
      return 0;
  }
}

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::int64_t data = 0;  // where the values are: in the entry, or where it points
};

// The state of one walk. m_facts and m_fault gather over all directories, while the strip, tile
// and thumbnail fields belong to the directory being read. A fault does not end the walk:
// directories still queued are read, and only wellFormed is lost.
class TiffWalk {
 public:
  TiffWalk(Reader& reader, std::int64_t bound, bool little) : m_reader(reader), m_bound(bound), m_little(little) {}

  TiffFacts run(std::uint32_t first);

 private:
  std::optional<std::uint16_t> u16(std::int64_t offset) {
    return m_little ? m_reader.le16(offset) : m_reader.be16(offset);
  }
  std::optional<std::uint32_t> u32(std::int64_t offset) {
    return m_little ? m_reader.le32(offset) : m_reader.be32(offset);
  }
  // One value of an entry as an unsigned number, taken only from shorts (3), longs (4) and
  // directory offsets (13). The check against count keeps the read inside the entry's own list.
  std::optional<std::uint32_t> value(const Entry& entry, std::uint32_t index) {
    if (index >= entry.count) return std::nullopt;
    if (entry.type == 3) return u16(entry.data + std::int64_t{index} * 2);
    if (entry.type == 4 || entry.type == 13) return u32(entry.data + std::int64_t{index} * 4);
    return std::nullopt;
  }
  void reaches(std::int64_t end) {
    // An end past the bound is not stored, so m_facts.end never exceeds m_bound.
    if (end > m_bound) {
      m_facts.beyondBound = true;
    } else {
      m_facts.end = std::max(m_facts.end, end);
    }
  }
  std::string text(const Entry& entry, std::size_t most) {
    const auto bytes = m_reader.at(entry.data, std::min<std::size_t>(entry.count, most));
    std::string out(bytes.begin(), bytes.end());
    out.erase(std::find(out.begin(), out.end(), '\0'), out.end());
    return out;
  }

  void readDirectory(std::int64_t offset);
  std::optional<Entry> readEntry(std::int64_t offset);
  void useEntry(const Entry& entry);
  void reachPieces(const std::optional<Entry>& offsets, const std::optional<Entry>& counts);

  Reader& m_reader;
  std::int64_t m_bound;
  bool m_little;
  TiffFacts m_facts;
  bool m_fault = false;
  std::uint32_t m_stripsLeft = kMaxStrips;
  std::deque<std::uint32_t> m_pending;
  std::vector<std::uint32_t> m_seen;
  std::optional<Entry> m_stripOffsets, m_stripCounts, m_tileOffsets, m_tileCounts;
  std::optional<std::uint32_t> m_thumbnailOffset, m_thumbnailLength;
  std::int64_t m_original = 0;
  std::int64_t m_dateTime = 0;
};

std::optional<Entry> TiffWalk::readEntry(std::int64_t offset) {
  const auto tag = u16(offset);
  const auto type = u16(offset + 2);
  const auto count = u32(offset + 4);
  if (!tag || !type || !count) return std::nullopt;
  Entry entry{*tag, *type, *count, offset + 8};
  // Up to four bytes of values stand in the entry itself, such as two shorts; one rational takes
  // 8, so the entry then holds the offset of its values instead. The product is 64 bits wide, so a
  // large count cannot overflow it.
  const std::int64_t bytes = TypeSize(*type) * *count;
  if (bytes > 4) {
    const auto pointed = u32(offset + 8);
    if (!pointed) return std::nullopt;
    entry.data = *pointed;
    reaches(entry.data + bytes);
  }
  return entry;
}

// Strip and tile lists are only remembered here: offsets and counts are separate entries, which
// readDirectory() can pair once it has seen them all.
void TiffWalk::useEntry(const Entry& entry) {
  switch (entry.tag) {
    case kStripOffsets:
      m_stripOffsets = entry;
      break;
    case kStripByteCounts:
      m_stripCounts = entry;
      break;
    case kTileOffsets:
      m_tileOffsets = entry;
      break;
    case kTileByteCounts:
      m_tileCounts = entry;
      break;
    case kThumbnailOffset:
      m_thumbnailOffset = value(entry, 0);
      break;
    case kThumbnailLength:
      m_thumbnailLength = value(entry, 0);
      break;
    case kMake:
      m_facts.maker = text(entry, 64);
      break;
    case kDngVersion:
      m_facts.dng = true;
      break;
    case kDateTimeOriginal:
      m_original = ParseExifTime(text(entry, 32)).value_or(0);
      break;
    case kDateTime:
      m_dateTime = ParseExifTime(text(entry, 32)).value_or(0);
      break;
    case kSubDirectories:
    case kExifDirectory:
    case kGpsDirectory:
    case kInteroperabilityDirectory:
      for (std::uint32_t i = 0; i < std::min(entry.count, kMaxPointedDirectories); ++i) {
        if (const auto pointed = value(entry, i)) m_pending.push_back(*pointed);
      }
      break;
    default:
      break;
  }
}

void TiffWalk::reachPieces(const std::optional<Entry>& offsets, const std::optional<Entry>& counts) {
  if (!offsets && !counts) return;
  // Offsets and counts must come together and in equal number. The allowance is charged before the
  // loop and not given back, so many directories that point at one long list cannot multiply the
  // work without limit.
  if (!offsets || !counts || offsets->count != counts->count || offsets->count > m_stripsLeft) {
    m_fault = true;
    return;
  }
  m_stripsLeft -= offsets->count;
  for (std::uint32_t i = 0; i < offsets->count; ++i) {
    const auto start = value(*offsets, i);
    const auto length = value(*counts, i);
    if (!start || !length) {
      m_fault = true;
      return;
    }
    reaches(std::int64_t{*start} + *length);
  }
  m_facts.hasImageData = true;
}

void TiffWalk::readDirectory(std::int64_t offset) {
  const auto count = u16(offset);
  if (!count || *count == 0 || *count > kMaxEntries) {
    m_fault = true;
    return;
  }
  const std::int64_t entries = offset + 2;
  // Each entry takes 12 bytes and the next directory's offset 4: with ten entries, a directory at
  // 8 has them from 10 on and reaches to 134.
  reaches(entries + std::int64_t{*count} * 12 + 4);
  // Without this, offsets in one directory could be paired with counts left by the one before.
  m_stripOffsets = m_stripCounts = m_tileOffsets = m_tileCounts = std::nullopt;
  m_thumbnailOffset = m_thumbnailLength = std::nullopt;
  for (std::int64_t i = 0; i < *count; ++i) {
    const auto entry = readEntry(entries + i * 12);
    if (!entry) {
      m_fault = true;
      return;
    }
    useEntry(*entry);
  }
  reachPieces(m_stripOffsets, m_stripCounts);
  reachPieces(m_tileOffsets, m_tileCounts);
  if (m_thumbnailOffset && m_thumbnailLength) reaches(std::int64_t{*m_thumbnailOffset} + *m_thumbnailLength);
  const auto next = u32(entries + std::int64_t{*count} * 12);
  if (!next) {
    m_fault = true;
    return;
  }
  // A zero, which ends the chain, is queued as well and dropped by run().
  m_pending.push_back(*next);
}

TiffFacts TiffWalk::run(std::uint32_t first) {
  m_pending.push_back(first);
  while (!m_pending.empty() && m_seen.size() < kMaxDirectories) {
    const std::uint32_t offset = m_pending.front();
    m_pending.pop_front();
    if (offset == 0) continue;
    // A directory met again is a loop in the chain: each is read once.
    if (std::find(m_seen.begin(), m_seen.end(), offset) != m_seen.end()) continue;
    // Noted before the range check, so offsets that are out of range count towards kMaxDirectories
    // too.
    m_seen.push_back(offset);
    if (offset < 8 || offset >= m_bound) {
      m_fault = true;
      continue;
    }
    readDirectory(offset);
  }
  m_facts.wellFormed = !m_seen.empty() && !m_fault && !m_facts.beyondBound;
  // The two times may stand in different directories, so the choice waits until the walk is over.
  m_facts.made = m_original != 0 ? m_original : m_dateTime;
  return m_facts;
}

// The order decides: a DNG tag wins over the mark at offset 8, and both win over the maker's text.
const char* RawExtension(const TiffFacts& facts, Reader& reader) {
  if (facts.dng) return "dng";
  if (reader.matches(8, "CR")) return "cr2";
  if (facts.maker.starts_with("NIKON")) return "nef";
  if (facts.maker.starts_with("SONY")) return "arw";
  return "tif";
}

}  // namespace

TiffFacts WalkTiff(Reader& reader, std::int64_t bound) {
  const bool little = reader.matches(0, "II");
  if (!little && !reader.matches(0, "MM")) return {};
  const auto magic = little ? reader.le16(2) : reader.be16(2);
  const auto first = little ? reader.le32(4) : reader.be32(4);
  if (!magic || *magic != 42 || !first) return {};
  return TiffWalk(reader, bound, little).run(*first);
}

std::optional<Recognised> RecogniseTiff(Reader& reader) {
  const TiffFacts facts = WalkTiff(reader, kTiffBound);
  // The header alone takes eight bytes, so an end no further on means that no directory could be
  // measured.
  if (facts.end <= 8) return std::nullopt;
  const char* extension = RawExtension(facts, reader);
  if (facts.beyondBound) return CutAtBound(extension, kTiffBound, reader);
  // Writers keep every part at an even offset, and some pad the last part
  // too: a zero byte after an odd end belongs to the file.
  std::int64_t end = facts.end;
  // An end of 1001 becomes 1002 if a zero byte follows. When u8() gives nothing, that does not
  // compare equal to 0 and the end stays.
  if (end % 2 == 1 && reader.u8(end) == 0) ++end;
  Recognised found = EndsAt(extension, end, facts.wellFormed && facts.hasImageData, reader);
  found.made = facts.made;
  return found;
}

}  // namespace nuvrel::carve
