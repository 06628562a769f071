// nuvrel-cli: the drive table, the scan, the undelete and the wipe of found
// files, and the raw dumps, on the command line.
#include <CLI/CLI.hpp>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/stderr_services.h"
#include "dispatch/dumps.h"
#include "i18n/lang_text.h"
#include "ui/main/drive_list.h"
#include "ui/main/main_logic.h"

namespace {

using nuvrel::TFoundFile;

constexpr int kExitOk = 0;
constexpr int kExitNothing = 1;
constexpr int kExitError = 2;

// The signal handler reaches the stop flag only through a global.
std::atomic<bool>* g_stop = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The first Ctrl+C asks the run to stop through its own last steps; the second ends the program.
extern "C" void onInterrupt(int) {
  if (g_stop != nullptr && !*g_stop) {
    *g_stop = true;
    return;
  }
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
}

struct Selection {
  std::vector<std::string> images;
  std::vector<std::string> drives;  // letters to tick; none: the default (c)
  std::string format = "table";
  std::string name;
  std::string modifiedFrom, modifiedTo, createdFrom, createdTo;
  std::int64_t atLeast = -1, atMost = -1;
  bool hideOverwritten = false, hideTemporary = false;
  std::string type;
  std::string folder;
  std::string sort;
  std::vector<std::int32_t> records;
  std::string lang;
};

// "2024-05-31" as days since 1899-12-30.
std::optional<double> parseDate(const std::string& text) {
  std::tm tm{};
  if (text.size() != 10 || strptime(text.c_str(), "%Y-%m-%d", &tm) == nullptr) return std::nullopt;
  const std::time_t t = timegm(&tm);
  return static_cast<double>(t) / 86400.0 + 25569;
}

// csv and json: the exact time in UTC with seconds, "2024-05-31 14:02:09"
// (the table shows the list's own form, to the minute).
std::string formatDate(double days) {
  if (days == 0) return "";
  const auto seconds = static_cast<std::time_t>(std::llround((days - 25569) * 86400.0));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &tm);
  return text.data();
}

std::string statusText(const nuvrel::Program& program, std::int8_t status) {
  return nuvrel::StatusText(program.LanguageBase, status);
}

void addSelectionOptions(CLI::App* command, Selection& s) {
  command->add_option("IMAGE", s.images, "Disk-image files to attach as drives (c:, d:, ... in this order)")
      ->check(CLI::ExistingFile);
  command->add_option("--drive", s.drives, "Tick this drive letter for the scan (repeatable; default: c)");
  command->add_option("--name", s.name, "Only files whose name contains this text (case-insensitive)");
  command->add_option("--modified-from", s.modifiedFrom, "Only files modified after this day (YYYY-MM-DD)");
  command->add_option("--modified-to", s.modifiedTo, "Only files modified before the end of this day");
  command->add_option("--created-from", s.createdFrom, "Only files created after this day (YYYY-MM-DD)");
  command->add_option("--created-to", s.createdTo, "Only files created before the end of this day");
  command->add_option("--at-least", s.atLeast, "Only files larger than this many bytes");
  command->add_option("--at-most", s.atMost, "Only files smaller than this many bytes");
  command->add_flag("--hide-overwritten", s.hideOverwritten, "Hide files whose content is overwritten");
  command->add_flag("--hide-temporary", s.hideTemporary, "Hide files that look temporary");
  command->add_option("--type", s.type, "Only files of this type (number or name, as in the type list)");
  command->add_option("--folder", s.folder, "Only files directly in this folder, as listed (C:\\Docs\\)");
  command->add_option("--sort", s.sort, "Order: none, name, path, status, size, created, modified");
  command->add_option("--lang", s.lang, "Language of the log lines (en, de, fr, ...)");
}

