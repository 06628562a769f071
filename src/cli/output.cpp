/*
 * Prints the view, the drives and the file types to standard output, and makes names and times
 * from a volume fit to show. PrintView picks JSON, CSV or the table by the format word. Times go
 * from a day count through fileTime and localFields to calendar fields with an offset, which
 * isoTime and LocalTimeText then write in their own layouts. JSON and CSV carry names as data,
 * while the table passes them through TerminalSafe.
 */
#include "cli/output.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/day_count.h"
#include "base/text.h"
#include "dispatch/drive_list.h"
#include "volume/row_texts.h"

namespace nuvrel::cli {
namespace {

// The digits are a minimum width, filled with zeros: prefix \x, value 7 and 2 digits give \x07. A
// two-character prefix and the eight digits of a full unsigned fit the 16 bytes.
std::string hexEscape(const char* prefix, unsigned value, int digits) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%s%0*X", prefix, digits, value);
  return text.data();
}

// The Unix time of a found file's time, and whether it is UTC (NTFS, exFAT)
// or the local time as stored (FAT).
struct FileTime {
  std::time_t seconds;
  bool utc;
};

FileTime fileTime(const TFoundFile& file, double days) {
  // Rounded, not cut off: a day fraction held in a double can lie a hair below the whole second,
  // and truncation would then show the time one second early.
  return {static_cast<std::time_t>(std::llround((days - kUnixEpochDays) * kSecondsPerDay)),
          KeepsUtcTimes(file.FileSystem)};
}

// The local calendar time of a file time and its offset from UTC.
std::tm localFields(const FileTime& t) {
  std::tm tm{};
  if (t.utc) {
    localtime_r(&t.seconds, &tm);
  } else {
    gmtime_r(&t.seconds, &tm);  // the stored fields as they are
    // With -1 mktime works out itself whether summer time was in force on that date; the 0 that
    // gmtime_r leaves would put summer times an hour off.
    tm.tm_isdst = -1;
    std::tm probe = tm;
    // Finds the instant at which local clocks showed the stored fields, so that localtime_r can
    // supply the offset. Stored 12:00 in a zone two hours ahead becomes 10:00 UTC, and comes back
    // as 12:00 with tm_gmtoff 7200.
    const std::time_t asLocal = std::mktime(&probe);
    localtime_r(&asLocal, &tm);
  }
  return tm;
}

// An ISO 8601 local time with its offset, held without an allocation: a
// listing writes two per row.
struct TimeText {
  std::array<char, 64> chars{};
  std::size_t length = 0;
  [[nodiscard]] std::string_view view() const { return {chars.data(), length}; }
};

TimeText isoTime(const TFoundFile& file, double days) {
  TimeText text;
  // A day count of 0 stands for no time and gives an empty text.
  if (days == 0) return text;
  const std::tm tm = localFields(fileTime(file, days));
  text.length = std::strftime(text.chars.data(), text.chars.size(), "%Y-%m-%dT%H:%M:%S", &tm);
  const long offset = tm.tm_gmtoff;
  // The sign is written on its own because the division would lose it: an offset of -1800 has 0
  // whole hours and must still read -00:30. An offset of -12600 gives -03:30.
  const int zone = std::snprintf(text.chars.data() + text.length, text.chars.size() - text.length, "%c%02ld:%02ld",
                                 offset < 0 ? '-' : '+', std::labs(offset) / 3600, std::labs(offset) % 3600 / 60);
  text.length += static_cast<std::size_t>(std::max(zone, 0));
  return text;
}

// Counts terminal columns, not bytes, so that accented or wide letters keep the columns straight.
// A text wider than the column is returned whole, never cut. With right set, the spaces go in
// front.
std::string padded(const std::string& text, int width, bool right) {
  const int pad = std::max(0, width - DisplayWidth(text));
  return right ? std::string(static_cast<std::size_t>(pad), ' ') + text
               : text + std::string(static_cast<std::size_t>(pad), ' ');
}

// The view points into the catalogue's own string, so types must outlive it. An index past the end
// of the list gives an empty name.
std::string_view typeName(const FileTypeCatalogue& types, const TFoundFile& f) {
  return f.TypeIndex < types.FileTypes.size() ? std::string_view(types.FileTypes[f.TypeIndex].TypeName)
                                              : std::string_view{};
}

// Doubles each quote and closes the field with its comma, so a"b is written as "a""b", and the
// function cannot serve for the last column of a row.
void appendCsvQuoted(std::string& line, std::string_view s) {
  line += '"';
  for (std::size_t start = 0;;) {
    const std::size_t quote = s.find('"', start);
    // When no quote is left, quote is npos and the count is still larger than the rest, so substr
    // takes everything up to the end.
    line.append(s.substr(start, quote - start));
    if (quote == std::string_view::npos) break;
    line += "\"\"";
    start = quote + 1;
  }
  line += "\",";
}

void appendNumber(std::string& line, std::int64_t value) {
  std::array<char, 24> digits{};
  // The longest 64-bit value has 20 characters with its sign, so the 24 bytes suffice and the
  // error code needs no test.
  const auto end = std::to_chars(digits.begin(), digits.end(), value).ptr;
  line.append(digits.data(), end);
}

// A million rows repeat the same few words: each status's word is looked up once.
class StatusWords {
 public:
  explicit StatusWords(std::int32_t languageBase) : m_languageBase(languageBase) {}
  const std::string& operator()(std::int8_t status) {
    // The cast maps a negative status to the upper half of the table, -1 to entry 255, so each of
    // the 256 values has its own slot. A filled slot is not written again, so the returned
    // reference holds as long as the object.
    auto& word = m_words[static_cast<std::uint8_t>(status)];
    if (!word) word = StatusText(m_languageBase, status);
    return *word;
  }

