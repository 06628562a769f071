// nuvrel-cli: the drive table, the scan, the undelete and the wipe of found
// files, and the raw dumps, on the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "cleaner/cleaner.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/stderr_services.h"
#include "dispatch/dumps.h"
#include "i18n/lang_text.h"
#include "platform/drives.h"
#include "platform/source_overlap.h"
#include "ui/main/drive_list.h"
#include "ui/main/main_logic.h"

namespace {

using nuvrel::TFoundFile;
namespace cli = nuvrel::cli;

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

int fail(const std::string& message, int status = kExitError) {
  std::fprintf(stderr, "nuvrel-cli: %s\n", cli::TerminalSafe(message).c_str());
  return status;
}

int failToWrite(const std::string& path, const std::string& reason) {
  std::string message = "cannot write ";
  message += path;
  message += ": ";
  message += reason;
  return fail(message);
}

// Whether the folder exists and takes files, or could be made: the nearest
// folder above it that exists takes new entries.
bool canMakeFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path existing = std::filesystem::absolute(folder, ec);
  while (!std::filesystem::exists(existing, ec) && existing.has_relative_path()) existing = existing.parent_path();
  return std::filesystem::is_directory(existing, ec) && ::access(existing.c_str(), W_OK) == 0;
}

// The word for "yes" in each language of the tables, by language code.
const std::map<std::string, std::string>& yesWords() {
  static const std::map<std::string, std::string> kWords{
      {"en", "yes"},   {"de", "ja"},      {"fr", "oui"},     {"it", "sì"},   {"es", "sí"},   {"el", "ναι"},
      {"fi", "kyllä"}, {"sv", "ja"},      {"da", "ja"},      {"nl", "ja"},   {"ru", "да"},   {"uk", "так"},
      {"sr", "да"},    {"bg", "да"},      {"cs", "ano"},     {"sk", "áno"},  {"hu", "igen"}, {"ro", "da"},
      {"pl", "tak"},   {"zh-Hans", "是"}, {"zh-Hant", "是"}, {"ja", "はい"}, {"af", "ja"},   {"pt", "sim"},
      {"tr", "evet"},  {"he", "כן"},      {"ar", "نعم"}};
  return kWords;
}

// "yes" and "y", the language's own word and its first letter, in any case.
bool isYes(const std::string& answer, const std::string& languageCode) {
  const std::string a = nuvrel::UpperCaseKey(answer);
  if (a == "YES" || a == "Y") return true;
  const auto it = yesWords().find(languageCode);
  if (it == yesWords().end()) return false;
  const std::string word = nuvrel::UpperCaseKey(it->second);
  std::size_t firstLength = 0;
  nuvrel::NextCodePoint(word, firstLength);
  return a == word || a == word.substr(0, firstLength);
}

// Asks before a wipe: how many files of which drives, and their size.
bool confirmWipe(const nuvrel::Program& program, const std::string& languageCode) {
  std::map<char, int> perDrive;
  std::int64_t bytes = 0;
  for (const TFoundFile& f : program.catalogue.FoundFiles)
    if (f.Checked == 1) {
      ++perDrive[f.DriveLetter];
      bytes += f.Size;
    }
  std::string drives;
  int files = 0;
  for (const auto& [letter, count] : perDrive) {
    drives += (drives.empty() ? "" : ", ") + std::string(1, letter) + ": " + std::to_string(count);
    files += count;
  }
  std::fprintf(stderr, "Wipe %d found files (%s of content) on %s: their directory entries or file records.\n%s ",
               files, nuvrel::SizeText(bytes).c_str(), drives.c_str(),
               nuvrel::i18n::LangText(program.LanguageBase, nuvrel::i18n::kTextWipeQuestion).c_str());
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    std::fprintf(stderr, "\n");
    return false;
  }
  return isYes(answer, languageCode);
}

bool confirmClean(const nuvrel::DriveInfo& drive, const std::string& mountPoint, nuvrel::cleaner::CleanChoice choice) {
  std::string actions;
  const auto add = [&](bool chosen, const char* name) {
    if (chosen) actions += (actions.empty() ? "" : ", ") + std::string(name);
  };
  add(choice.directoryEntries, "directory entries");
  add(choice.clusterTips, "cluster tips");
  add(choice.freeSpace, "free space");
  std::fprintf(
      stderr, "Clean drive %c: (mounted on %s): %s. Deleted files there can no longer be recovered. Go on? [y/N] ",
      std::toupper(static_cast<unsigned char>(drive.Letter)), cli::TerminalSafe(mountPoint).c_str(), actions.c_str());
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    std::fprintf(stderr, "\n");
    return false;
  }
  return isYes(answer, "en");
}

