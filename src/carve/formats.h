#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "carve/reader.h"
#include "carve/recognise.h"

namespace nuvrel::carve {

inline constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// Each recogniser is called only where its start signature is at the head.
std::optional<Recognised> RecogniseJpeg(Reader& reader);
std::optional<Recognised> RecognisePng(Reader& reader);
std::optional<Recognised> RecogniseGif(Reader& reader);
std::optional<Recognised> RecogniseBmp(Reader& reader);
std::optional<Recognised> RecogniseTiff(Reader& reader);
std::optional<Recognised> RecogniseIsoMedia(Reader& reader);
std::optional<Recognised> RecogniseRiff(Reader& reader);
std::optional<Recognised> RecogniseMp3(Reader& reader);
std::optional<Recognised> RecognisePdf(Reader& reader);
std::optional<Recognised> RecogniseZip(Reader& reader);
std::optional<Recognised> RecogniseSqlite(Reader& reader);

// A file whose structure says it ends at end: cut where the source ends
// first, for then the end is not there to be seen.
Recognised EndsAt(const char* extension, std::int64_t end, bool validated, Reader& reader);
// A file whose end could not be found: cut at the bound its type allows.
Recognised CutAtBound(const char* extension, std::int64_t bound, Reader& reader);

// What a TIFF structure (a file, or the EXIF block of a JPEG) says.
struct TiffFacts {
  std::int64_t end = 0;       // the furthest byte any entry, strip or tile refers to
  bool wellFormed = false;    // every directory read and every reference within the bound
  bool beyondBound = false;   // a reference lies past the bound
  bool hasImageData = false;  // strips or tiles
  bool dng = false;           // a DNGVersion entry
  std::string maker;          // the Make entry
  std::int64_t made = 0;      // DateTimeOriginal, else DateTime; 0 when neither
};
TiffFacts WalkTiff(Reader& reader, std::int64_t bound);

// "YYYY:MM:DD HH:MM:SS" as seconds since 1970 in the same clock; nothing
// when the text is not such a time.
std::optional<std::int64_t> ParseExifTime(std::string_view text);
// Seconds since 1970 of a civil time.
std::int64_t SecondsSince1970(int year, int month, int day, int hour, int minute, int second);

}  // namespace nuvrel::carve
