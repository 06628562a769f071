#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/be_view.h"
#include "carve/formats.h"

namespace nuvrel::carve {

// --- ISO base media (MP4, MOV, 3GP, HEIC) -----------------------------------

namespace {

constexpr std::int64_t kIsoMediaBound = 4096 * kMiB;
constexpr int kMaxBoxes = 100000;
constexpr int kMaxMovieBoxes = 4096;
constexpr std::int64_t kSeconds1904To1970 = 2082844800;

// The boxes that stand at the top level of these files; a header with any
// other type after the last box is the next thing in the free space.
constexpr std::array<std::string_view, 18> kTopLevelBoxes{
    "ftyp", "moov", "mdat", "free", "skip", "wide", "meta", "uuid", "pdin",
    "moof", "mfra", "styp", "sidx", "ssix", "prft", "emsg", "pnot", "junk",
};

bool IsTopLevelBox(std::span<const std::uint8_t> type) {
  if (type.size() != 4) return false;
  const std::string_view name(reinterpret_cast<const char*>(type.data()), 4);
  return std::find(kTopLevelBoxes.begin(), kTopLevelBoxes.end(), name) != kTopLevelBoxes.end();
}

struct Box {
  std::int64_t size = 0;  // 0: to the end of the file
  std::int64_t header = 8;
};

std::optional<Box> ReadBox(Reader& reader, std::int64_t offset) {
  const auto size = reader.be32(offset);
  if (!size) return std::nullopt;
  if (*size == 1) {
    const auto wide = reader.be64(offset + 8);
    if (!wide) return std::nullopt;
    // A size past the bound is kept as the bound so that sums cannot overflow.
    return Box{static_cast<std::int64_t>(std::min<std::uint64_t>(*wide, kIsoMediaBound + 1)), 16};
  }
  return Box{*size, 8};
}

const char* BrandExtension(std::span<const std::uint8_t> brand) {
  const std::string_view name(reinterpret_cast<const char*>(brand.data()), brand.size());
  if (name == "qt  ") return "mov";
  if (name == "heic" || name == "heix" || name == "mif1" || name == "msf1" || name == "heim" || name == "heis") {
    return "heic";
  }
  if (name.starts_with("3g")) return "3gp";
  if (name == "M4A " || name == "M4B ") return "m4a";
  return "mp4";
}

// The creation time in the movie header among the boxes in [offset, end).
std::int64_t MovieCreated(Reader& reader, std::int64_t offset, std::int64_t end) {
  for (int boxes = 0; boxes < kMaxMovieBoxes && offset + 8 <= end; ++boxes) {
    const auto box = ReadBox(reader, offset);
    if (!box || box->size < box->header) return 0;
    if (reader.matches(offset + 4, "mvhd")) {
      const auto version = reader.u8(offset + box->header);
      const std::int64_t field = offset + box->header + 4;
      const auto seconds = version == 1 ? reader.be64(field) : std::optional<std::uint64_t>(reader.be32(field));
      if (!seconds || *seconds == 0 || *seconds > static_cast<std::uint64_t>(INT64_MAX)) return 0;
      return static_cast<std::int64_t>(*seconds) - kSeconds1904To1970;
    }
    offset += box->size;
  }
  return 0;
}

}  // namespace

std::optional<Recognised> RecogniseIsoMedia(Reader& reader) {
  // Without ftyp (QuickTime movies of old, and some cameras' still), the
  // chain of boxes alone says what it is: it must hold a movie box.
  const bool typed = reader.matches(4, "ftyp");
  const auto brand = reader.at(8, 4);
  if (typed && brand.size() < 4) return std::nullopt;
  const char* extension = typed ? BrandExtension(brand) : "mov";
  std::int64_t offset = 0;
  bool content = false;
  bool movie = false;
  std::int64_t made = 0;
  for (int boxes = 0; boxes < kMaxBoxes; ++boxes) {
    const auto type = reader.at(offset + 4, 4);
    if (type.empty() && reader.reaches(offset)) break;  // the source ends with the last box
    if (offset > 0 && !IsTopLevelBox(type)) break;
    const auto box = ReadBox(reader, offset);
    if (!box && !typed) return std::nullopt;
    if (!box) return CutAtBound(extension, kIsoMediaBound, reader);
    if (box->size == 0 || offset + box->size > kIsoMediaBound) {
      if (!typed) return std::nullopt;
      return CutAtBound(extension, kIsoMediaBound, reader);
    }
    if (box->size < box->header) {
      if (offset == 0) return std::nullopt;
      break;
    }
    if (reader.matches(offset + 4, "moov")) {
      content = movie = true;
      made = MovieCreated(reader, offset + box->header, offset + box->size);
    }
    content = content || reader.matches(offset + 4, "meta");
    offset += box->size;
  }
  if (!typed && !movie) return std::nullopt;
  Recognised found = EndsAt(extension, offset, content, reader);
  found.made = made;
  found.madeIsUtc = made != 0;
  return found;
}

// --- RIFF (AVI, WAV) --------------------------------------------------------

namespace {

constexpr std::int64_t kRiffBound = 4096 * kMiB;

// Files hold a few lists at the top of their form; more is not such a file.
constexpr int kMaxChunks = 65536;

// Whether the chunks inside the form [from, end) follow each other up to its end.
bool ChunksTile(Reader& reader, std::int64_t from, std::int64_t end) {
  std::int64_t offset = from;
  for (int chunks = 0; offset + 8 <= end; ++chunks) {
    if (chunks == kMaxChunks) return false;
    const auto size = reader.le32(offset + 4);
    if (!size) return false;
    offset += 8 + *size + (*size & 1U);
  }
  return offset == end || offset == end + 1;
}

}  // namespace

std::optional<Recognised> RecogniseRiff(Reader& reader) {
  const char* extension = nullptr;
  if (reader.matches(8, "WAVE")) extension = "wav";
  if (reader.matches(8, "AVI ")) extension = "avi";
  if (extension == nullptr) return std::nullopt;
  std::int64_t end = 0;
  bool tiles = true;
  // Large AVI files go on in further RIFF forms of extension data.
  do {
    const auto size = reader.le32(end + 4);
    if (!size) return CutAtBound(extension, kRiffBound, reader);
    const std::int64_t formEnd = end + 8 + *size;
    if (formEnd > kRiffBound) return CutAtBound(extension, kRiffBound, reader);
    tiles = tiles && ChunksTile(reader, end + 12, formEnd);
    end = formEnd + (*size & 1U);
  } while (reader.matches(end, "RIFF") && reader.matches(end + 8, "AVIX"));
  return EndsAt(extension, end, tiles, reader);
}

// --- MP3 --------------------------------------------------------------------

namespace {

constexpr std::int64_t kMp3Bound = 512 * kMiB;

struct FrameHeader {
  int version = 0;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  int layer = 0;    // 3: layer I, 2: layer II, 1: layer III
  int sampleRate = 0;
  std::int64_t length = 0;
};

std::optional<FrameHeader> ReadFrameHeader(std::span<const std::uint8_t> bytes) {
  constexpr std::array<std::array<int, 16>, 5> kBitRates{{
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // MPEG-2 layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // MPEG-2 layers II, III
  }};
  constexpr std::array<int, 3> kRates{44100, 48000, 32000};
  if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0U) != 0xE0U) return std::nullopt;
  FrameHeader h;
  h.version = (bytes[1] >> 3) & 3;
  h.layer = (bytes[1] >> 1) & 3;
  const int rateIndex = bytes[2] >> 4;
  const int sampleIndex = (bytes[2] >> 2) & 3;
  const int padding = (bytes[2] >> 1) & 1;
  if (h.version == 1 || h.layer == 0 || sampleIndex == 3) return std::nullopt;
  const bool mpeg1 = h.version == 3;
  const std::size_t table = mpeg1 ? static_cast<std::size_t>(3 - h.layer) : (h.layer == 3 ? 3 : 4);
  const std::int64_t bitRate = std::int64_t{kBitRates[table][static_cast<std::size_t>(rateIndex)]} * 1000;
  if (bitRate == 0) return std::nullopt;
  h.sampleRate = kRates[static_cast<std::size_t>(sampleIndex)] >> (mpeg1 ? 0 : (h.version == 2 ? 1 : 2));
  if (h.layer == 3) {
    h.length = (12 * bitRate / h.sampleRate + padding) * 4;
  } else if (h.layer == 1 && !mpeg1) {
    h.length = 72 * bitRate / h.sampleRate + padding;
  } else {
    h.length = 144 * bitRate / h.sampleRate + padding;
  }
  return h;
}