int cleanDriveCommand(nuvrel::Program& program, cli::StderrServices& services, const std::string& letter,
                      nuvrel::cleaner::CleanChoice choice, const std::vector<std::string>& images, bool yes) {
  if (!choice.any()) return fail("choose what to clean: --entries, --tips or --free");
  if (letter.size() != 1) return fail("--drive takes one letter, as nuvrel-cli drives lists it");
  if (!yes && ::isatty(STDIN_FILENO) == 0)
    return fail(
        "the cleaner asks before it writes, and standard input is not a terminal; add --yes to clean "
        "without a question");
  for (const nuvrel::DriveNote& note : nuvrel::get_drives(program.catalogue, images))
    services.out_text(nuvrel::DriveNoteText(program.LanguageBase, note), nuvrel::MsgKind::Plain, false);
  const nuvrel::DriveInfo* drive =
      program.catalogue.DriveByLetter(static_cast<char>(std::tolower(static_cast<unsigned char>(letter[0]))));
  if (drive == nullptr) return fail("there is no drive " + letter);
  const auto mount = nuvrel::platform::findMount(drive->Source, drive->Extent);
  if (!yes && mount && !mount->readOnly && !confirmClean(*drive, mount->point, choice))
    return fail("nothing was cleaned", kExitNothing);
  nuvrel::cleaner::Cleaner cleaner(services, program.StopRequested, program.LanguageBase);
  switch (cleaner.Run(*drive, choice)) {
    case nuvrel::cleaner::CleanEnd::Ok:
      return kExitOk;
    case nuvrel::cleaner::CleanEnd::Interrupted:
      return kExitNothing;
    case nuvrel::cleaner::CleanEnd::FinishedWithErrors:
    case nuvrel::cleaner::CleanEnd::Refused:
      break;
  }
  return kExitError;
}

// Ticks the drives to scan: those asked for, else every attached image, else the default.
std::optional<std::string> tickDrives(nuvrel::Catalogue& catalogue, const std::vector<char>& letters,
                                      const std::vector<std::string>& images) {
  if (!letters.empty()) {
    nuvrel::unselect_all_drives(catalogue);
    for (char letter : letters) {
      const auto it = std::find_if(catalogue.Drives.begin(), catalogue.Drives.end(),
                                   [&](const nuvrel::DriveInfo& d) { return d.Letter == letter; });
      if (it == catalogue.Drives.end())
        return "there is no drive " + std::string(1, letter) + ": (nuvrel-cli drives lists them)";
      it->Selected = 1;
    }
  } else if (!images.empty()) {
    for (nuvrel::DriveInfo& drive : catalogue.Drives)
      drive.Selected = std::find(images.begin(), images.end(), drive.Source) != images.end() ? 1 : 0;
  }
  return std::nullopt;
}

// Narrows the view to the folder asked for (and, with it, the type).
std::optional<std::string> applyView(nuvrel::MainLogic& logic, const cli::Selection& s) {
  nuvrel::Catalogue& catalogue = logic.program().catalogue;
  logic.Filter = s.filter;
  if (s.sortKey >= 0) nuvrel::SortCatalogue(catalogue, s.sortKey);
  std::int32_t folderId = 0;
  char letter = 0;
  if (!s.folder.empty()) {
    const auto sameText = [](const std::string& a, const std::string& b) {
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
             });
    };
    for (const TFoundFile& file : catalogue.FoundFiles)
      if (!file.Name.empty() && sameText(file.Path, s.folder)) {
        folderId = file.ParentId;
        letter = file.DriveLetter;
        break;
      }
    if (folderId == 0) return "no found file lies in " + s.folder;
  }
  logic.set_folder_filter(folderId, letter, folderId != 0 ? 0 : s.typeNo);
  // The window shows a folder or a type; here both narrow the list together.
  if (folderId != 0 && s.typeNo != 0)
    std::erase_if(catalogue.ViewIndex, [&](std::int32_t j) {
      return catalogue.FoundFiles[static_cast<std::size_t>(j)].TypeIndex != s.typeNo;
    });
  return std::nullopt;
}

// Only the records asked for, or the whole view, are ticked.
std::optional<std::string> tickFiles(nuvrel::MainLogic& logic, const cli::Selection& s) {
  nuvrel::Catalogue& catalogue = logic.program().catalogue;
  if (s.records.empty()) {
    logic.SelectAllFiles();
    return std::nullopt;
  }
  std::vector<std::int32_t> records;
  if (auto refusal = cli::ResolveRecords(catalogue, s.records, records)) return refusal;
  for (std::int32_t j : records) catalogue.FoundFiles[static_cast<std::size_t>(j)].Checked = 1;
  return std::nullopt;
}

