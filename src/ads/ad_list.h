#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::ads {

// One usable line of an ad list: where the picture is, where a click leads,
// how long it shows, and the file name it is cached under.
struct AdLine {
  std::string pictureAddress;
  std::string link;
  std::uint32_t seconds = 0;
  std::string localName;
};

// The bounds a list from the network is held to.
inline constexpr std::size_t kMostListBytes = std::size_t{2} << 20;
inline constexpr std::size_t kMostListLines = 1000;
inline constexpr std::size_t kMostPictureBytes = std::size_t{4} << 20;
inline constexpr std::uint32_t kDefaultSeconds = 30;
inline constexpr std::uint32_t kFewestSeconds = 1;
inline constexpr std::uint32_t kMostSeconds = 3600;

// The blank-separated fields of a line; a field in double quotes may hold blanks.
std::vector<std::string> SplitFields(std::string_view line);

// The cache name of a picture address: what follows its last "/", in lower
// case; an address without "/" whole, its case kept.
std::string LocalName(std::string_view pictureAddress);

// A name that can only be a file inside the cache folder: not empty, no
// separator, no NUL or control character, not "." or "..".
bool SafeCacheName(std::string_view name);

// Whether a click may hand the link to the desktop's opener: an http or
// https address (the scheme in any case) with a host, and no blank or
// control character in it. Any other scheme (javascript:, file:, a program's
// own) could run something.
bool WebLink(std::string_view link);

// A line with at least three fields, the first not empty and the second a
// web link, whose local name is safe and ends in ".jpg" or ".jpeg"; nothing
// otherwise. A display time that is no whole number counts as 30 seconds;
// any time is held between 1 second and an hour.
std::optional<AdLine> ParseAdLine(std::string_view line);

// The lines of a list, at most kMostListLines of them.
std::vector<std::string> SplitLines(std::string_view list);

// A line of the local list: local name, link and seconds, each in double
// quotes when it holds a blank or a quote.
std::string LocalListLine(const AdLine& ad);

// An HTTP date: "Tue, 01 Jan 2008 12:00:00 GMT".
std::string HttpDate(std::int64_t unixSeconds);

// The cache folder of a LocalCacheDir: one that begins with ".\" (or "./")
// lies in the base folder; always with a closing separator.
std::string CacheFolder(std::string_view localCacheDir, std::string_view base);

// The cached pictures (lower-case .jpeg and .jpg names) that no line of the
// list begins with: they are deleted after a run.
std::vector<std::string> StaleCachedPictures(const std::vector<std::string>& cachedNames,
                                             const std::vector<std::string>& listLines);

}  // namespace nuvrel::ads