// Turns the options into the filter and the view; false with a message on a bad value.
bool applySelection(nuvrel::MainLogic& logic, const Selection& s) {
  nuvrel::TCustomFilter& f = logic.Filter;
  if (!s.name.empty()) {
    f.ByName = true;
    f.NamePart = s.name;
  }
  // One date range, of the modified or the created date; an open end reaches far.
  const auto range = [&](const std::string& from, const std::string& to, std::uint8_t kind) {
    if (from.empty() && to.empty()) return true;
    const auto a = from.empty() ? std::optional<double>(-1e9) : parseDate(from);
    const auto b = to.empty() ? std::optional<double>(1e9) : parseDate(to);
    if (!a || !b) return false;
    f.ByDate = true;
    f.DateKind = kind;
    f.DateFrom = from.empty() ? *a : nuvrel::DayStart(*a);
    f.DateTo = to.empty() ? *b : nuvrel::DayEnd(*b);
    return true;
  };
  if ((!s.modifiedFrom.empty() || !s.modifiedTo.empty()) && (!s.createdFrom.empty() || !s.createdTo.empty())) {
    std::fprintf(stderr, "nuvrel-cli: choose a range of the modified or of the created date, not both\n");
    return false;
  }
  if (!range(s.modifiedFrom, s.modifiedTo, 0) || !range(s.createdFrom, s.createdTo, 1)) {
    std::fprintf(stderr, "nuvrel-cli: dates are written YYYY-MM-DD\n");
    return false;
  }
  if (s.atLeast >= 0 && s.atMost >= 0) {
    std::fprintf(stderr, "nuvrel-cli: --at-least and --at-most cannot be combined\n");
    return false;
  }
  if (s.atLeast >= 0 || s.atMost >= 0) {
    f.BySize = true;
    f.SizeKind = s.atLeast >= 0 ? 0 : 1;
    f.SizeLimit = s.atLeast >= 0 ? s.atLeast : s.atMost;
  }
  f.HideOverwritten = s.hideOverwritten;
  f.HideTemporary = s.hideTemporary;

  if (!s.sort.empty()) {
    static constexpr std::array<const char*, 7> keys{"none", "name", "path", "status", "size", "created", "modified"};
    int key = -1;
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (s.sort == keys[k]) key = static_cast<int>(k);
    if (key < 0) {
      std::fprintf(stderr, "nuvrel-cli: unknown sort key %s\n", s.sort.c_str());
      return false;
    }
    nuvrel::SortCatalogue(logic.program().catalogue, key);
  }

  std::uint16_t typeNo = 0;
  if (!s.type.empty()) {
    for (const auto& t : logic.Types.FileTypes)
      if (std::to_string(t.TypeNo) == s.type || (t.TypeNo != 0 && t.TypeName == s.type)) typeNo = t.TypeNo;
    if (typeNo == 0) {
      std::fprintf(stderr, "nuvrel-cli: unknown file type %s\n", s.type.c_str());
      return false;
    }
  }
  std::int32_t folderId = 0;
  char letter = 0;
  if (!s.folder.empty()) {
    std::string wanted = s.folder;
    if (wanted.back() != '\\') wanted += '\\';
    for (const TFoundFile& file : logic.program().catalogue.FoundFiles) {
      if (file.Path.size() == wanted.size() &&
          std::equal(file.Path.begin(), file.Path.end(), wanted.begin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
          })) {
        folderId = file.ParentId;
        letter = file.DriveLetter;
        break;
      }
    }
    if (folderId == 0) {
      std::fprintf(stderr, "nuvrel-cli: no found file lies in %s\n", s.folder.c_str());
      return false;
    }
  }
  logic.set_folder_filter(folderId, letter, folderId != 0 ? 0 : typeNo);
  return true;
}

