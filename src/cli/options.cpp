/*
 * Turns the selection options as typed into a checked Selection, and record choices into indices
 * of found files. CheckSelection works through the options in turn, with small parsers for drive
 * letters, records and days, and returns the first complaint as text; std::nullopt means that all
 * is well. ResolveRecords comes later, when there is a catalogue with a view to look the stored
 * choices up in.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "base/day_count.h"
#include "i18n/lang_text.h"

namespace nuvrel::cli {
namespace {

// An open end of a date range reaches this far.
constexpr double kFarDays = 1e9;

// Takes "c", "C" and "c:" alike and gives 'c'. The length is tested first, so an empty text never
// reaches text[0]; the casts are needed because isalpha and tolower are undefined for negative
// char values.
std::optional<char> driveLetter(const std::string& text) {
  const bool plain = text.size() == 1 || (text.size() == 2 && text[1] == ':');
  if (!plain || std::isalpha(static_cast<unsigned char>(text[0])) == 0) return std::nullopt;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
}

// "d:74" gives drive 'd' and number 74; a bare "74" leaves the drive at 0. Only the first colon
// splits, so "d::74" fails at the digit test.
std::optional<RecordChoice> recordChoice(const std::string& text) {
  RecordChoice choice;
  std::string number = text;
  if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
    const auto letter = driveLetter(text.substr(0, colon));
    if (!letter) return std::nullopt;
    choice.drive = *letter;
    number = text.substr(colon + 1);
  }
  // Ten digits are the length of INT32_MAX, 2147483647, and fit a long long, so stoll cannot
  // throw; 9999999999 gets through here and is refused by the range test below.
  if (number.empty() || number.size() > 10 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  const long long value = std::stoll(number);
  if (value > INT32_MAX) return std::nullopt;
  choice.number = static_cast<std::int32_t>(value);
  return choice;
}

// One range of the modified or the created date; false when a day is wrong.
bool dateRange(const std::string& from, const std::string& to, std::uint8_t kind, TCustomFilter& filter) {
  // Without a bound the filter stays untouched, so the call for the created date does not undo
  // what the call for the modified date set.
  if (from.empty() && to.empty()) return true;
  const auto a = from.empty() ? std::optional<double>(-kFarDays) : ParseDay(from);
  const auto b = to.empty() ? std::optional<double>(kFarDays) : ParseDay(to);
  if (!a || !b) return false;
  filter.ByDate = true;
  filter.DateKind = kind;
  // Only days that were typed go through DayStart and DayEnd; an open end keeps its plus or minus
  // kFarDays.
  filter.DateFrom = from.empty() ? *a : DayStart(*a);
  filter.DateTo = to.empty() ? *b : DayEnd(*b);
  return true;
}

}  // namespace

std::optional<double> ParseDay(const std::string& text) {
  int year = 0;
  int month = 0;
  int day = 0;
  char tail = 0;
  // The %c catches what follows the day: "2024-5-311" has ten characters too, but it converts four
  // fields where exactly three are wanted.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // timegm reads the fields as UTC, so the user's time zone cannot shift the day, and it writes
  // the normalised date back into tm, which the test below relies on.
  const std::time_t t = timegm(&tm);
  // timegm moves 2026-02-30 on to March: a day that moved does not exist.
  if (tm.tm_year != year - 1900 || tm.tm_mon != month - 1 || tm.tm_mday != day) return std::nullopt;
  // 2024-05-31 is day 19874 after 1970-01-01; counted from 1899-12-30 it becomes 45443.
  return static_cast<double>(t) / kSecondsPerDay + kUnixEpochDays;
}

// Numbers are compared as text, so "7" finds type 7 but "07" does not. Entries numbered 0 are
// passed over, which leaves 0 free to mean no match.
std::uint16_t TypeByNumberOrName(const FileTypeCatalogue& types, const std::string& text) {
  for (const T_app& t : types.FileTypes)
    if (t.TypeNo != 0 && (std::to_string(t.TypeNo) == text || t.TypeName == text)) return t.TypeNo;
  return 0;
}

// Expects a freshly made selection: letters and records are appended, and the tests for an unknown
// language or sort key rely on the defaults 0 and -1. After a complaint the selection may be half
// filled.
std::optional<std::string> CheckSelection(const SelectionOptions& options, const FileTypeCatalogue& types,
                                          Selection& selection) {
  if (!options.lang.empty()) {
    for (const auto& language : i18n::Languages())
      if (language.code == options.lang) selection.languageBase = language.base;
    if (selection.languageBase == 0) return "unknown language " + options.lang;
  }
  for (const std::string& d : options.drives) {
    const auto letter = driveLetter(d);
    if (!letter) return "a drive is one letter, as c or c:, not " + d;
    selection.drives.push_back(*letter);
  }
  TCustomFilter& f = selection.filter;
  if (!options.name.empty()) {
    f.ByName = true;
    f.NamePart = options.name;
  }
  const bool modified = !options.modifiedFrom.empty() || !options.modifiedTo.empty();
  const bool created = !options.createdFrom.empty() || !options.createdTo.empty();
  // The filter holds a single date range, with DateKind telling which date it is for, so a second
  // one would overwrite the first.
  if (modified && created) return "choose a range of the modified or of the created date, not both";
  if (!dateRange(options.modifiedFrom, options.modifiedTo, 0, f) ||
      !dateRange(options.createdFrom, options.createdTo, 1, f))
    return "dates are days that exist, written YYYY-MM-DD";
  if (options.atLeast && options.atMost) return "--at-least and --at-most cannot be combined";
  // The optional is tested, not its value, so a limit of 0 bytes still switches the size filter
  // on.
  if (const auto limit = options.atLeast ? options.atLeast : options.atMost) {
    if (*limit < 0) return "a size is a number of bytes, 0 or more";
    f.BySize = true;
    f.SizeKind = options.atLeast ? 0 : 1;
    f.SizeLimit = *limit;
  }
  f.HideOverwritten = options.hideOverwritten;
  f.HideTemporary = options.hideTemporary;
  if (!options.sort.empty()) {
    // The position in this list is the sort key: "size" gives 4. "none" gives 0, which differs
    // from the -1 of an option left out. Another order here would change the key behind each word.
    static constexpr std::array<const char*, 7> kKeys{"none", "name", "path", "status", "size", "created", "modified"};
    for (std::size_t k = 0; k < kKeys.size(); ++k)
      if (options.sort == kKeys[k]) selection.sortKey = static_cast<int>(k);
    if (selection.sortKey < 0)
      return "unknown sort key " + options.sort + " (none, name, path, status, size, created, modified)";
  }
  if (!options.type.empty()) {
    selection.typeNo = TypeByNumberOrName(types, options.type);
    if (selection.typeNo == 0) return "unknown file type " + options.type + " (nuvrel-cli types lists them)";
  }
  if (!options.folder.empty()) {
    std::string folder = options.folder;
    // "C:\Docs" gains its closing backslash, and a bare "C:" becomes the root of the drive; "C"
    // ends up two characters long and is refused below.
    if (folder.back() != '\\') folder += '\\';
    if (folder.size() < 3 || !driveLetter(folder.substr(0, 1)) || folder.compare(1, 2, ":\\") != 0)
      return "a folder is written as listed, C:\\Docs\\, not " + options.folder;
    selection.folder = folder;
  }
  for (const std::string& r : options.records) {
    const auto choice = recordChoice(r);
    if (!choice) return "a record is a number, or a drive and a number as d:74, not " + r;
    selection.records.push_back(*choice);
  }
  return std::nullopt;
}

// Searches ViewIndex only, so a found file that the view leaves out cannot be named. What goes
// into records are indices into FoundFiles, not record numbers; a choice that matches nothing adds
// nothing.
std::optional<std::string> ResolveRecords(const Catalogue& catalogue, const std::vector<RecordChoice>& choices,
                                          std::vector<std::int32_t>& records) {
  for (const RecordChoice& choice : choices) {
    std::vector<std::int32_t> matches;
    for (std::int32_t j : catalogue.ViewIndex) {
      const TFoundFile& f = catalogue.FoundFiles[static_cast<std::size_t>(j)];
      // recordChoice gives letters in lower case, so DriveLetter must be in lower case too for a
      // match.
      if (f.RecordNo == choice.number && (choice.drive == 0 || f.DriveLetter == choice.drive)) matches.push_back(j);
    }
    if (matches.size() > 1) {
      std::string list;
      for (std::int32_t j : matches) {
        const TFoundFile& f = catalogue.FoundFiles[static_cast<std::size_t>(j)];
        list += "\n  " + std::string(1, f.DriveLetter) + ":" + std::to_string(f.RecordNo) + "  " + f.Path + f.Name;
      }
      return "record " + std::to_string(choice.number) + " names files on more than one drive; say which:" + list;
    }
    records.insert(records.end(), matches.begin(), matches.end());
  }
  return std::nullopt;
}

}  // namespace nuvrel::cli
