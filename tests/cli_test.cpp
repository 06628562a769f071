// nuvrel-cli as a user runs it: real images, the real binary, its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/scan_session.h"
#include "support/test_volumes.h"

// Tests build small volume images in the scratch directory, run nuvrel-cli on them and judge the
// runs by exit status, by what was printed and by the bytes left in the image or target folder.
// Ordinary runs go through cli(), which uses one fixed set of files for input and output, so runs
// must follow one another; interruptedAt() spawns the program directly because it has to signal it
// halfway. The text " Scan " on stderr is taken as the sign that a scan began. The statuses
// expected are 0 for work done, 1 for nothing matched or a stop, and 2 for a refusal or failure.
// Some tests mount volumes and so need the rights for it.
extern char** environ;

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

// A program killed by a signal gives -1 or, when the shell reports it, 128 plus the signal number;
// no test expects either, so a crash cannot pass for a refusal.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads in binary so that image bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs nuvrel-cli with the arguments (a shell word list) and the given standard input.
CliRun cli(const std::string& arguments, const std::string& input = "") {
  // The three files are overwritten by the next run; the output is copied into the result before
  // returning, so earlier results stay valid.
  const std::string base = test::scratchDir() + "/cli-run";
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // shell opens it. With no input, stdin is an empty file and not a terminal, which the wipe test
  // relies on.
  std::ofstream(base + ".in") << input;
  // The arguments reach the shell unescaped, so quotes, $(...) and ; work in them. The
  // redirections stand at the end and so belong to the last command when there are several.
  const int raw = std::system(
      (std::string(NUVREL_CLI) + " " + arguments + " < '" + base + ".in' > '" + base + ".out' 2> '" + base + ".err'")
          .c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, fileText(base + ".out"), fileText(base + ".err")};
}

// Keeps spaces and backslashes literal for the shell. The text itself must hold no single quote,
// which would end the word early.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Two deleted files in one folder of a FAT16 volume, of two types, and one elsewhere.
std::string docsImage(const std::string& name) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  // The files are removed only after all three were written, so their directory entries remain as
  // deleted ones and a scan finds exactly three files.
  spec.mkdir("docs/sub")
      .file("docs/sub/my report.pdf", patternContent(1, 5000))
      .file("docs/sub/my photo.jpg", patternContent(2, 7000))
      .file("docs/Übersicht.txt", patternContent(3, 900))
      .remove("docs/sub/my report.pdf")
      .remove("docs/sub/my photo.jpg")
      .remove("docs/Übersicht.txt");
  // Tests wipe their image, so a caller works on a copy under its own name and the built image
  // stays as it was.
  return test::copyToScratch(test::volumeImage("cli-docs.img", spec), name);
}