// Attaches the images, ticks the drives, and runs the scan. False with a message on bad input.
bool prepareAndScan(nuvrel::MainLogic& logic, const Selection& s) {
  nuvrel::Program& program = logic.program();
  if (!s.lang.empty()) {
    bool known = false;
    for (const auto& language : nuvrel::i18n::Languages())
      if (language.code == s.lang) program.LanguageBase = language.base, known = true;
    if (!known) {
      std::fprintf(stderr, "nuvrel-cli: unknown language %s\n", s.lang.c_str());
      return false;
    }
  }
  nuvrel::get_drives(program.catalogue, s.images);
  if (!s.drives.empty()) {
    nuvrel::unselect_all_drives(program.catalogue);
    for (const std::string& d : s.drives) {
      bool found = false;
      for (auto& drive : program.catalogue.Drives)
        if (d.size() >= 1 && std::tolower(static_cast<unsigned char>(d[0])) == drive.Letter)
          drive.Selected = 1, found = true;
      if (!found) {
        std::fprintf(stderr, "nuvrel-cli: there is no drive %s\n", d.c_str());
        return false;
      }
    }
  }
  logic.StartScanClick();
  return true;
}

void printView(const nuvrel::MainLogic& logic, const nuvrel::Program& program, const std::string& format) {
  const auto& catalogue = program.catalogue;
  const auto typeName = [&](const TFoundFile& f) {
    return f.TypeIndex < logic.Types.FileTypes.size() ? logic.Types.FileTypes[f.TypeIndex].TypeName : std::string{};
  };
  if (format == "json") {
    nlohmann::json rows = nlohmann::json::array();
    for (std::int32_t j : catalogue.ViewIndex) {
      const TFoundFile& f = catalogue.FoundFiles[static_cast<std::size_t>(j)];
      rows.push_back({{"name", f.Name},
                      {"path", f.Path},
                      {"status", statusText(program, f.Status)},
                      {"status_value", f.Status},
                      {"size", nuvrel::SizeText(f.Size)},
                      {"size_bytes", f.Size},
                      {"created", formatDate(f.Created)},
                      {"modified", formatDate(f.Modified)},
                      {"type", typeName(f)},
                      {"type_number", f.TypeIndex},
                      {"drive", std::string(1, f.DriveLetter)},
                      {"file_system", std::string(nuvrel::FileSystemName(f.FileSystem))},
                      {"record", f.RecordNo}});
    }
    std::cout << rows.dump(2) << "\n";
    return;
  }
  if (format == "csv") {
    const auto quote = [](const std::string& s) {
      std::string q = "\"";
      for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      return q + "\"";
    };
    std::cout << "name,path,status,size,size_bytes,created,modified,type,drive,record\n";
    for (std::int32_t j : catalogue.ViewIndex) {
      const TFoundFile& f = catalogue.FoundFiles[static_cast<std::size_t>(j)];
      std::cout << quote(f.Name) << ',' << quote(f.Path) << ',' << quote(statusText(program, f.Status)) << ','
                << quote(nuvrel::SizeText(f.Size)) << ',' << f.Size << ',' << quote(formatDate(f.Created)) << ','
                << quote(formatDate(f.Modified)) << ',' << quote(typeName(f)) << ',' << f.DriveLetter << ','
                << f.RecordNo << '\n';
    }
    return;
  }
  std::printf("%-7s %-11s %10s  %-19s  %-19s  %-5s %s\n", "RECORD", "STATUS", "SIZE", "CREATED", "MODIFIED", "DRIVE",
              "PATH AND NAME");
  for (std::int32_t j : catalogue.ViewIndex) {
    const TFoundFile& f = catalogue.FoundFiles[static_cast<std::size_t>(j)];
    std::printf("%-7d %-11s %10s  %-19s  %-19s  %-5c %s%s\n", f.RecordNo, statusText(program, f.Status).c_str(),
                nuvrel::SizeText(f.Size).c_str(), nuvrel::DateColumnText(f.Created).c_str(),
                nuvrel::DateColumnText(f.Modified).c_str(), f.DriveLetter, f.Path.c_str(), f.Name.c_str());
  }
}