 private:
  std::int32_t m_languageBase;
  std::array<std::optional<std::string>, 256> m_words;
};

// The order of the appends has to match the heading line. One buffer serves all rows: clear keeps
// its memory, so a long listing soon stops allocating.
void printCsv(const Catalogue& catalogue, std::int32_t languageBase, const FileTypeCatalogue& types) {
  StatusWords statusWord(languageBase);
  std::string line;
  std::fputs("name,path,status,size,size_bytes,created,modified,type,drive,record\n", stdout);
  for (std::int32_t j : catalogue.ViewIndex) {
    const TFoundFile& f = catalogue.FoundFiles[static_cast<std::size_t>(j)];
    line.clear();
    appendCsvQuoted(line, f.Name);
    appendCsvQuoted(line, f.Path);
    appendCsvQuoted(line, statusWord(f.Status));
    appendCsvQuoted(line, SizeText(f.Size));
    appendNumber(line, f.Size);
    line += ',';
    appendCsvQuoted(line, isoTime(f, f.Created).view());
    appendCsvQuoted(line, isoTime(f, f.Modified).view());
    appendCsvQuoted(line, typeName(types, f));
    line += f.DriveLetter;
    line += ',';
    appendNumber(line, f.RecordNo);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

}  // namespace

std::string TerminalSafe(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto c = NextCodePoint(text, i);
    if (!c) {
      out += hexEscape("\\x", static_cast<unsigned char>(text[start]), 2);
    } else if (*c < 0x20 || *c == 0x7F) {
      out += hexEscape("\\x", static_cast<unsigned>(*c), 2);
    } else if (*c >= 0x80 && *c < 0xA0) {
      out += hexEscape("\\u", static_cast<unsigned>(*c), 4);
    } else {
      out.append(text, start, i - start);
    }
  }
  return out;
}

int DisplayWidth(const std::string& text) {
  int width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = NextCodePoint(text, i);
    // wcwidth follows the LC_CTYPE locale of the process, so a UTF-8 locale has to be set for
    // letters beyond ASCII to be measured.
    const int w = c ? ::wcwidth(static_cast<wchar_t>(*c)) : 1;
    // A valid character for which wcwidth gives -1 counts as 0 columns, and a broken byte as 1.
    width += std::max(w, c ? 0 : 1);
  }
  return width;
}

std::string LocalTimeText(const TFoundFile& file, double days) {
  if (days == 0) return DateColumnText(0);
  const std::tm tm = localFields(fileTime(file, days));
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M", &tm);
  return text.data();
}

std::string IsoTimeText(const TFoundFile& file, double days) { return std::string(isoTime(file, days).view()); }

