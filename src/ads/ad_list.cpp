/*
 * Turns the text of an ad list into usable entries, and entries back into lines of the local list.
 * A list is cut by SplitLines, and ParseAdLine then splits each line into fields, checks the link,
 * derives the cache name from the picture's address and drops the line when a check fails.
 * LocalListLine writes the quoting that SplitFields reads. The functions share no state; what they
 * need comes in as arguments.
 */
#include "ads/ad_list.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace nuvrel::ads {
namespace {

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Compares the case as it stands, so "a.JPG" is no picture here; names out of an address with "/"
// arrive in lower case.
bool isPicture(std::string_view name) { return endsWith(name, ".jpg") || endsWith(name, ".jpeg"); }

// Only the text is folded to lower case, so the head must be given in lower case already.
bool startsWithNoCase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && std::equal(head.begin(), head.end(), text.begin(), [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
         });
}

// An empty field is quoted too, or it would vanish between the blanks and shift the fields after
// it.
std::string quotedWhenNeeded(const std::string& field) {
  if (field.find_first_of(" \"") == std::string::npos && !field.empty()) return field;
  std::string out = "\"";
  for (char c : field) out += c == '"' ? '\'' : c;  // a quote cannot stand inside a quoted field
  return out + "\"";
}

}  // namespace

// A quote opens a quoted field only at the field's start: ab"c d" gives the two fields ab"c and
// d". An unclosed quote takes the rest of the line, and "" gives an empty field that still counts.
std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Blanks at the end of the line add no empty field.
    if (i == line.size()) break;
    std::string field;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? line.size() : close;
      field = line.substr(i + 1, end - i - 1);
      i = end == line.size() ? end : end + 1;
    } else {
      const std::size_t end = std::min(line.find_first_of(" \t", i), line.size());
      field = line.substr(i, end - i);
      i = end;
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

std::string LocalName(std::string_view pictureAddress) {
  const std::size_t slash = pictureAddress.rfind('/');
  if (slash == std::string_view::npos) return std::string(pictureAddress);
  std::string name(pictureAddress.substr(slash + 1));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

bool SafeCacheName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The cast matters where char is signed: bytes of a UTF-8 name from 0x80 up would otherwise be
  // negative and count as control characters.
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

bool WebLink(std::string_view link) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
    if (startsWithNoCase(link, scheme)) {
      const std::string_view rest = link.substr(scheme.size());
      return !rest.empty() && rest.front() != '/' && std::none_of(rest.begin(), rest.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
      });
    }
  return false;
}

std::optional<AdLine> ParseAdLine(std::string_view line) {
  const std::vector<std::string> fields = SplitFields(line);
  // Fields after the third are ignored.
  if (fields.size() < 3 || fields[0].empty() || !WebLink(fields[1])) return std::nullopt;
  AdLine ad{fields[0], fields[1], kDefaultSeconds, LocalName(fields[0])};
  if (!SafeCacheName(ad.localName) || !isPicture(ad.localName)) return std::nullopt;
  std::int64_t seconds = 0;
  const std::string& time = fields[2];
  // The whole field must be a number: "12x", "+5", an empty field or a value too large for 64 bits
  // keeps the default of 30. A number that parses is clamped, so 0 and -5 become 1, and 5000
  // becomes 3600.
  const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), seconds);
  if (error == std::errc{} && end == time.data() + time.size())
    ad.seconds = static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, kFewestSeconds, kMostSeconds));
  return ad;
}

// Empty lines are kept, but a final line break adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(std::string_view list) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < list.size() && lines.size() < kMostListLines) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string LocalListLine(const AdLine& ad) {
  return quotedWhenNeeded(ad.localName) + " " + quotedWhenNeeded(ad.link) + " " + std::to_string(ad.seconds);
}

// The names come from fixed tables because an HTTP date is in English whatever the locale.
// 1199188800 has weekday 2 and month 0, and gives "Tue, 01 Jan 2008 12:00:00 GMT".
std::string HttpDate(std::int64_t unixSeconds) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto seconds = static_cast<std::time_t>(unixSeconds);
  std::tm t{};
  gmtime_r(&seconds, &t);
  std::array<char, 40> text{};
  std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays.at(static_cast<std::size_t>(t.tm_wday)), t.tm_mday,
                kMonths.at(static_cast<std::size_t>(t.tm_mon)), t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text.data();
}

// With the base "/home/u", ".\Ads\New" becomes "/home/u/Ads/New/".
std::string CacheFolder(std::string_view localCacheDir, std::string_view base) {
  std::string folder(localCacheDir);
  if (folder.rfind(".\\", 0) == 0 || folder.rfind("./", 0) == 0) folder = std::string(base) + "/" + folder.substr(2);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::vector<std::string> StaleCachedPictures(const std::vector<std::string>& cachedNames,
                                             const std::vector<std::string>& listLines) {
  std::vector<std::string> stale;
  for (const std::string& name : cachedNames) {
    // Other files in the folder are never reported, so the list itself is not taken for a stale
    // picture.
    if (!isPicture(name)) continue;
    const bool listed = std::any_of(listLines.begin(), listLines.end(),
                                    [&](const std::string& line) { return line.rfind(name, 0) == 0; });
    if (!listed) stale.push_back(name);
  }
  return stale;
}

}  // namespace nuvrel::ads
