// nuvrel-cli: the drive table, the scan, the undelete and the wipe of found
// files, and the raw dumps, on the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "cleaner/cleaner.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/stderr_services.h"
#include "dispatch/dispatch.h"
#include "dispatch/drive_list.h"
#include "dispatch/dumps.h"
#include "dispatch/runs.h"
#include "i18n/lang_text.h"
#include "platform/drives.h"
#include "platform/source_overlap.h"
#include "ui/main/view.h"
#include "volume/drive_image.h"

namespace {

using nuvrel::TFoundFile;
namespace cli = nuvrel::cli;

constexpr int kExitOk = 0;
constexpr int kExitNothing = 1;
constexpr int kExitError = 2;
// The scan finished, but some sectors could not be read: what lay there is lost.
constexpr int kExitUnreadable = 3;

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

// Whether anything has the name, a symbolic link too, wherever it leads.
bool nameTaken(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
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
std::optional<std::string> applyView(nuvrel::Catalogue& catalogue, const cli::Selection& s) {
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
  nuvrel::FilterView(catalogue, s.filter, folderId, letter, folderId != 0 ? 0 : s.typeNo);
  // The window shows a folder or a type; here both narrow the list together.
  if (folderId != 0 && s.typeNo != 0)
    std::erase_if(catalogue.ViewIndex, [&](std::int32_t j) {
      return catalogue.FoundFiles[static_cast<std::size_t>(j)].TypeIndex != s.typeNo;
    });
  return std::nullopt;
}

// Only the records asked for, or the whole view, are ticked.
std::optional<std::string> tickFiles(nuvrel::Catalogue& catalogue, const cli::Selection& s) {
  if (s.records.empty()) {
    for (std::int32_t j : catalogue.ViewIndex) catalogue.FoundFiles[static_cast<std::size_t>(j)].Checked = 1;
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

// One run of the program: what was asked, and what it works with.
struct Invocation {
  const cli::Request& request;
  cli::StderrServices& services;
  nuvrel::Program& program;
  nuvrel::Runs& runs;
  nuvrel::FileTypeCatalogue& types;
  // How the scan of the chosen drives went.
  nuvrel::ScanOutcome& scan;
};

// Lists the drives and says what it could not list; false when images were
// given and not one of them holds a volume that is listed.
bool listDrives(const Invocation& v) {
  nuvrel::Program& program = v.program;
  for (const nuvrel::DriveNote& note : nuvrel::get_drives(program.catalogue, v.request.options.images))
    v.services.out_text(nuvrel::DriveNoteText(program.LanguageBase, note), nuvrel::MsgKind::Plain, false);
  const auto& images = v.request.options.images;
  return images.empty() || std::any_of(program.catalogue.Drives.begin(), program.catalogue.Drives.end(),
                                       [&](const nuvrel::DriveInfo& drive) {
                                         return std::find(images.begin(), images.end(), drive.Source) != images.end();
                                       });
}

int dumpSectorCommand(const Invocation& v) {
  const cli::Request& r = v.request;
  if (!listDrives(v)) return kExitError;
  const nuvrel::DriveInfo* drive = v.program.catalogue.DriveByLetter(r.dumpDrive.empty() ? 'c' : r.dumpDrive[0]);
  if (drive == nullptr) return fail("there is no drive " + r.dumpDrive);
  const auto sector = nuvrel::DumpFirstSector(v.program, *drive);
  if (v.services.errorsLogged()) return kExitError;
  const std::string refusal = nuvrel::SaveDump(v.program, r.out, sector, r.force);
  return refusal.empty() ? kExitOk : failToWrite(r.out, refusal);
}

// The reason an imaging run ended early, for its message.
std::string imageFailure(const nuvrel::Failure& failure) {
  switch (failure.fault) {
    case nuvrel::Fault::SourceGone:
      return "the drive stopped answering (unplugged?); what was copied and the map are kept: connect it and run "
             "the same command again";
    case nuvrel::Fault::DriveNamesAnotherSource:
      return failure.subject + " is no longer the source the drive was listed with";
    default:
      return std::string(std::strerror(failure.systemError)) + ": " + failure.subject;
  }
}

// Copies a drive into an image file through the run layer, as the window
// does: a locked drive is unlocked, the image never lands on the drive
// itself, and a file without a map is started again only when asked.
int imageCommand(const Invocation& v) {
  const cli::Request& r = v.request;
  if (!listDrives(v)) return kExitError;
  if (r.imageDrive.size() != 1) return fail("--drive takes one letter, as nuvrel-cli drives lists it");
  const nuvrel::DriveInfo* drive =
      v.program.catalogue.DriveByLetter(static_cast<char>(std::tolower(static_cast<unsigned char>(r.imageDrive[0]))));
  if (drive == nullptr) return fail("there is no drive " + r.imageDrive);
  const nuvrel::ImageFilesCheck check = nuvrel::RefuseImageFiles(*drive, r.out, r.mapPath, r.force);
  if (check.refusal != nuvrel::ImageRefusal::None)
    return fail(nuvrel::ImageRefusalText(v.program.LanguageBase, *drive, check));
  const auto imaged = v.runs.Image(*drive, r.out, r.mapPath, r.force);
  if (!imaged) return fail(imageFailure(imaged.failure()));
  std::fprintf(stderr, "nuvrel-cli: %lld bytes copied, %lld bytes could not be read (marked - in %s)%s\n",
               static_cast<long long>(imaged->copied), static_cast<long long>(imaged->bad),
               cli::TerminalSafe(r.mapPath).c_str(), imaged->stopped ? "; stopped, run it again to go on" : "");
  if (imaged->stopped) return kExitNothing;
  return imaged->bad > 0 ? kExitUnreadable : kExitOk;
}

// What the command does to the files it finds, for its messages.
std::string verbOf(const cli::Request& r) {
  if (r.undelete->parsed()) return "undeleted";
  return r.wipe->parsed() ? "wiped" : "saved";
}

// Everything is checked before any volume is read: an error message, or nothing.
std::optional<std::string> checkRequest(const Invocation& v, cli::Selection& selection) {
  const cli::Request& r = v.request;
  if (auto wrong = cli::CheckSelection(r.options, v.types, selection)) return wrong;
  if (selection.languageBase != 0) v.program.LanguageBase = selection.languageBase;
  v.program.options.IncludeStreams = r.options.streams;
  v.program.options.SearchLostFolders = r.options.lostFolders;
  v.program.options.SearchByContent = r.options.byContent;
  v.program.options.SlowArea = std::chrono::milliseconds(std::llround(r.options.slowArea * 1000));
  if (r.dumpRecord->parsed() && selection.records.size() != 1) return "dump-record saves one record at a time";
  if (r.dumpRecord->parsed() && !r.force && nameTaken(r.out))
    return r.out + " exists already; add --force to replace it";
  if (r.wipe->parsed() && !r.yes && ::isatty(STDIN_FILENO) == 0)
    return "the wipe asks before it writes, and standard input is not a terminal; add --yes to wipe without a "
           "question";
  if (r.undelete->parsed() && !canMakeFolder(r.targetFolder)) return "cannot make or write into " + r.targetFolder;
  return std::nullopt;
}

// Making the target folder writes to its volume: never to one that files
// are recovered from. An error message, or nothing when the folder is made.
std::optional<std::string> makeTargetFolder(const Invocation& v) {
  const cli::Request& r = v.request;
  std::vector<std::string> folders{r.targetFolder};
  if (!r.reportPath.empty()) folders.push_back(std::filesystem::absolute(r.reportPath).parent_path().string());
  std::vector<const nuvrel::DriveInfo*> selected;
  for (const nuvrel::DriveInfo& drive : v.program.catalogue.Drives)
    if (drive.Selected == 1) selected.push_back(&drive);
  for (const std::string& folder : folders)
    if (const nuvrel::DriveInfo* drive = nuvrel::SourceHoldingFolder(selected, folder))
      return folder + " lies on drive " + std::string(1, drive->Letter) +
             ":, which files are recovered from; choose a folder on another drive";
  if (!v.runs.MakeTargetFolder(r.targetFolder)) return "nothing was undeleted";
  return std::nullopt;
}

// Checks the request, lists and ticks the drives, makes an undelete's target
// folder, scans and shows the files chosen; an exit status when the command
// ends there.
std::optional<int> scanSelection(const Invocation& v, cli::Selection& selection) {
  const cli::Request& r = v.request;
  if (const auto wrong = checkRequest(v, selection)) return fail(*wrong);
  if (!listDrives(v)) return kExitError;
  if (const auto wrong = tickDrives(v.program.catalogue, selection.drives, r.options.images)) return fail(*wrong);
  if (r.undelete->parsed())
    if (const auto wrong = makeTargetFolder(v)) return fail(*wrong);
  v.scan = v.runs.Scan();
  nuvrel::Catalogue& catalogue = v.program.catalogue;
  if (catalogue.FoundCount() > 0) v.types.classify_files(catalogue);
  const bool listing = r.scan->parsed();
  if (v.program.StopRequested && !listing) return fail("the scan was stopped; nothing was " + verbOf(r), kExitNothing);
  if (v.scan.driveFailed() && !listing) return fail("a drive could not be read; nothing was " + verbOf(r));
  if (const auto wrong = applyView(catalogue, selection)) return fail(*wrong);
  return std::nullopt;
}

int scanCommand(const Invocation& v) {
  cli::PrintView(v.program.catalogue, v.program.LanguageBase, v.types, v.request.options.format);
  if (v.scan.driveFailed()) return kExitError;
  if (v.program.StopRequested || v.program.catalogue.ViewIndex.empty()) return kExitNothing;
  return v.scan.unreadableAreas() ? kExitUnreadable : kExitOk;
}

int dumpRecordCommand(const Invocation& v) {
  const cli::Request& r = v.request;
  for (const TFoundFile& f : v.program.catalogue.FoundFiles) {
    if (f.Checked != 1) continue;
    const auto record = nuvrel::DumpFileRecord(v.program, f);
    if (!record) return kExitError;
    const std::string refusal = nuvrel::SaveDump(v.program, r.out, *record, r.force);
    return refusal.empty() ? kExitOk : failToWrite(r.out, refusal);
  }
  return fail("no found file has that record number", kExitNothing);
}

int undeleteCommand(const Invocation& v) {
  const cli::Request& r = v.request;
  nuvrel::Program& program = v.program;
  v.services.FollowRun(&program);
  const nuvrel::RunOutcome run = v.runs.Undelete(r.targetFolder, [&] { return r.keepFolders; });
  v.runs.TellFailures(run, false);
  if (!r.reportPath.empty() && !run.copies.empty()) {
    const std::string report = cli::UndeleteReport(program.catalogue, run, program.words);
    const std::string refusal = nuvrel::SaveDump(
        program, r.reportPath, std::span(reinterpret_cast<const std::uint8_t*>(report.data()), report.size()), true);
    if (!refusal.empty()) return failToWrite(r.reportPath, refusal);
  }
  if (run.refused || run.failed > 0) return kExitError;
  return program.RunTotal <= 0 || program.StopRequested ? kExitNothing : kExitOk;
}

int wipeCommand(const Invocation& v) {
  nuvrel::Program& program = v.program;
  const auto ticked = std::count_if(program.catalogue.FoundFiles.begin(), program.catalogue.FoundFiles.end(),
                                    [](const TFoundFile& f) { return f.Checked == 1; });
  if (ticked == 0) return fail("no found file is selected; nothing was wiped", kExitNothing);
  const bool confirmed =
      (v.request.yes || confirmWipe(program, languageCode(program.LanguageBase))) && !program.StopRequested;
  if (!confirmed) return fail("nothing was wiped", kExitNothing);
  const nuvrel::RunOutcome run = v.runs.Wipe();
  v.runs.TellFailures(run, true);
  if (run.failed > 0) return kExitError;
  if (program.RunTotal == 0 || program.StopRequested) return kExitNothing;
  return program.catalogue.WipedCount == program.RunTotal ? kExitOk : kExitError;
}

int run(int argc, char** argv) {
  CLI::App app{"Nuvrel: finds deleted files on FAT, exFAT and NTFS volumes and copies them back."};
  app.set_version_flag("--version", std::string("nuvrel-cli ") + NUVREL_VERSION);
  app.require_subcommand(1);
  cli::Request request;
  cli::DefineCommands(app, request);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and the version are a success; every other parse failure is bad arguments.
    return app.exit(e) == 0 ? kExitOk : kExitError;
  }

  cli::StderrServices services;
  nuvrel::Program program(services);
  nuvrel::Runs runs(program);
  nuvrel::FileTypeCatalogue types;
  nuvrel::ScanOutcome scan;
  g_stop = &program.StopRequested;
  std::signal(SIGINT, onInterrupt);
  const Invocation v{request, services, program, runs, types, scan};

  if (request.types->parsed()) {
    cli::PrintTypes(types);
    return kExitOk;
  }
  if (request.drives->parsed()) {
    const bool listed = listDrives(v);
    cli::PrintDrives(program.catalogue);
    return listed ? kExitOk : kExitError;
  }
  if (request.dumpSector->parsed()) return dumpSectorCommand(v);
  if (request.image->parsed()) return imageCommand(v);
  if (request.clean->parsed())
    return cleanDriveCommand(program, services, request.cleanDrive, request.cleanChoice, request.options.images,
                             request.yes);

  cli::Selection selection;
  if (const auto status = scanSelection(v, selection)) return *status;
  if (request.scan->parsed()) return scanCommand(v);
  if (const auto wrong = tickFiles(program.catalogue, selection)) return fail(*wrong);
  if (request.dumpRecord->parsed()) return dumpRecordCommand(v);
  // A Ctrl+C after the scan still means: write nothing.
  if (program.StopRequested) return fail("stopped; nothing was " + verbOf(request), kExitNothing);
  return request.undelete->parsed() ? undeleteCommand(v) : wipeCommand(v);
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