// Sorting makes the result independent of scan order; it goes by bytes, so "Übersicht.txt" comes
// after the ASCII names. A scan that finds nothing must still print valid JSON, since parse throws
// on empty text.
std::vector<std::string> foundNames(const std::string& image) {
  const CliRun run = cli("scan " + quoted(image) + " --format json");
  std::vector<std::string> names;
  for (const auto& row : nlohmann::json::parse(run.out)) names.push_back(row["name"]);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CliArguments, AreCheckedBeforeAnyVolumeIsRead) {
  const std::string image = docsImage("cli-args.img");
  const std::string unplugged = test::scratchDir() + "/cli-args-unplugged-stick";
  // A folder left by an earlier run would make the last check on it fail.
  fs::remove_all(unplugged);
  // IMG is replaced by the quoted image path in the loop. The cases have one bad value apiece,
  // such as February 30, month 13 or the record "7x"; the folder 'docs\' lacks the drive that the
  // accepted 'C:\docs\sub\' in the next test names.
  const std::string cases[] = {
      "scan IMG --sort biggest",
      "scan IMG --type 'No Such Type'",
      "scan IMG --folder 'docs\\'",
      "scan IMG --modified-from 2026-02-30",
      "scan IMG --created-to 2026-13-01",
      "scan IMG --at-least -5",
      "scan IMG --drive cx",
      "scan IMG --lang xx",
      "undelete IMG --to /proc/version/out",
      // A whole missing path would be made on whatever disk holds its first folder.
      "undelete IMG --to " + quoted(unplugged + "/recovered"),
      "wipe IMG --record 7x --yes",
      "dump-record IMG --record 1 --record 2 --out /tmp/x",
  };
  // Taken by value because the placeholder is replaced in place. A case without IMG would make
  // replace throw.
  for (std::string arguments : cases) {
    arguments.replace(arguments.find("IMG"), 3, quoted(image));
    const CliRun run = cli(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_EQ(run.err.find(" Scan "), std::string::npos) << arguments << ": no scan may start\n" << run.err;
    EXPECT_NE(run.err.find("nuvrel-cli: "), std::string::npos) << arguments;
  }
  EXPECT_FALSE(fs::exists(unplugged));
  // The types that --type takes are listed, and taken by name.
  const CliRun types = cli("types");
  EXPECT_EQ(types.status, 0);
  EXPECT_NE(types.out.find(" 38  PDF Document"), std::string::npos) << types.out;
}

TEST(CliSelection, EveryOptionNarrowsTogether) {
  const std::string image = docsImage("cli-and.img");
  // Takes the type's name from the listing: in " 38  PDF Document" the number column fills five
  // characters, so substr(5) leaves "PDF Document".
  const std::string pdfType = [] {
    std::istringstream lines(cli("types").out);
    for (std::string line; std::getline(lines, line);)
      if (line.find("PDF") != std::string::npos) return line.substr(5);
    return std::string{};
  }();
  ASSERT_FALSE(pdfType.empty());
  // The folder alone matches the PDF and the JPG, and the type leaves only the PDF. Were the
  // options joined by "or", the photo would be wiped too and the list below would be shorter.
  const CliRun run = cli("wipe " + quoted(image) + " --folder 'C:\\docs\\sub\\' --type " + quoted(pdfType) + " --yes");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(foundNames(image), (std::vector<std::string>{"my photo.jpg", "Übersicht.txt"}));
  // A name part finds its letters in any case, beyond ASCII too.
  const CliRun byName = cli("scan " + quoted(image) + " --name üBER --format json");
  EXPECT_EQ(nlohmann::json::parse(byName.out).size(), 1u);
}

TEST(CliRecords, ANumberOnTwoDrivesMustSayWhichDrive) {
  // NTFS numbers its files by their MFT records: two copies of a volume share them.
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  spec.file("letter.doc", patternContent(5, 6000)).remove("letter.doc");
  const std::string first = test::copyToScratch(test::volumeImage("cli-rec.img", spec), "cli-rec-a.img");
  const std::string second = test::copyToScratch(test::volumeImage("cli-rec.img", spec), "cli-rec-b.img");
  const std::string target = test::scratchDir() + "/cli-rec-out";
  // Both images are scanned without --drive.
  const auto rows = nlohmann::json::parse(cli("scan " + quoted(first) + " " + quoted(second) + " --format json").out);
  ASSERT_EQ(rows.size(), 2u);
  const std::string number = std::to_string(rows[0]["record"].get<int>());
  ASSERT_EQ(rows[1]["record"], rows[0]["record"]);
  // Letters follow the order of the images: the first becomes c:, the second d:.
  const std::string both = "undelete " + quoted(first) + " " + quoted(second) + " --to " + quoted(target);
  const CliRun ambiguous = cli(both + " --record " + number);
  EXPECT_EQ(ambiguous.status, 2);
  // The refusal has to offer both qualified forms, so the user can copy the one meant.
  EXPECT_NE(ambiguous.err.find("c:" + number), std::string::npos) << ambiguous.err;
  EXPECT_NE(ambiguous.err.find("d:" + number), std::string::npos) << ambiguous.err;
  // Whether the target folder was made before the refusal is left open; only a file in it would be
  // wrong.
  EXPECT_TRUE(!fs::exists(target) || fs::is_empty(target));
  const CliRun qualified = cli(both + " --record d:" + number);
  EXPECT_EQ(qualified.status, 0) << qualified.err;
  // Exactly one entry shows that d: kept out the file with the same number on c:.
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
}

TEST(CliExitStatus, SaysWhatHappened) {
  const std::string image = docsImage("cli-exit.img");
  // resize_file needs an existing file, so one byte is written first; the growth to 4 MiB then
  // reads as zeros.
  const std::string empty = test::scratchDir() + "/cli-empty.img";
  { std::ofstream(empty).put('\0'); }
  fs::resize_file(empty, 4 << 20);  // zeros: no file system
  const std::string small = test::scratchDir() + "/cli-small-disk";
  fs::create_directories(small);
  // The deleted files hold 5000 + 7000 + 900 = 12900 bytes, more than the 8192 this disk takes, so
  // recovery must run out of space. On failure the test ends here, with nothing to unmount.
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k"), 0) << "mounting a tmpfs needs root";
  struct Case {
    std::string arguments;
    int status;
  };
  // The undelete cases use separate targets, so no run meets files left by another. Status 1 means
  // the volume was read but nothing matched; an image with no volume gives 2.
  const Case cases[] = {
      {"undelete " + quoted(image) + " --to " + quoted(test::scratchDir() + "/cli-exit-ok"), 0},
      {"undelete " + quoted(image) + " --to " + quoted(small), 2},  // the disk fills up
      {"undelete " + quoted(empty) + " --to " + quoted(test::scratchDir() + "/cli-exit-x"), 2},
      {"wipe " + quoted(empty) + " --yes", 2},
      {"undelete " + quoted(image) + " --to " + quoted(test::scratchDir() + "/cli-exit-y") + " --name zzz", 1},
      {"scan " + quoted(image) + " --name zzz", 1},
  };
  // EXPECT rather than ASSERT, so a wrong status does not leave the function before the tmpfs is
  // unmounted.
  for (const Case& c : cases) {
    const CliRun run = cli(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
  }
  ::umount(small.c_str());
}

// The drive table's line of an image, as nuvrel-cli drives prints it; "" when it is not listed.
std::string driveLine(const std::string& table, const std::string& image) {
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" " + image + " ") != std::string::npos) return line;
  return {};
}