// Ticks the records of the view, or, with --record, the records of those numbers.
void tickSelection(nuvrel::MainLogic& logic, const Selection& s) {
  auto& catalogue = logic.program().catalogue;
  if (s.records.empty()) {
    logic.SelectAllFiles();
    return;
  }
  for (std::int32_t j : catalogue.ViewIndex) {
    TFoundFile& f = catalogue.FoundFiles[static_cast<std::size_t>(j)];
    if (std::find(s.records.begin(), s.records.end(), f.RecordNo) != s.records.end()) f.Checked = 1;
  }
}

void printDrives(const nuvrel::Catalogue& catalogue) {
  std::printf("%-3s %-3s %-6s %10s %10s %8s  %-32s %s\n", "", "", "FS", "SIZE", "FREE", "CLUSTER", "SOURCE",
              "MOUNTED ON");
  for (const nuvrel::DriveInfo& drive : catalogue.Drives) {
    std::printf("%-3s %c:  %-6s %10s %10s %8d  %-32s %s\n", drive.Selected != 0 ? "[x]" : "[ ]", drive.Letter,
                drive.FileSystem == nuvrel::FileSystemKind::None
                    ? "-"
                    : std::string(nuvrel::FileSystemName(drive.FileSystem)).c_str(),
                nuvrel::SizeText(drive.TotalBytes).c_str(), nuvrel::SizeText(drive.FreeBytes).c_str(),
                drive.ClusterSize, drive.Source.c_str(), drive.MountPoint.empty() ? "-" : drive.MountPoint.c_str());
  }
}

bool writeDump(const nuvrel::Catalogue& catalogue, const std::string& path, std::span<const std::uint8_t> bytes,
               bool force) {
  const std::string refusal = nuvrel::SaveDump(catalogue, path, bytes, force);
  if (!refusal.empty()) std::fprintf(stderr, "nuvrel-cli: cannot write %s: %s\n", path.c_str(), refusal.c_str());
  return refusal.empty();
}

}  // namespace