// The size of the ID3v2 tag at the start, its four size bytes holding seven bits each.
std::optional<std::int64_t> TagSize(Reader& reader) {
  const auto bytes = reader.at(0, 10);
  if (bytes.size() < 10) return std::nullopt;
  std::int64_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    if ((bytes[i] & 0x80U) != 0) return std::nullopt;
    size = (size << 7) | bytes[i];
  }
  const bool footer = (bytes[5] & 0x10U) != 0;
  return 10 + size + (footer ? 10 : 0);
}

}  // namespace

std::optional<Recognised> RecogniseMp3(Reader& reader) {
  // Without a tag the frames alone say it is a stream: enough of them in a
  // chain that eleven set bits and a sane header cannot be chance.
  constexpr int kUntaggedFrames = 8;
  const bool tagged = reader.matches(0, "ID3");
  const auto tag = tagged ? TagSize(reader) : std::optional<std::int64_t>(0);
  if (!tag) return std::nullopt;
  std::int64_t offset = *tag;
  std::optional<FrameHeader> first;
  int frames = 0;
  while (offset < kMp3Bound) {
    const auto header = ReadFrameHeader(reader.at(offset, 4));
    // Frames of one stream keep their version, layer and rate.
    if (!header || (first && (header->version != first->version || header->layer != first->layer ||
                              header->sampleRate != first->sampleRate))) {
      break;
    }
    if (!first) first = header;
    if (!reader.reaches(offset + header->length)) {
      if (!tagged && frames < kUntaggedFrames) return std::nullopt;
      return CutAtBound("mp3", kMp3Bound, reader);
    }
    offset += header->length;
    ++frames;
  }
  if (frames == 0 || (!tagged && frames < kUntaggedFrames)) return std::nullopt;
  if (offset >= kMp3Bound) return CutAtBound("mp3", kMp3Bound, reader);
  constexpr std::int64_t kTrailingTag = 128;
  if (reader.matches(offset, "TAG") && reader.reaches(offset + kTrailingTag)) offset += kTrailingTag;
  return EndsAt("mp3", offset, frames > 1, reader);
}

}  // namespace nuvrel::carve