TEST(CliImages, WithoutAVolumeSaySoAndFailWhenNothingGivenIsRead) {
  const std::string words = test::scratchDir() + "/cli-words.txt";
  std::ofstream(words) << "A shopping list, not a disk.\n";
  const std::string zeroed = test::scratchDir() + "/cli-zeroed.img";
  std::ofstream(zeroed).close();
  fs::resize_file(zeroed, 4 << 20);
  const std::string image = docsImage("cli-readable.img");
  // Matches the whole sentence with its path and line end, so a message about the other image does
  // not count.
  const auto said = [](const std::string& err, const std::string& path) {
    return err.find(" No FAT, exFAT or NTFS volume was found in " + path + "; it is not listed as a drive.\n") !=
           std::string::npos;
  };
  for (const std::string command : {"drives", "scan"}) {
    const CliRun run = cli(command + " " + quoted(words) + " " + quoted(zeroed));
    EXPECT_EQ(run.status, 2) << command << "\n" << run.err;
    EXPECT_TRUE(said(run.err, words)) << command << "\n" << run.err;
    EXPECT_TRUE(said(run.err, zeroed)) << command << "\n" << run.err;
    EXPECT_EQ(driveLine(run.out, words), "") << run.out;
    EXPECT_EQ(run.err.find(" Scan "), std::string::npos) << run.err;  // nothing was scanned
  }
  // Beside an image that is read, the other is only said.
  const CliRun both = cli("drives " + quoted(words) + " " + quoted(image));
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_TRUE(said(both.err, words)) << both.err;
  EXPECT_NE(driveLine(both.out, image).find("[x] c:  FAT"), std::string::npos) << both.out;
}

TEST(CliImages, ACutImageShowsWhatItsBootSectorSaysAndIsSaidAtItsScan) {
  // FAT32 of 512-byte clusters cut short inside its first FAT: the free space cannot be counted.
  const std::string fat = test::copyToScratch(
      test::volumeImage("cli-fat32.img", VolumeSpec{FsKind::Fat32, 64 << 20, 512, "", {}}), "cli-fat32-cut.img");
  fs::resize_file(fat, 100 << 10);
  const CliRun drives = cli("drives " + quoted(fat));
  EXPECT_EQ(drives.status, 0) << drives.err;
  // Splits at white space, so a size such as "66.06 Mb" fills two fields, size and unit. A new
  // column before the cluster size would shift the fields after it.
  std::istringstream fields(driveLine(drives.out, fat));
  std::string tick, letter, fileSystem, size, unit, free, cluster;
  fields >> tick >> letter >> fileSystem >> size >> unit >> free >> cluster;
  EXPECT_EQ(fileSystem, "FAT32") << drives.out;
  // Far more than the 102400 bytes left in the file, so the figure cannot come from the file's
  // length.
  EXPECT_EQ(size + " " + unit, "66.06 Mb") << drives.out;  // what the boot sector gives it
  EXPECT_EQ(free, "?") << drives.out;
  EXPECT_EQ(cluster, "512") << drives.out;

  const CliRun scan = cli("scan " + quoted(fat));
  // The shortfall is 67108864 - 102400 = 67006464 bytes. Messages write the drive letter in
  // capitals, while the table has it in lower case.
  EXPECT_NE(scan.err.find(" C: (" + fat + ") ends " + std::to_string((64 << 20) - (100 << 10)) +
                          " bytes before its volume does"),
            std::string::npos)
      << scan.err;
}

