#include "carve/recognise.h"

#include <array>
#include <cstring>
#include <string_view>

#include "carve/formats.h"

namespace nuvrel::carve {

namespace {

bool Starts(std::span<const std::uint8_t> head, std::size_t offset, std::string_view text) {
  return head.size() >= offset + text.size() && std::memcmp(head.data() + offset, text.data(), text.size()) == 0;
}

bool JpegStart(std::span<const std::uint8_t> h) { return Starts(h, 0, "\xFF\xD8\xFF"); }
bool PngStart(std::span<const std::uint8_t> h) { return Starts(h, 0, "\x89PNG\r\n\x1A\n"); }
bool GifStart(std::span<const std::uint8_t> h) { return Starts(h, 0, "GIF87a") || Starts(h, 0, "GIF89a"); }
bool BmpStart(std::span<const std::uint8_t> h) { return Starts(h, 0, "BM"); }
bool TiffStart(std::span<const std::uint8_t> h) {
  return Starts(h, 0, std::string_view("II*\0", 4)) || Starts(h, 0, std::string_view("MM\0*", 4));
}
bool IsoMediaStart(std::span<const std::uint8_t> h) { return Starts(h, 4, "ftyp"); }
bool RiffStart(std::span<const std::uint8_t> h) { return Starts(h, 0, "RIFF"); }
bool Mp3Start(std::span<const std::uint8_t> h) { return Starts(h, 0, "ID3"); }
// An MPEG audio frame's sync: eleven bits set (the recogniser checks the rest of the header).
bool Mp3FrameStart(std::span<const std::uint8_t> h) { return h.size() >= 4 && h[0] == 0xFF && (h[1] & 0xE0U) == 0xE0U; }
// A QuickTime movie of the time before ftyp: its first box one that such files begin with.
bool QuickTimeStart(std::span<const std::uint8_t> h) {
  return Starts(h, 4, "moov") || Starts(h, 4, "mdat") || Starts(h, 4, "wide") || Starts(h, 4, "free") ||
         Starts(h, 4, "skip") || Starts(h, 4, "pnot");
}
bool PdfStart(std::span<const std::uint8_t> h) { return Starts(h, 0, "%PDF-"); }
bool ZipStart(std::span<const std::uint8_t> h) { return Starts(h, 0, "PK\x03\x04"); }
bool SqliteStart(std::span<const std::uint8_t> h) { return Starts(h, 0, std::string_view("SQLite format 3\0", 16)); }

struct Recogniser {
  bool (*starts)(std::span<const std::uint8_t>) = nullptr;
  std::optional<Recognised> (*recognise)(Reader&) = nullptr;
  // Two bytes ("BM") meet every sector of a disk's worth of data by chance
  // too often to be looked for at sector starts.
  bool atSectors = true;
};

constexpr std::array kRecognisers{
    Recogniser{JpegStart, RecogniseJpeg},
    Recogniser{PngStart, RecognisePng},
    Recogniser{GifStart, RecogniseGif},
    Recogniser{BmpStart, RecogniseBmp, false},
    Recogniser{TiffStart, RecogniseTiff},
    Recogniser{IsoMediaStart, RecogniseIsoMedia},
    Recogniser{RiffStart, RecogniseRiff},
    Recogniser{Mp3Start, RecogniseMp3},
    Recogniser{PdfStart, RecognisePdf},
    Recogniser{ZipStart, RecogniseZip},
    Recogniser{SqliteStart, RecogniseSqlite},
    // Weaker starts, at cluster starts only: the recognisers ask for a
    // chain of frames, or of boxes with a movie box among them.
    Recogniser{Mp3FrameStart, RecogniseMp3, false},
    Recogniser{QuickTimeStart, RecogniseIsoMedia, false},
};

}  // namespace

std::optional<Recognised> Recognise(std::span<const std::uint8_t> head, ByteSource& source, StartKind kind) {
  for (const auto& recogniser : kRecognisers) {
    if (kind == StartKind::Sector && !recogniser.atSectors) continue;
    if (!recogniser.starts(head)) continue;
    Reader reader(source);
    if (auto found = recogniser.recognise(reader)) return found;
  }
  return std::nullopt;
}

}  // namespace nuvrel::carve