int run(int argc, char** argv) {
  CLI::App app{"Nuvrel: finds deleted files on FAT and NTFS volumes and copies them back."};
  app.require_subcommand(1);

  Selection sel;
  std::string targetFolder;
  bool keepFolders = false;
  bool yes = false;
  std::string out;
  std::string dumpDrive = "c";
  bool force = false;

  CLI::App* drives = app.add_subcommand("drives", "List the drives: the image files given, then block devices.");
  drives->add_option("IMAGE", sel.images, "Disk-image files to attach")->check(CLI::ExistingFile);

  CLI::App* scan = app.add_subcommand("scan", "Scan the ticked drives and list the deleted files found.");
  addSelectionOptions(scan, sel);
  scan->add_option("--format", sel.format, "table, csv or json")->check(CLI::IsMember({"table", "csv", "json"}));

  CLI::App* undelete = app.add_subcommand("undelete", "Scan, then copy the selected found files into a folder.");
  addSelectionOptions(undelete, sel);
  undelete->add_option("--to", targetFolder, "The folder to copy into (made when missing)")->required();
  undelete->add_flag("--keep-folders", keepFolders, "Recreate each file's folder path below the target");
  undelete->add_option("--record", sel.records, "Only the found files with this record number (repeatable)");

  CLI::App* wipe = app.add_subcommand("wipe", "Scan, then overwrite the remains of the selected found files.");
  addSelectionOptions(wipe, sel);
  wipe->add_option("--record", sel.records, "Only the found files with this record number (repeatable)");
  wipe->add_flag("--yes", yes, "Do not ask for confirmation");

  CLI::App* dumpRecord = app.add_subcommand("dump-record", "Scan, then save the 1024 bytes of an NTFS file record.");
  addSelectionOptions(dumpRecord, sel);
  dumpRecord->add_option("--record", sel.records, "The record number of the found file")->required();
  dumpRecord->add_option("--out", out, "The file to write (never an image being read)")->required();
  dumpRecord->add_flag("--force", force, "Replace the file given by --out when it exists");

  CLI::App* dumpSector = app.add_subcommand("dump-sector", "Save sector 0 of a drive.");
  dumpSector->add_option("IMAGE", sel.images, "Disk-image files to attach")->check(CLI::ExistingFile);
  dumpSector->add_option("--drive", dumpDrive, "The drive letter (default c)");
  dumpSector->add_option("--out", out, "The file to write (never an image being read)")->required();
  dumpSector->add_flag("--force", force, "Replace the file given by --out when it exists");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is a success; every other parse failure is bad arguments.
    return app.exit(e) == 0 ? kExitOk : kExitError;
  }

  nuvrel::cli::StderrServices services;
  nuvrel::Program program(services);
  nuvrel::MainLogic logic(program);
  g_stop = &program.StopRequested;
  std::signal(SIGINT, onInterrupt);

  if (drives->parsed()) {
    nuvrel::get_drives(program.catalogue, sel.images);
    printDrives(program.catalogue);
    return kExitOk;
  }
  if (dumpSector->parsed()) {
    nuvrel::get_drives(program.catalogue, sel.images);
    const nuvrel::DriveInfo* drive = program.catalogue.DriveByLetter(dumpDrive.empty() ? 'c' : dumpDrive[0]);
    if (drive == nullptr) {
      std::fprintf(stderr, "nuvrel-cli: there is no drive %s\n", dumpDrive.c_str());
      return kExitError;
    }
    const auto sector = nuvrel::DumpFirstSector(program, *drive);
    if (services.errorsLogged()) return kExitError;
    return writeDump(program.catalogue, out, sector, force) ? kExitOk : kExitError;
  }

  if (!prepareAndScan(logic, sel) || !applySelection(logic, sel)) return kExitError;
  const bool scanFailed = services.errorsLogged();

  if (scan->parsed()) {
    printView(logic, program, sel.format);
    if (scanFailed) return kExitError;
    return program.StopRequested || program.catalogue.ViewIndex.empty() ? kExitNothing : kExitOk;
  }
  if (dumpRecord->parsed()) {
    for (std::int32_t j : program.catalogue.ViewIndex) {
      const TFoundFile& f = program.catalogue.FoundFiles[static_cast<std::size_t>(j)];
      if (f.RecordNo != sel.records.front()) continue;
      const auto record = nuvrel::DumpFileRecord(program, f);
      return record && writeDump(program.catalogue, out, *record, force) ? kExitOk : kExitError;
    }
    std::fprintf(stderr, "nuvrel-cli: no found file has record number %d\n", sel.records.front());
    return kExitNothing;
  }

  tickSelection(logic, sel);
  if (undelete->parsed()) {
    std::error_code ec;
    std::filesystem::create_directories(targetFolder, ec);
    if (ec) {
      std::fprintf(stderr, "nuvrel-cli: cannot make %s: %s\n", targetFolder.c_str(), ec.message().c_str());
      return kExitError;
    }
    logic.UndeleteClick(targetFolder, [&] { return keepFolders; });
    if (logic.LastRun.refused || logic.LastRun.failed > 0) return kExitError;
    if (program.RunTotal <= 0 || program.StopRequested) return kExitNothing;
    return kExitOk;
  }
  // wipe
  logic.WipeClick([&] {
    if (yes) return true;
    std::fprintf(stderr, "%s [y/N] ",
                 nuvrel::i18n::LangText(program.LanguageBase, nuvrel::i18n::kTextWipeQuestion).c_str());
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
  });
  if (program.RunTotal == 0 || program.StopRequested) return kExitNothing;
  return program.RunDone == program.RunTotal && program.catalogue.WipedCount == program.RunTotal ? kExitOk : kExitError;
}

int main(int argc, char** argv) {
  // Nothing may end the program without a word: a failure no one expected
  // is said, and ends it as an error.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nuvrel-cli: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "nuvrel-cli: an unexpected error ended the run\n");
  }
  return kExitError;
}