// Starts nuvrel-cli, waits until its stderr shows the given text, presses
// Ctrl+C, then types the answer (stdin is a terminal when one is given), and
// returns its status.
int interruptedAt(const std::vector<std::string>& arguments, const std::string& when, std::string& err,
                  const std::string& answer = "") {
  int errPipe[2];
  if (::pipe(errPipe) != 0) return -1;
  int terminal = -1;
  std::string terminalName;
  if (!answer.empty()) {
    // O_NOCTTY keeps this terminal from becoming the test's own controlling one. The other side
    // can be opened by name only after grantpt and unlockpt.
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return -1;
    terminalName = ::ptsname(terminal);
  }
  posix_spawn_file_actions_t actions;
  // The child carries these out in the order they are added, before the program starts. Without an
  // answer, its stdin is the one inherited from the test.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  if (terminal >= 0) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminalName.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  std::vector<std::string> words{NUVREL_CLI};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change or go away before the spawn.
  // posix_spawn does not search PATH; NUVREL_CLI must be a path.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The write end is closed here as well: while the parent held it open, the read loop would never
  // see the end of the output, even after the child had exited.
  posix_spawn_file_actions_destroy(&actions);
  ::close(errPipe[1]);
  if (spawned != 0) return -1;
  std::array<char, 256> chunk{};
  bool sent = false;
  // Searching the collected text finds the trigger even when two reads split it. Reading goes on
  // after the signal, so the child cannot block on a full pipe and its closing message is kept.
  for (ssize_t n; (n = ::read(errPipe[0], chunk.data(), chunk.size())) > 0;) {
    err.append(chunk.data(), static_cast<std::size_t>(n));
    if (!sent && err.find(when) != std::string::npos) {
      ::kill(pid, SIGINT);
      // The trigger stays in err, so without this flag a further Ctrl+C would follow at each later
      // read.
      sent = true;
      // Written after the signal, so the program cannot get a yes before the stop was sent. The
      // "!" is there because a plain void cast does not quiet the compiler about an unused result.
      if (terminal >= 0) (void)!::write(terminal, answer.data(), answer.size());
    }
  }
  ::close(errPipe[0]);
  // Closed only after the child's output has ended, since closing earlier would hang up the
  // terminal it reads from.
  if (terminal >= 0) ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliInterrupt, CtrlCInTheScanOfAWipeOrUndeleteWritesNothing) {
  const std::string image = docsImage("cli-stop.img");
  const std::string target = test::scratchDir() + "/cli-stop-out";
  const std::string before = fileText(image);
  // With --yes the wipe would go ahead without a question, so only the stop can keep the image
  // unchanged.
  for (const auto& arguments : {std::vector<std::string>{"wipe", image, "--yes"},
                                std::vector<std::string>{"undelete", image, "--to", target}}) {
    std::string err;
    // The scan waits a moment after saying which drive it starts: the stop comes then.
    EXPECT_EQ(interruptedAt(arguments, " Scan ", err), 1) << arguments[0] << "\n" << err;
    EXPECT_NE(err.find("nothing was"), std::string::npos) << err;
  }
  EXPECT_EQ(fileText(image), before);
  EXPECT_TRUE(!fs::exists(target) || fs::is_empty(target));
  // Ctrl+C at the wipe's question, then "yes": the stop still holds.
  std::string err;
  // Without --yes the wipe asks only on a terminal, which the answer argument provides. The 3 is
  // the number of deleted files in docsImage.
  EXPECT_EQ(interruptedAt({"wipe", image}, "Wipe 3 found files", err, "yes\n"), 1) << err;
  EXPECT_EQ(fileText(image), before);
}

