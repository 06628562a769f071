// A scan's list stays on screen while the volume is used: a deleted file's
// FAT directory entries or NTFS file record can be taken by a new file
// before the user acts on the list. These tests reuse them with the real
// tools between the scan and the action, and check that the old result is
// neither copied out, nor previewed, nor wiped: it would be another file's
// bytes under the old name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "dispatch/dispatch.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

const std::string kOldName = "old letter.txt";
const std::string kNewName = "new letter.txt";

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The new file's content, in a file of its own for the tools to copy.
std::string newContentFile() {
  const std::string path = test::scratchDir() + "/new content.bin";
  std::ofstream(path, std::ios::binary) << patternContent(99, 20000);
  return path;
}

// Runs shell commands in the root of an NTFS image mounted by ntfs-3g; the
// image is unmounted whatever they do.
void onNtfsMount(const std::string& image, const std::string& commands) {
  const std::string point = test::scratchDir() + "/stale-mount";
  fs::create_directories(point);
  test::commandOutput("ntfs-3g " + quoted(image) + " " + quoted(point) + " && (cd " + quoted(point) + " && " +
                      commands + "); status=$?; umount " + quoted(point) + " && exit $status");
}

// The entries fls lists in the root folder of a FAT image, live or deleted:
// each short entry's address and its name.
std::vector<std::pair<std::string, std::string>> flsRoot(const std::string& image) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::istringstream lines(test::commandOutput("fls -p " + quoted(image)));
  for (std::string line; std::getline(lines, line);) {
    // "r/r * 5:<tab>old letter.txt"
    const std::size_t digits = line.find_first_of("0123456789");
    const std::size_t colon = line.find(':');
    if (digits < colon && colon != std::string::npos && line.size() > colon + 1)
      entries.emplace_back(line.substr(digits, colon - digits), line.substr(colon + 2));
  }
  return entries;
}

// Where The Sleuth Kit places a found file: its MFT record's number, or the
// address fls gives its FAT short entry.
std::string addressOf(const std::string& image, const TFoundFile& file) {
  if (file.FileSystem == FileSystemKind::Ntfs) return std::to_string(file.RecordNo);
  for (const auto& [address, name] : flsRoot(image))
    if (name == file.Name) return address;
  return "";
}

// The name The Sleuth Kit reads at that address now, live or deleted.
std::string nameAt(const std::string& image, FileSystemKind fileSystem, const std::string& address) {
  if (fileSystem == FileSystemKind::Ntfs) {
    const std::string info = test::commandOutput("istat " + quoted(image) + " " + address);
    const std::size_t at = info.find("\nName: ");
    return at == std::string::npos ? "" : info.substr(at + 7, info.find('\n', at + 1) - at - 7);
  }
  for (const auto& [at, name] : flsRoot(image))
    if (at == address) return name;
  return "";
}

// Sets the sequence number of a found file's record to the one it had when
// it was found: a record reused without counting it up.
void restoreSequence(const std::string& image, const TFoundFile& file) {
  std::fstream patch(image, std::ios::binary | std::ios::in | std::ios::out);
  patch.seekp(static_cast<std::streamoff>(file.EntryCluster * 4096 + file.EntryOffset + 0x10));
  const char sequence[2] = {static_cast<char>(file.Sequence & 0xFF), static_cast<char>(file.Sequence >> 8)};
  patch.write(sequence, 2);
}

