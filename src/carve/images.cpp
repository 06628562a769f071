/*
 * Finds where a JPEG, PNG, GIF or BMP that starts at offset 0 ends, by following its own structure
 * through a Reader. The signature bytes are stepped over, not tested. JPEG, PNG and GIF are walked
 * from one marker, chunk or block to the next, while a BMP's length is taken from its header. A
 * structure that fails early gives nothing; one that fails later keeps the part already followed,
 * through BrokenAt. Running out of source or reaching the type's bound goes to CutAtBound, and a
 * proper end goes to EndsAt with a flag that says whether the checks on the way held.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/le_view.h"
#include "carve/formats.h"
#include "carve/jpeg_scan.h"

namespace nuvrel::carve {

namespace {

// A file whose structure stopped being its type's at offset: what came
// before is kept, as the part of the file that could be followed.
Recognised BrokenAt(const char* extension, std::int64_t offset) {
  Recognised found;
  found.extension = extension;
  found.length = offset;
  return found;
}

// --- JPEG -------------------------------------------------------------------

constexpr std::int64_t kJpegBound = 64 * kMiB;

// Where the entropy-coded data that starts at offset ends: the 0xFF of the
// first marker that is neither a stuffed zero nor a restart; nothing when
// the source or the bound comes first.
std::optional<std::int64_t> SkipScanData(Reader& reader, std::int64_t offset) {
  while (offset < kJpegBound) {
    const auto bytes = reader.at(offset, Reader::kMaxSpan);
    const std::size_t n = bytes.size();
    std::size_t next = 0;
    while (next < n) {
      const auto* ff = static_cast<const std::uint8_t*>(std::memchr(bytes.data() + next, 0xFF, n - next));
      if (ff == nullptr) {
        next = n;
        break;
      }
      const auto at = static_cast<std::size_t>(ff - bytes.data());
      if (at + 1 >= n) {
        // Stopping on the 0xFF instead of after it makes the next read start there, so a marker
        // split between two pieces is still seen whole.
        next = at;  // the byte after it is in the next piece
        break;
      }
      const std::uint8_t kind = bytes[at + 1];
      const bool restart = kind >= 0xD0 && kind <= 0xD7;
      if (kind != 0x00 && kind != 0xFF && !restart) return offset + static_cast<std::int64_t>(at);
      // After 0xFF 0xFF only one byte is passed, because the second 0xFF may itself begin the
      // marker: in FF FF D9 the offset returned is that of the second FF.
      next = at + (kind == 0xFF ? 1 : 2);
    }
    if (n < Reader::kMaxSpan) return std::nullopt;  // the source ends inside the scan
    offset += static_cast<std::int64_t>(next);
  }
  return std::nullopt;
}

bool IsFrameMarker(std::uint8_t kind) {
  // 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning) lie in the range of
  // the frame markers but start no frame.
  return kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
}

std::int64_t ExifTime(Reader& reader, std::int64_t segment, std::uint16_t length) {
  constexpr std::string_view kExif("Exif\0\0", 6);
  // The length counts its own two bytes, so 8 is the least that holds the six-byte tag. This test
  // also keeps the subtraction below from wrapping.
  if (length < 2 + kExif.size() || !reader.matches(segment + 4, kExif)) return 0;
  const auto block = reader.at(segment + 4 + static_cast<std::int64_t>(kExif.size()), length - 2 - kExif.size());
  // TIFF offsets count from the byte after the Exif tag, so the block gets a Reader of its own in
  // which that byte is offset 0.
  SpanSource source(block);
  Reader exif(source);
  return WalkTiff(exif, static_cast<std::int64_t>(block.size())).made;
}

// The segment's bytes after its length.
std::span<const std::uint8_t> SegmentBody(Reader& reader, std::int64_t offset, std::uint16_t length) {
  // Needs a length of at least 2, which RecogniseJpeg checks before it calls. A body cut short by
  // the source is replaced by an empty one, so a partial segment is not parsed.
  const auto body = reader.at(offset + 4, length - 2U);
  return body.size() == length - 2U ? body : std::span<const std::uint8_t>{};
}

}  // namespace

std::optional<Recognised> RecogniseJpeg(Reader& reader) {
  std::int64_t offset = 2;
  // Set at the first scan header. Until then a broken structure means this is no JPEG; afterwards
  // the part before the break is worth keeping.
  bool scan = false;
  bool segmentsHold = true;
  JpegScans scans;
  std::int64_t made = 0;
  while (offset < kJpegBound) {
    const auto prefix = reader.u8(offset);
    const auto kind = reader.u8(offset + 1);
    if (!prefix || !kind) return CutAtBound("jpg", kJpegBound, reader);
    if (*prefix != 0xFF || *kind == 0xD8 || *kind == 0x00) {
      if (!scan) return std::nullopt;
      return BrokenAt("jpg", offset);
    }
    if (*kind == 0xFF) {  // fill before a marker
      ++offset;
      continue;
    }
    if (*kind == 0xD9) {
      // The two bytes of the end marker belong to the file. A failed segment or scan does not move
      // the end, it only clears the flag.
      Recognised found = EndsAt("jpg", offset + 2, segmentsHold && scans.complete(), reader);
      found.made = made;
      return found;
    }
    if ((*kind >= 0xD0 && *kind <= 0xD7) || *kind == 0x01) {  // markers without a segment
      offset += 2;
      continue;
    }
    const auto length = reader.be16(offset + 2);
    if (!length) return CutAtBound("jpg", kJpegBound, reader);
    if (*length < 2) {
      if (!scan) return std::nullopt;
      return BrokenAt("jpg", offset);
    }
    // Other data than Exif can use this marker too, so segments are tried until one yields a time.
    if (*kind == 0xE1 && made == 0) made = ExifTime(reader, offset, *length);
    const std::int64_t segment = offset;
    offset += 2 + *length;
    // The call stands before segmentsHold in these three lines so that it runs even after an
    // earlier failure. The other way round, short-circuiting would keep later tables from reaching
    // scans.
    if (IsFrameMarker(*kind)) segmentsHold = scans.frame(SegmentBody(reader, segment, *length), *kind) && segmentsHold;
    if (*kind == 0xC4) segmentsHold = scans.huffmanTables(SegmentBody(reader, segment, *length)) && segmentsHold;
    if (*kind == 0xDD) segmentsHold = scans.restartInterval(SegmentBody(reader, segment, *length)) && segmentsHold;
    if (*kind == 0xDA) {
      scan = true;
      // The scan decoded to its last block ends where its data does; one
      // that does not decode is passed over to its next marker.
      auto end = scans.scan(SegmentBody(reader, segment, *length), reader, offset);
      // The search starts again at the first data byte. A scan that failed to decode stays
      // recorded in scans, so complete() is false at the end even if a marker is found here.
      if (!end) end = SkipScanData(reader, offset);
      if (!end) return CutAtBound("jpg", kJpegBound, reader);
      offset = *end;
    }
  }
  return CutAtBound("jpg", kJpegBound, reader);
}

// --- PNG --------------------------------------------------------------------

namespace {

constexpr std::int64_t kPngBound = 256 * kMiB;

// Entry n is the effect of eight shifts on the byte n. For 128, seven shifts leave 1 and the
// eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// The CRC of the bytes [from, until), read in pieces; nothing if the source ends first.
std::optional<std::uint32_t> Crc32(Reader& reader, std::int64_t from, std::int64_t until) {
  std::uint32_t crc = 0xFFFFFFFFU;
  while (from < until) {
    const auto bytes =
        reader.at(from, static_cast<std::size_t>(std::min<std::int64_t>(until - from, Reader::kMaxSpan)));
    // A read may bring fewer bytes than asked for, and the loop advances by what came; an empty
    // one must stop it, or it would never end.
    if (bytes.empty()) return std::nullopt;
    for (const std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFFU] ^ (crc >> 8);
    from += static_cast<std::int64_t>(bytes.size());
  }
  return crc ^ 0xFFFFFFFFU;
}

bool IsChunkType(std::span<const std::uint8_t> type) {
  if (type.size() != 4) return false;
  for (const std::uint8_t c : type) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace

std::optional<Recognised> RecognisePng(Reader& reader) {
  std::int64_t offset = 8;
  bool crcsHold = true;
  while (offset < kPngBound) {
    const auto length = reader.be32(offset);
    const auto typeBytes = reader.at(offset + 4, 4);
    if (!length || typeBytes.size() < 4) return CutAtBound("png", kPngBound, reader);
    // The type is compared again after Crc32 has read on through the same reader, so its four
    // bytes are copied.
    const std::array<std::uint8_t, 4> type{typeBytes[0], typeBytes[1], typeBytes[2], typeBytes[3]};
    const bool first = offset == 8;
    if (*length > 0x7FFFFFFFU || !IsChunkType(type) || (first && std::memcmp(type.data(), "IHDR", 4) != 0)) {
      if (first) return std::nullopt;
      return BrokenAt("png", offset);
    }
    // A chunk is a four-byte length, a four-byte type, the data and a four-byte CRC. An IHDR of 13
    // bytes at offset 8 has its data end at 29, and the next chunk starts at 33.
    const std::int64_t dataEnd = offset + 8 + *length;
    if (dataEnd + 4 > kPngBound) return CutAtBound("png", kPngBound, reader);
    // The CRC covers the type and the data but not the length, hence offset + 4.
    const auto crc = Crc32(reader, offset + 4, dataEnd);
    const auto stored = reader.be32(dataEnd);
    if (!crc || !stored) return CutAtBound("png", kPngBound, reader);
    // A wrong CRC does not stop the walk, since the length still leads to the next chunk; it stays
    // remembered until IEND.
    crcsHold = crcsHold && *crc == *stored;
    offset = dataEnd + 4;
    if (std::memcmp(type.data(), "IEND", 4) == 0) return EndsAt("png", offset, crcsHold, reader);
  }
  return CutAtBound("png", kPngBound, reader);
}

// --- GIF --------------------------------------------------------------------

namespace {

constexpr std::int64_t kGifBound = 64 * kMiB;

// The offset after the sub-blocks that start at offset (the last one empty).
std::optional<std::int64_t> SkipSubBlocks(Reader& reader, std::int64_t offset) {
  while (offset < kGifBound) {
    const auto size = reader.u8(offset);
    if (!size) return std::nullopt;
    // The size byte is counted too, so the empty block is passed as well: sizes 5 and 0 from
    // offset 100 lead to 106, then 107.
    offset += 1 + *size;
    if (*size == 0) return offset;
  }
  return std::nullopt;
}

// The low three bits give the number of three-byte entries as a power of two: 0x80 means 2
// entries, 6 bytes, and 0x87 means 256 entries, 768 bytes.
std::int64_t ColourTableBytes(std::uint8_t flags) { return (flags & 0x80U) != 0 ? 3 * (2 << (flags & 7U)) : 0; }

}  // namespace

std::optional<Recognised> RecogniseGif(Reader& reader) {
  const auto screenFlags = reader.u8(10);
  if (!screenFlags) return std::nullopt;
  // Six signature bytes and the seven-byte screen descriptor come before the global colour table.
  std::int64_t offset = 13 + ColourTableBytes(*screenFlags);
  bool image = false;
  while (offset < kGifBound) {
    const auto block = reader.u8(offset);
    if (!block) return CutAtBound("gif", kGifBound, reader);
    std::optional<std::int64_t> next;
    if (*block == 0x3B) return EndsAt("gif", offset + 1, image, reader);
    if (*block == 0x21) {
      // Passes the introducer and the label. What follows is sub-blocks whatever the label, so
      // unknown extensions are skipped too.
      next = SkipSubBlocks(reader, offset + 2);
    } else if (*block == 0x2C) {
      const auto flags = reader.u8(offset + 9);
      if (!flags) return CutAtBound("gif", kGifBound, reader);
      image = true;
      // The descriptor, the local colour table, then the code size before the data.
      next = SkipSubBlocks(reader, offset + 10 + ColourTableBytes(*flags) + 1);
    } else {
      if (!image) return std::nullopt;
      return BrokenAt("gif", offset);
    }
    if (!next) return CutAtBound("gif", kGifBound, reader);
    offset = *next;
  }
  return CutAtBound("gif", kGifBound, reader);
}

// --- BMP --------------------------------------------------------------------

namespace {

constexpr std::int64_t kBmpBound = 512 * kMiB;

struct BmpHeader {
  std::uint32_t fileSize = 0;
  std::uint32_t dataOffset = 0;
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  // Signed, because a negative height marks rows stored from the top down.
  std::int64_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint32_t imageSize = 0;
};

std::optional<BmpHeader> ReadBmpHeader(Reader& reader) {
  const auto bytes = reader.at(0, 54);
  const LeView view(bytes);
  BmpHeader h;
  const auto fileSize = view.u32(2);
  const auto dataOffset = view.u32(10);
  const auto headerSize = view.u32(14);
  if (!fileSize || !dataOffset || !headerSize) return std::nullopt;
  h.fileSize = *fileSize;
  h.dataOffset = *dataOffset;
  h.headerSize = *headerSize;
  // The 12-byte header has 16-bit sizes and no compression field; the zero left there makes
  // PixelBytes count it as uncompressed.
  if (h.headerSize == 12) {
    h.width = view.u16(18).value_or(0);
    h.height = view.u16(20).value_or(0);
    h.planes = view.u16(22).value_or(0);
    h.bitsPerPixel = view.u16(24).value_or(0);
    return h;
  }
  const auto width = view.u32(18);
  const auto height = view.u32(22);
  if (!width || !height) return std::nullopt;
  h.width = static_cast<std::int32_t>(*width);
  h.height = static_cast<std::int32_t>(*height);
  // A field the source is too short for becomes 0, and SaneBmp refuses 0 planes or bits.
  h.planes = view.u16(26).value_or(0);
  h.bitsPerPixel = view.u16(28).value_or(0);
  h.compression = view.u32(30).value_or(0);
  h.imageSize = view.u32(34).value_or(0);
  return h;
}

// The header size is looked up first, so 14 + headerSize is computed only for a listed size and
// cannot wrap.
bool SaneBmp(const BmpHeader& h) {
  constexpr std::array kHeaderSizes{12U, 40U, 52U, 56U, 64U, 108U, 124U};
  constexpr std::array kDepths{1U, 4U, 8U, 16U, 24U, 32U};
  return std::find(kHeaderSizes.begin(), kHeaderSizes.end(), h.headerSize) != kHeaderSizes.end() &&
         std::find(kDepths.begin(), kDepths.end(), h.bitsPerPixel) != kDepths.end() && h.planes == 1 && h.width > 0 &&
         h.height != 0 && h.dataOffset >= 14 + h.headerSize && h.dataOffset <= h.fileSize && h.fileSize <= kBmpBound;
}

// The bytes the pixels take, where the header says it.
std::int64_t PixelBytes(const BmpHeader& h) {
  constexpr std::uint32_t kRgb = 0;
  constexpr std::uint32_t kBitFields = 3;
  constexpr std::uint32_t kAlphaBitFields = 6;
  if (h.compression == kRgb || h.compression == kBitFields || h.compression == kAlphaBitFields) {
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, and (240 + 31) / 32 * 4
    // gives 32 bytes.
    const std::int64_t rowBytes = (h.width * h.bitsPerPixel + 31) / 32 * 4;
    return rowBytes * (h.height < 0 ? -h.height : h.height);
  }
  // The size of compressed pixels cannot be worked out from the dimensions, so the header's figure
  // is used, which may be 0.
  return h.imageSize;
}

}  // namespace

std::optional<Recognised> RecogniseBmp(Reader& reader) {
  const auto header = ReadBmpHeader(reader);
  if (!header || !SaneBmp(*header)) return std::nullopt;
  const std::int64_t pixels = PixelBytes(*header);
  // The pixels must fit in the stated file size, though the file may go on after them: data at 54
  // with 320 bytes of pixels needs at least 374.
  if (header->dataOffset + pixels > header->fileSize) return std::nullopt;
  return EndsAt("bmp", header->fileSize, pixels > 0, reader);
}

}  // namespace nuvrel::carve