TEST(CliOutput, NamesCannotDriveTheTerminal) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("evil name.txt", patternContent(4, 3000)).remove("evil name.txt");
  const std::string image = test::copyToScratch(test::volumeImage("cli-evil.img", spec), "cli-evil-copy.img");
  // The long name's "v" becomes ESC: an escape sequence that would reach the terminal.
  std::string bytes = fileText(image);
  // The length is given because the constructor would otherwise stop at the first zero byte. This
  // is "vil" in UTF-16, as a FAT long-name entry stores it; the short name has one byte per
  // character and does not match.
  const std::string utf16("v\0i\0l\0", 6);
  const std::size_t at = bytes.find(utf16);
  ASSERT_NE(at, std::string::npos);
  // Only the long name changes. Its checksum covers the short name, so the entry still belongs to
  // its file.
  bytes[at] = '\x1B';
  std::ofstream(image, std::ios::binary) << bytes;

  const CliRun table = cli("scan " + quoted(image));
  EXPECT_EQ(table.out.find('\x1B'), std::string::npos);
  // The table shows the byte as the four visible characters \x1B.
  EXPECT_NE(table.out.find("e\\x1Bil name.txt"), std::string::npos) << table.out;
  const auto rows = nlohmann::json::parse(cli("scan " + quoted(image) + " --format json").out);
  EXPECT_EQ(rows.at(0)["name"], "e\x1Bil name.txt");  // the exact name, encoded
  // What the user typed is echoed escaped too.
  const CliRun noFolder = cli("scan " + quoted(image) + " --folder \"$(printf 'C:\\\\\\033[2J\\\\')\"");
  EXPECT_EQ(noFolder.status, 2);
  EXPECT_EQ(noFolder.err.find('\x1B'), std::string::npos) << noFolder.err;
  EXPECT_NE(noFolder.err.find("\\x1B[2J"), std::string::npos) << noFolder.err;
}

TEST(CliWipe, AsksWithTheCountAndTheLanguagesYes) {
  const std::string image = docsImage("cli-ask.img");
  const std::string before = fileText(image);
  // No terminal to ask on: refused without --yes, with a whole line.
  const CliRun noTerminal = cli("wipe " + quoted(image));
  EXPECT_EQ(noTerminal.err.find(" Scan "), std::string::npos) << "refused before the scan";
  EXPECT_EQ(noTerminal.status, 2);
  EXPECT_NE(noTerminal.err.find("--yes"), std::string::npos);
  EXPECT_EQ(noTerminal.err.back(), '\n');
  EXPECT_EQ(fileText(image), before);

  // On a terminal (script gives the program one), a German "j" is a yes.
  const std::string command = std::string(NUVREL_CLI) + " wipe " + quoted(image) + " --lang de";
  // cli() puts the program's name first, so a harmless --version uses that up and script can
  // follow as a command of its own. The final redirections then apply to script: it passes "j" on
  // to its terminal, and what appears there lands in out.
  const CliRun asked = cli("--version >/dev/null; script -qec \"" + command + "\" /dev/null", "j\n");
  EXPECT_NE(asked.out.find("3 found files"), std::string::npos) << asked.out;
  EXPECT_NE(asked.out.find("c: 3"), std::string::npos) << asked.out;
  EXPECT_TRUE(foundNames(image).empty());
}