TEST(StaleResult, AFoundFileWhosePlaceANewFileTookIsNeitherCopiedNorPreviewedNorWiped) {
  VolumeSpec fat{FsKind::Fat16, 16 << 20, 2048, "", {}};
  fat.file(kOldName, patternContent(1, 3000)).remove(kOldName);
  VolumeSpec ntfs{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  // After a fresh mount ntfs-3g gives the next new file the lowest free record: the old one's.
  ntfs.file(kOldName, patternContent(2, 9000)).remove(kOldName).remount();
  const std::string content = newContentFile();
  const std::string copyIn = "cp " + quoted(content) + " " + quoted(kNewName);
  struct Case {
    const char* name;
    const VolumeSpec& spec;
    std::function<void(const std::string& image, const TFoundFile& old)> reuse;
    std::string why;
  };
  const Case cases[] = {
      {"FAT: a new file took the entries", fat,
       [&](const std::string& image, const TFoundFile&) {
         test::commandOutput("mcopy -i " + quoted(image) + " " + quoted(content) + " " + quoted("::" + kNewName));
       },
       "its directory entries changed since the scan"},
      {"FAT: a new file took the entries and was deleted too", fat,
       [&](const std::string& image, const TFoundFile&) {
         test::commandOutput("mcopy -i " + quoted(image) + " " + quoted(content) + " " + quoted("::" + kNewName));
         test::commandOutput("mdel -i " + quoted(image) + " " + quoted("::" + kNewName));
       },
       "its directory entries changed since the scan"},
      {"NTFS: a new file took the record", ntfs,
       [&](const std::string& image, const TFoundFile&) { onNtfsMount(image, copyIn); },
       "its file record changed since the scan"},
      {"NTFS: a new file took the record and was deleted too", ntfs,
       [&](const std::string& image, const TFoundFile&) { onNtfsMount(image, copyIn + " && rm " + quoted(kNewName)); },
       "its file record changed since the scan"},
      {"NTFS: the same, its sequence number as it was when found", ntfs,
       [&](const std::string& image, const TFoundFile& old) {
         onNtfsMount(image, copyIn + " && rm " + quoted(kNewName));
         restoreSequence(image, old);
       },
       "its file record changed since the scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(&c - cases);
    const std::string image = test::copyToScratch(
        test::volumeImage(c.spec.fs == FsKind::Ntfs ? "stale-ntfs.img" : "stale-fat.img", c.spec), "stale-" + tag);
    test::Session session({image});
    ASSERT_TRUE(session.scan());
    const TFoundFile* found = session.find("C:\\", kOldName);
    ASSERT_NE(found, nullptr);
    const TFoundFile old = *found;
    const std::string address = addressOf(image, old);
    ASSERT_EQ(nameAt(image, old.FileSystem, address), kOldName);
    c.reuse(image, old);
    ASSERT_EQ(nameAt(image, old.FileSystem, address), kNewName) << "the new file took the old one's place";

    const std::string target = test::scratchDir() + "/stale-out-" + tag;
    fs::create_directories(target);
    EXPECT_FALSE(UndeleteFoundFile(session.program, old, false, target));
    EXPECT_TRUE(fs::is_empty(target)) << "not even an empty target is made";
    const std::string line = session.services.lines.back().text;
    EXPECT_EQ(line.rfind(" Error: " + kOldName + ": " + c.why, 0), 0u) << line;
    EXPECT_NE(line.find("nothing was copied"), std::string::npos) << line;

    // The preview reads through the same copy, without a word in the log.
    const std::size_t lines = session.services.lines.size();
    EXPECT_FALSE(ReadFoundFile(session.program, old, 1 << 20));
    EXPECT_EQ(session.services.lines.size(), lines);

    const std::string before = bytesOf(image);
    EXPECT_FALSE(WipeFoundFile(session.program, old));
    EXPECT_TRUE(bytesOf(image) == before) << "nothing may be written";
    EXPECT_NE(session.services.lines.back().text.find(c.why), std::string::npos);
  }
}

// A run keeps each drive open from one file to the next: a place taken
// between two files of the run must still be seen by the second one.
TEST(StaleResult, APlaceTakenDuringARunIsSeenByTheRunsNextFile) {
  const std::string kLaterName = "later letter.txt";
  VolumeSpec fat{FsKind::Fat16, 16 << 20, 2048, "", {}};
  fat.file(kOldName, patternContent(1, 3000)).file(kLaterName, patternContent(3, 2000));
  fat.remove(kOldName).remove(kLaterName);
  VolumeSpec ntfs{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  ntfs.file(kOldName, patternContent(2, 9000)).file(kLaterName, patternContent(4, 5000));
  ntfs.remove(kOldName).remove(kLaterName).remount();
  const std::string content = newContentFile();
  struct Case {
    const char* name;
    const VolumeSpec& spec;
    std::function<void(const std::string& image)> reuse;
    std::string why;
  };
  const Case cases[] = {
      {"FAT: the entries of the run's next file, in the directory sector its first file was read from", fat,
       [&](const std::string& image) {
         test::commandOutput("mcopy -i " + quoted(image) + " " + quoted(content) + " " + quoted("::" + kNewName));
       },
       "its directory entries changed since the scan"},
      {"NTFS: the record of the run's next file", ntfs,
       [&](const std::string& image) { onNtfsMount(image, "cp " + quoted(content) + " " + quoted(kNewName)); },
       "its file record changed since the scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(&c - cases);
    const std::string image = test::copyToScratch(
        test::volumeImage(c.spec.fs == FsKind::Ntfs ? "run-stale-ntfs.img" : "run-stale-fat.img", c.spec),
        "run-stale-" + tag);
    test::Session session({image});
    ASSERT_TRUE(session.scan());
    const TFoundFile* later = session.find("C:\\", kLaterName);
    const TFoundFile* old = session.find("C:\\", kOldName);
    ASSERT_NE(later, nullptr);
    ASSERT_NE(old, nullptr);
    const std::string target = test::scratchDir() + "/run-stale-out-" + tag;
    fs::create_directories(target);

    const std::string address = addressOf(image, *old);
    RunSession undeletes;
    ASSERT_TRUE(UndeleteFoundFile(session.program, undeletes, *later, false, target));
    // The new file takes the lowest free place: the old letter's.
    c.reuse(image);
    ASSERT_EQ(nameAt(image, old->FileSystem, address), kNewName) << "the new file took the old one's place";
    EXPECT_FALSE(UndeleteFoundFile(session.program, undeletes, *old, false, target));
    EXPECT_FALSE(fs::exists(target + "/" + kOldName));
    EXPECT_NE(session.services.lines.back().text.find(c.why), std::string::npos);

    RunSession wipes;
    const std::string before = bytesOf(image);
    EXPECT_FALSE(WipeFoundFile(session.program, wipes, *old));
    EXPECT_TRUE(bytesOf(image) == before) << "nothing may be written";
  }
}

// A run's open volume writes only while the source still reads as the one
// the drive list showed: a boot sector rewritten between two files of a
// wipe run (another serial, as another card in the same reader has) takes
// none of the run's writes, though the entries still read as found.
TEST(StaleResult, AWipeRunWritesNothingOnceItsSourceChanged) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("first letter.txt", patternContent(5, 3000)).file("second letter.txt", patternContent(6, 3000));
  spec.remove("first letter.txt").remove("second letter.txt");
  const std::string image = test::copyToScratch(test::volumeImage("run-rewritten.img", spec), "run-rewritten");
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const TFoundFile* first = session.find("C:\\", "first letter.txt");
  const TFoundFile* second = session.find("C:\\", "second letter.txt");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  RunSession run;
  ASSERT_TRUE(WipeFoundFile(session.program, run, *first));
  constexpr std::streamoff kFat16Serial = 0x27;
  {
    std::fstream patch(image, std::ios::binary | std::ios::in | std::ios::out);
    patch.seekp(kFat16Serial);
    patch.write("\xCA\xFE\xBA\xBE", 4);
  }
  const std::string remade = bytesOf(image);
  EXPECT_FALSE(WipeFoundFile(session.program, run, *second));
  EXPECT_TRUE(bytesOf(image) == remade) << "nothing may be written";
  const auto& lines = session.services.lines;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
    return line.text.find("is no longer the source") != std::string::npos;
  }));
}

}  // namespace
}  // namespace nuvrel