// A format other than "json" and "csv" prints the table.
void PrintView(const Catalogue& catalogue, std::int32_t languageBase, const FileTypeCatalogue& types,
               const std::string& format) {
  const auto rowOf = [&](std::int32_t j) -> const TFoundFile& {
    return catalogue.FoundFiles[static_cast<std::size_t>(j)];
  };
  if (format == "json") {
    nlohmann::json rows = nlohmann::json::array();
    for (std::int32_t j : catalogue.ViewIndex) {
      const TFoundFile& f = rowOf(j);
      rows.push_back({{"name", f.Name},
                      {"path", f.Path},
                      {"status", StatusText(languageBase, f.Status)},
                      {"status_value", f.Status},
                      {"size", SizeText(f.Size)},
                      {"size_bytes", f.Size},
                      {"created", IsoTimeText(f, f.Created)},
                      {"modified", IsoTimeText(f, f.Modified)},
                      {"type", std::string(typeName(types, f))},
                      {"type_number", f.TypeIndex},
                      {"drive", std::string(1, f.DriveLetter)},
                      {"file_system", std::string(FileSystemName(f.FileSystem))},
                      {"record", f.RecordNo}});
    }
    // With the replace handler, bytes that are not valid UTF-8 come out as U+FFFD; the default
    // handler would throw and the whole listing would be lost. The false leaves letters beyond
    // ASCII as they are.
    std::cout << rows.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return;
  }
  if (format == "csv") {
    printCsv(catalogue, languageBase, types);
    return;
  }
  // A first pass over the view finds the widest status word, since its length depends on the
  // language; the heading sets the least width.
  int statusWidth = DisplayWidth("STATUS");
  for (std::int32_t j : catalogue.ViewIndex)
    statusWidth = std::max(statusWidth, DisplayWidth(StatusText(languageBase, rowOf(j).Status)));
  std::cout << padded("RECORD", 10, false) << ' ' << padded("STATUS", statusWidth, false) << ' '
            << padded("BYTES", 12, true) << "  " << padded("CREATED", 16, false) << "  "
            << padded("MODIFIED", 16, false) << "  PATH AND NAME   (times in local time)\n";
  for (std::int32_t j : catalogue.ViewIndex) {
    const TFoundFile& f = rowOf(j);
    std::cout << padded(std::string(1, f.DriveLetter) + ":" + std::to_string(f.RecordNo), 10, false) << ' '
              << padded(StatusText(languageBase, f.Status), statusWidth, false) << ' '
              << padded(std::to_string(f.Size), 12, true) << "  " << LocalTimeText(f, f.Created) << "  "
              << LocalTimeText(f, f.Modified) << "  " << TerminalSafe(f.Path + f.Name) << '\n';
  }
}

void PrintDrives(const Catalogue& catalogue) {
  // The widths here and in the row format below belong together: the row's letter, colon and two
  // spaces fill the same four columns as the heading's %-3s and its space.
  std::printf("%-3s %-3s %-6s %10s %10s %8s  %-32s %4s %10s  %s\n", "", "", "FS", "SIZE", "FREE", "CLUSTER", "SOURCE",
              "PART", "START", "MOUNTED ON");
  for (const DriveInfo& drive : catalogue.Drives) {
    // A device the user may not open tells nothing of its volume until it is unlocked.
    const std::string fileSystem = drive.Locked ? "locked"
                                   : drive.FileSystem == FileSystemKind::None
                                       ? "-"
                                       : std::string(FileSystemName(drive.FileSystem));
    // What the volume does not tell is "?", never a 0 that reads as full.
    const std::string free = drive.FreeBytes == kFreeBytesUnknown ? "?" : SizeText(drive.FreeBytes);
    const std::string cluster = drive.ClusterSize > 0 ? std::to_string(drive.ClusterSize) : "?";
    // A partition of a whole disk: its number and first sector in the disk.
    const bool partition = drive.Partition != 0;
    const std::string number = partition ? std::to_string(drive.Partition) : "-";
    // The byte offset is told in units of 512 bytes: a partition at 1048576 starts at sector 2048.
    const std::string start = partition ? std::to_string(drive.Extent.offset / 512) : "-";
    std::printf("%-3s %c:  %-6s %10s %10s %8s  %-32s %4s %10s  %s\n", drive.Selected != 0 ? "[x]" : "[ ]", drive.Letter,
                fileSystem.c_str(), SizeText(drive.TotalBytes).c_str(), free.c_str(), cluster.c_str(),
                TerminalSafe(drive.Source).c_str(), number.c_str(), start.c_str(),
                drive.MountPoint.empty() ? "-" : TerminalSafe(drive.MountPoint).c_str());
  }
}

// Leaves out entries numbered 0, as TypeByNumberOrName does, so a type that is listed can also be
// chosen.
void PrintTypes(const FileTypeCatalogue& types) {
  for (const T_app& t : types.FileTypes)
    if (t.TypeNo != 0) std::printf("%3u  %s\n", static_cast<unsigned>(t.TypeNo), t.TypeName.c_str());
}

}  // namespace nuvrel::cli