std::string languageCode(std::int32_t base) {
  for (const auto& language : nuvrel::i18n::Languages())
    if (language.base == base) return std::string(language.code);
  return "en";
}

void addSelectionOptions(CLI::App* command, cli::SelectionOptions& s) {
  command->add_option("IMAGE", s.images, "Disk-image files to attach as drives (c:, d:, ... in this order)")
      ->check(CLI::ExistingFile);
  command->add_option("--drive", s.drives, "Scan this drive (repeatable; default: every image given, else c)");
  command->add_option("--name", s.name, "Only files whose name contains this text (any case)");
  command->add_option("--modified-from", s.modifiedFrom, "Only files modified after this day (YYYY-MM-DD)");
  command->add_option("--modified-to", s.modifiedTo, "Only files modified before the end of this day");
  command->add_option("--created-from", s.createdFrom, "Only files created after this day (YYYY-MM-DD)");
  command->add_option("--created-to", s.createdTo, "Only files created before the end of this day");
  command->add_option("--at-least", s.atLeast, "Only files larger than this many bytes");
  command->add_option("--at-most", s.atMost, "Only files smaller than this many bytes");
  command->add_flag("--hide-overwritten", s.hideOverwritten, "Hide files whose content is overwritten");
  command->add_flag("--hide-temporary", s.hideTemporary, "Hide files that look temporary");
  command->add_flag("--lost-folders", s.lostFolders,
                    "Also search the free space of FAT volumes for folders that no folder leads to any more "
                    "(reads the whole free space)");
  command->add_flag("--streams", s.streams,
                    "Also list the named data streams (alternate data streams) of deleted NTFS files, as "
                    "name:stream");
  command->add_option("--type", s.type, "Only files of this type (number or name, as nuvrel-cli types lists them)");
  command->add_option("--folder", s.folder, "Only files directly in this folder, as listed (C:\\Docs\\)");
  command->add_option("--sort", s.sort, "Order: none, name, path, status, size, created, modified");
  command->add_option("--lang", s.lang, "Language of the log lines (en, de, fr, ...)");
}