TEST(CliUndelete, ATargetOnTheSourceIsNotEvenMade) {
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  spec.file("keep me.doc", patternContent(6, 6000)).remove("keep me.doc");
  const std::string image = test::copyToScratch(test::volumeImage("cli-self.img", spec), "cli-self-copy.img");
  const std::string mountPoint = test::scratchDir() + "/cli-self-mount";
  fs::create_directories(mountPoint);
  // The image is now mounted at this folder, so a target below it lies on the very volume to be
  // recovered from.
  test::commandOutput("ntfs-3g " + quoted(image) + " " + quoted(mountPoint));
  const CliRun run = cli("undelete " + quoted(image) + " --to " + quoted(mountPoint + "/recovered"));
  // Looked up while the volume is still mounted; after the umount the path would lead to the plain
  // folder underneath.
  const bool made = fs::exists(mountPoint + "/recovered");
  test::commandOutput("umount " + quoted(mountPoint));
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(made) << "making the folder would write to the volume being recovered from";
  EXPECT_NE(run.err.find("which files are recovered from"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(" Scan "), std::string::npos);
}

// The report of a copy that the source could not give in full: the file it
// is kept as, not complete, and the digest of exactly what was written.
TEST(CliUndelete, TheReportSaysWhatAnIncompleteCopyHolds) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("Large file.bin", patternContent(8, 400000)).remove("Large file.bin");
  const std::string image = test::copyToScratch(test::volumeImage("cli-report.img", spec), "cli-report-cut.img");
  // -v prints the layout that is read below and -n keeps fsck from changing the image. "|| true"
  // hides the nonzero status it gives when it finds errors.
  const std::string fsck = test::commandOutput("fsck.fat -n -v " + quoted(image) + " || true");
  // 25 is the length of the searched text, so the number starts right there; stoll stops at the
  // first character that is not a digit.
  const std::int64_t dataStart = std::stoll(fsck.substr(fsck.find("Data area starts at byte ") + 25));
  // The file was the first one on an empty volume, so its content starts with the data area. Of
  // its 400000 bytes 100000 remain, which ends inside a cluster (48 full ones of 2048 bytes and a
  // part).
  fs::resize_file(image, static_cast<std::uintmax_t>(dataStart + 100000));  // the file's first 100000 bytes stay
  const std::string target = test::scratchDir() + "/cli-report-out";
  const std::string report = test::scratchDir() + "/cli-report.json";
  const CliRun run = cli("undelete " + quoted(image) + " --to " + quoted(target) + " --report " + quoted(report));
  // Status 2 although a file was written: a partial copy does not count as success.
  EXPECT_EQ(run.status, 2) << run.err;
  std::ifstream in(report);
  const auto records = nlohmann::json::parse(in);
  ASSERT_EQ(records.size(), 1u);
  const std::string kept = target + "/Large file (incomplete).bin";
  EXPECT_EQ(records[0]["target"], kept);
  EXPECT_EQ(records[0]["complete"], false);
  // sha256sum reads the kept file itself, so the report must describe the bytes on disk and not
  // those of the full original.
  EXPECT_EQ(records[0]["sha256"], test::digestOf("sha256sum", kept));
  EXPECT_EQ(records[0]["stream"], nullptr);
}

TEST(CliHelp, SaysWhatAWipeOverwritesAndWhatNot) {
  const CliRun help = cli("wipe --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("directory entries"), std::string::npos);
  EXPECT_NE(help.out.find("content clusters are not overwritten"), std::string::npos);
  // Compared in full, so this line has to change with the program's version.
  EXPECT_EQ(cli("--version").out, "nuvrel-cli 2.9.8.0\n");
}

// The cleaner from the command line: it asks first, refuses a drive that is
// not mounted (writing nothing), and on a mounted NTFS says each step.
TEST(CliClean, AsksRefusesUnmountedAndCleansAMountedDrive) {
  const std::string image = test::scratchDir() + "/cli-clean.ntfs";
  // -F makes mkntfs accept a plain file instead of a device, and -f skips filling the volume with
  // zeros.
  test::commandOutput("truncate -s 16M " + quoted(image) + " && mkntfs -q -F -f " + quoted(image) + " >/dev/null 2>&1");
  const std::string digest = test::digestOf("sha256sum", image);

  // The three refusals lack one thing apiece: what to clean, then --yes, then a mounted drive.
  CliRun run = cli("clean " + quoted(image) + " --drive c --yes");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("choose what to clean"), std::string::npos) << run.err;
  run = cli("clean " + quoted(image) + " --drive c --free");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("add --yes"), std::string::npos) << run.err;
  run = cli("clean " + quoted(image) + " --drive c --free --entries --yes");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("C: is not mounted"), std::string::npos) << run.err;
  // Checked before the mount below, since mounting may itself write to the image.
  EXPECT_EQ(test::digestOf("sha256sum", image), digest);

  const std::string mountPoint = test::scratchDir() + "/cli-clean-mount";
  fs::create_directories(mountPoint);
  test::commandOutput("ntfs-3g " + quoted(image) + " " + quoted(mountPoint));
  run = cli("clean " + quoted(image) + " --drive C --entries --tips --free --yes");
  // Unmounted before the checks, so a failed one does not leave the volume mounted.
  test::commandOutput("umount " + quoted(mountPoint));
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole of stderr is compared, so an extra warning or another order of steps fails the test.
  // The drive is given as a capital C here and as c above; both are taken.
  EXPECT_EQ(run.err, " Erase directory entries ...\n Ok\n Erase cluster tips ...\n Ok\n Erase free space ...\n Ok\n");
}

}  // namespace
}  // namespace nuvrel