int run(int argc, char** argv) {
  CLI::App app{"Nuvrel: finds deleted files on FAT and NTFS volumes and copies them back."};
  app.set_version_flag("--version", std::string("nuvrel-cli ") + NUVREL_VERSION);
  app.require_subcommand(1);

  cli::SelectionOptions options;
  std::string targetFolder;
  bool keepFolders = false;
  std::string reportPath;
  bool yes = false;
  bool force = false;
  std::string out;
  std::string dumpDrive = "c";

  CLI::App* drives = app.add_subcommand("drives", "List the drives: the image files given, then block devices.");
  drives->add_option("IMAGE", options.images, "Disk-image files to attach")->check(CLI::ExistingFile);
  CLI::App* types = app.add_subcommand("types", "List the file types that --type accepts.");

  CLI::App* scan = app.add_subcommand("scan", "Scan drives and list the deleted files found.");
  addSelectionOptions(scan, options);
  scan->add_option("--format", options.format, "table, csv or json (csv and json: times in ISO 8601 with offset)")
      ->check(CLI::IsMember({"table", "csv", "json"}));

  CLI::App* undelete = app.add_subcommand("undelete", "Scan, then copy the selected found files into a folder.");
  addSelectionOptions(undelete, options);
  undelete
      ->add_option("--to", targetFolder,
                   "The folder to copy into (made when missing, if the folder it belongs in exists)")
      ->required();
  undelete->add_flag("--keep-folders", keepFolders, "Recreate each file's folder path below the target");
  undelete->add_option("--report", reportPath,
                       "Also write a JSON record per file to this file: drive, record, path, size, status, "
                       "where it was written, the SHA-256 of what was written, whether it is complete");
  undelete->add_option("--record", options.records, "Only this found file: N, or d:N on drive d (repeatable)");

  CLI::App* wipe = app.add_subcommand(
      "wipe",
      "Scan, then overwrite the directory entries (FAT) or the file record (NTFS) of the selected found files, so "
      "that no scan finds them again. Their content clusters are not overwritten: the disk cleaner does that.");
  addSelectionOptions(wipe, options);
  wipe->add_option("--record", options.records, "Only this found file: N, or d:N on drive d (repeatable)");
  wipe->add_flag("--yes", yes, "Do not ask for confirmation");

  CLI::App* dumpRecord = app.add_subcommand("dump-record", "Scan, then save the 1024 bytes of an NTFS file record.");
  addSelectionOptions(dumpRecord, options);
  dumpRecord->add_option("--record", options.records, "The found file: N, or d:N on drive d")->required();
  dumpRecord->add_option("--out", out, "The file to write (never an image being read)")->required();
  dumpRecord->add_flag("--force", force, "Replace the file given by --out when it exists");

  CLI::App* dumpSector = app.add_subcommand("dump-sector", "Save sector 0 of a drive.");
  dumpSector->add_option("IMAGE", options.images, "Disk-image files to attach")->check(CLI::ExistingFile);
  dumpSector->add_option("--drive", dumpDrive, "The drive letter (default c)");
  dumpSector->add_option("--out", out, "The file to write (never an image being read)")->required();
  dumpSector->add_flag("--force", force, "Replace the file given by --out when it exists");

  std::string cleanDrive;
  nuvrel::cleaner::CleanChoice cleanChoice;
  CLI::App* clean = app.add_subcommand(
      "clean",
      "Erase what deleted files left on a mounted drive, through its file system (never on raw sectors). The drive "
      "must be mounted for writing; the actions run in this order.");
  clean->add_option("IMAGE", options.images, "Disk-image files to attach")->check(CLI::ExistingFile);
  clean->add_option("--drive", cleanDrive, "The drive letter, as nuvrel-cli drives lists it")->required();
  clean->add_flag("--entries", cleanChoice.directoryEntries,
                  "NTFS: overwrite the file records that deleted files left, by filling the free MFT records "
                  "with empty files in hidden TMPDIR folders at the drive's root, removed afterwards");
  clean->add_flag("--tips", cleanChoice.clusterTips,
                  "Overwrite the slack after the end of every file; lengths, times and attributes stay");
  clean->add_flag("--free", cleanChoice.freeSpace,
                  "Overwrite the free space (and on NTFS the free MFT records) with temporary files, removed "
                  "afterwards; the drive is full while this runs");
  clean->add_flag("--yes", yes, "Do not ask for confirmation");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and the version are a success; every other parse failure is bad arguments.
    return app.exit(e) == 0 ? kExitOk : kExitError;
  }

  cli::StderrServices services;
  nuvrel::Program program(services);
  nuvrel::MainLogic logic(program);
  g_stop = &program.StopRequested;
  std::signal(SIGINT, onInterrupt);

  // Lists the drives and says what it could not list; false when images were
  // given and not one of them holds a volume that is listed.
  const auto listDrives = [&] {
    for (const nuvrel::DriveNote& note : nuvrel::get_drives(program.catalogue, options.images))
      services.out_text(nuvrel::DriveNoteText(program.LanguageBase, note), nuvrel::MsgKind::Plain, false);
    const auto& images = options.images;
    return images.empty() || std::any_of(program.catalogue.Drives.begin(), program.catalogue.Drives.end(),
                                         [&](const nuvrel::DriveInfo& drive) {
                                           return std::find(images.begin(), images.end(), drive.Source) != images.end();
                                         });
  };
  if (types->parsed()) {
    cli::PrintTypes(logic.Types);
    return kExitOk;
  }
  if (drives->parsed()) {
    const bool listed = listDrives();
    cli::PrintDrives(program.catalogue);
    return listed ? kExitOk : kExitError;
  }
  if (dumpSector->parsed()) {
    if (!listDrives()) return kExitError;
    const nuvrel::DriveInfo* drive = program.catalogue.DriveByLetter(dumpDrive.empty() ? 'c' : dumpDrive[0]);
    if (drive == nullptr) return fail("there is no drive " + dumpDrive);
    const auto sector = nuvrel::DumpFirstSector(program, *drive);
    if (services.errorsLogged()) return kExitError;
    const std::string refusal = nuvrel::SaveDump(program, out, sector, force);
    return refusal.empty() ? kExitOk : failToWrite(out, refusal);
  }

  if (clean->parsed()) return cleanDriveCommand(program, services, cleanDrive, cleanChoice, options.images, yes);

  // Everything is checked before any volume is read.
  cli::Selection selection;
  if (const auto wrong = cli::CheckSelection(options, logic.Types, selection)) return fail(*wrong);
  if (selection.languageBase != 0) program.LanguageBase = selection.languageBase;
  program.options.IncludeStreams = options.streams;
  program.options.SearchLostFolders = options.lostFolders;
  if (dumpRecord->parsed() && selection.records.size() != 1) return fail("dump-record saves one record at a time");
  if (dumpRecord->parsed() && !force && std::filesystem::exists(out))
    return fail(out + " exists already; add --force to replace it");
  if (wipe->parsed() && !yes && ::isatty(STDIN_FILENO) == 0)
    return fail(
        "the wipe asks before it writes, and standard input is not a terminal; add --yes to wipe without a "
        "question");
  if (undelete->parsed() && !canMakeFolder(targetFolder)) return fail("cannot make or write into " + targetFolder);

  if (!listDrives()) return kExitError;
  if (const auto wrong = tickDrives(program.catalogue, selection.drives, options.images)) return fail(*wrong);
  if (undelete->parsed()) {
    // Making the folder writes to its volume: never to one that files are recovered from.
    std::vector<std::string> folders{targetFolder};
    if (!reportPath.empty()) folders.push_back(std::filesystem::absolute(reportPath).parent_path().string());
    for (const nuvrel::DriveInfo& drive : program.catalogue.Drives)
      for (const std::string& folder : folders)
        if (drive.Selected == 1 && nuvrel::platform::FolderLiesOnSource(folder, drive.Identity))
          return fail(folder + " lies on drive " + std::string(1, drive.Letter) +
                      ":, which files are recovered from; choose a folder on another drive");
    if (!logic.MakeTargetFolder(targetFolder)) return fail("nothing was undeleted");
  }
  logic.StartScanClick();
  const bool scanFailed = logic.LastScanFailed;
  const std::string verb = undelete->parsed() ? "undeleted" : wipe->parsed() ? "wiped" : "saved";
  if (program.StopRequested && !scan->parsed()) return fail("the scan was stopped; nothing was " + verb, kExitNothing);
  if (scanFailed && !scan->parsed()) return fail("a drive could not be read; nothing was " + verb);
  if (const auto wrong = applyView(logic, selection)) return fail(*wrong);

  if (scan->parsed()) {
    cli::PrintView(program, logic.Types, options.format);
    if (scanFailed) return kExitError;
    return program.StopRequested || program.catalogue.ViewIndex.empty() ? kExitNothing : kExitOk;
  }
  if (const auto wrong = tickFiles(logic, selection)) return fail(*wrong);
  if (dumpRecord->parsed()) {
    for (const TFoundFile& f : program.catalogue.FoundFiles) {
      if (f.Checked != 1) continue;
      const auto record = nuvrel::DumpFileRecord(program, f);
      if (!record) return kExitError;
      const std::string refusal = nuvrel::SaveDump(program, out, *record, force);
      return refusal.empty() ? kExitOk : failToWrite(out, refusal);
    }
    return fail("no found file has that record number", kExitNothing);
  }
  // A Ctrl+C after the scan still means: write nothing.
  if (program.StopRequested) return fail("stopped; nothing was " + verb, kExitNothing);
  if (undelete->parsed()) {
    services.FollowRun(&program);
    logic.UndeleteClick(targetFolder, [&] { return keepFolders; });
    if (!reportPath.empty() && !logic.LastRun.copies.empty()) {
      const std::string report = cli::UndeleteReport(program, logic.LastRun);
      const std::string refusal = nuvrel::SaveDump(
          program, reportPath, std::span(reinterpret_cast<const std::uint8_t*>(report.data()), report.size()), true);
      if (!refusal.empty()) return failToWrite(reportPath, refusal);
    }
    if (logic.LastRun.refused || logic.LastRun.failed > 0) return kExitError;
    return program.RunTotal <= 0 || program.StopRequested ? kExitNothing : kExitOk;
  }
  // wipe
  const auto ticked = std::count_if(program.catalogue.FoundFiles.begin(), program.catalogue.FoundFiles.end(),
                                    [](const TFoundFile& f) { return f.Checked == 1; });
  if (ticked == 0) return fail("no found file is selected; nothing was wiped", kExitNothing);
  bool confirmed = false;
  logic.WipeClick([&] {
    confirmed = (yes || confirmWipe(program, languageCode(program.LanguageBase))) && !program.StopRequested;
    return confirmed;
  });
  if (!confirmed) return fail("nothing was wiped", kExitNothing);
  if (logic.LastRun.failed > 0) return kExitError;
  if (program.RunTotal == 0 || program.StopRequested) return kExitNothing;
  return program.catalogue.WipedCount == program.RunTotal ? kExitOk : kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  // Display widths of names need a UTF-8 character type, whatever the user's locale.
  if (std::setlocale(LC_CTYPE, "") == nullptr || MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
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
