/*
 * Replays file operations onto small FAT volumes, scans the images and checks what the catalogue
 * lists at the limits: deep paths, reused clusters, a full root, huge sizes and damaged media. A
 * test records its operations in a VolumeSpec, whose call order decides which clusters get reused,
 * turns it into an image and opens a Session on it. The scan must succeed before FoundFiles is
 * read. Tests that patch or cut an image do so on a scratch copy. The undelete tests then judge
 * the returned result, the files in the target folder and the last logged line.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>

#include "dispatch/dispatch.h"
#include "fat/fat_undelete.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

TEST(FatScanEdges, OnlyTheTwentyInnermostFoldersAreNamed) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  std::string deep;
  // Gives "Level 1/Level 2/.../Level 25", with no slash before the first name.
  for (int i = 1; i <= 25; ++i) deep += (i > 1 ? "/" : "") + std::string("Level ") + std::to_string(i);
  spec.mkdir(deep).file(deep + "/bottom file.txt", "down here").remove(deep + "/bottom file.txt");
  test::Session session({test::volumeImage("deep.img", spec)});
  ASSERT_TRUE(session.scan());
  // Has to be an ASSERT, because the checks below index FoundFiles[0], which an empty list does
  // not have.
  ASSERT_EQ(session.program.catalogue.FoundCount(), 1);
  std::string expected = "C:\\";
  // Of 25 levels the 20 nearest to the file are kept, so the path jumps from the drive root
  // straight to Level 6 and the five outermost names are missing.
  for (int i = 6; i <= 25; ++i) expected += "Level " + std::to_string(i) + "\\";
  EXPECT_EQ(session.program.catalogue.FoundFiles[0].Path, expected);
  EXPECT_EQ(session.program.catalogue.Drives[0].FolderCount(), 20);
}

TEST(FatScanEdges, ADeletedFolderWhoseClusterWasReusedIsNotWalked) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  // The folder gets its cluster before the file inside it, so after the deltree it is the lower
  // one that is free and the next write lands there. The 3000-byte file takes two clusters of
  // 2048.
  spec.mkdir("Old folder").file("Old folder/inside file.txt", patternContent(1, 3000)).deltree("Old folder");
  spec.file("New file.bin", patternContent(2, 2048));  // takes the folder's cluster
  // The new file above is exactly one cluster long, so nothing of the old folder's entries
  // survives under it. This second folder shows that the scan carries on after it has turned the
  // reused one down.
  spec.mkdir("Kept folder")
      .file("Kept folder/deleted here.txt", patternContent(3, 100))
      .remove("Kept folder/deleted here.txt");
  test::Session session({test::volumeImage("reused-folder.img", spec)});
  ASSERT_TRUE(session.scan());
  EXPECT_EQ(session.foundPaths(), std::vector<std::string>{"C:\\Kept folder\\deleted here.txt"});
}

TEST(FatScanEdges, AFullRootAreaEndsAfterItsLastEntry) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.rootEntries = 16;
  // The 8.3 names in capitals need one 32-byte entry apiece, so 16 files fill all 16 root entries.
  // No zero entry is left to mark the end, and the scan has to stop at the size of the root area.
  for (int i = 0; i < 16; ++i) spec.file("FILE" + std::to_string(i) + ".TXT", "content " + std::to_string(i));
  spec.remove("FILE15.TXT");
  test::Session session({test::volumeImage("full-root.img", spec)});
  ASSERT_TRUE(session.scan());
  // Deletion overwrites the first byte of a short name, and the listing shows "_" in its place.
  EXPECT_EQ(session.foundPaths(), std::vector<std::string>{"C:\\_ILE15.TXT"});
  EXPECT_EQ(session.program.catalogue.FoundFiles[0].EntryOffset, 15 * 32);
  // The FAT16 root lies in a fixed area outside the cluster numbering, and cluster 0 stands for
  // it. The offset then counts from the start of that area: entry 15 is at byte 480.
  EXPECT_EQ(session.program.catalogue.FoundFiles[0].EntryCluster, 0);
}

TEST(FatScanEdges, AThreeGigabyteSizeStaysUnsigned) {
  VolumeSpec spec{FsKind::Fat32, 64 << 20, 512, "", {}};
  spec.file("HUGE.BIN", patternContent(1, 1000)).remove("HUGE.BIN");
  const std::string image = test::copyToScratch(test::volumeImage("huge-src.img", spec), "huge.img");
  // The first scan serves to locate the entry: its cluster and offset give the place to patch.
  test::Session first({image});
  ASSERT_TRUE(first.scan());
  const TFoundFile& found = first.program.catalogue.FoundFiles.at(0);
  // Patch the size field of the short entry, as a volume that held such a file has it.
  std::uint8_t boot[512];
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.read(reinterpret_cast<char*>(boot), 512);
  // Boot sector fields are little-endian: the reserved sector count is at byte 14, the sectors per
  // FAT of a FAT32 volume at byte 36.
  const std::int64_t reserved = boot[14] | (boot[15] << 8);
  const std::int64_t fatSectors = boot[36] | (boot[37] << 8) | (boot[38] << 16);
  // The data area follows the reserved sectors and two FATs, and its clusters are numbered from 2.
  // A cluster is one 512-byte sector here, so cluster numbers can be added to sector numbers
  // directly; another cluster size in the spec would need a factor.
  const std::int64_t entry = (reserved + 2 * fatSectors + (found.EntryCluster - 2)) * 512 + found.EntryOffset;
  file.seekp(entry + 28);
  // The length is passed because the bytes begin with zeros. Read little-endian they are
  // 0xC0000000, which is 3221225472; taken as a signed 32-bit number it would be -1073741824.
  file.write("\x00\x00\x00\xC0", 4);
  // The patch has to reach the file before the second session reads it.
  file.close();

  test::Session second({image});
  ASSERT_TRUE(second.scan());
  EXPECT_EQ(second.program.catalogue.FoundFiles.at(0).Size, 3221225472);
}

TEST(FatRecoveryQuality, NoClusterSizeIsAnError) {
  test::RecordingServices services;
  Program program(services);
  fixture::ByteImage image(1 << 20);
  image.u8(13, 1).bytes(43, "NO NAME");
  DriveInfo drive;
  drive.Letter = 'c';
  drive.Source = test::byteImage("quality.img", image);
  TBuffer reader(program.words, drive, 2, fat::FatVolumeSectors);
  // The layouts below are built from this struct and not from the image, which just gives the
  // reader a source. In the first call BytesPerSector still has its default value.
  fat::FatBootSector boot;
  boot.SectorsPerCluster = 1;
  EXPECT_EQ(
      fat::CheckRecoveryQuality(program.words, fat::FatLayout(boot, FileSystemKind::Fat, 1 << 20), reader, 2, 100), -1);
  boot.BytesPerSector = 512;
  // Now the other factor of the cluster size is zero: 512 * 0 leaves nothing to divide by.
  boot.SectorsPerCluster = 0;
  EXPECT_EQ(
      fat::CheckRecoveryQuality(program.words, fat::FatLayout(boot, FileSystemKind::Fat, 1 << 20), reader, 2, 100), -1);
  // The number at the end of a message tells which of the two divisions was refused, so the order
  // matters.
  EXPECT_EQ(services.texts(), (std::vector<std::string>{"Division by Zero - CheckRecoveryQuality - 1",
                                                        "Division by Zero - CheckRecoveryQuality - 2"}));
}

// Provides an image with one deleted file of 400000 bytes, which is 196 clusters of 2048 with the
// last one partly filled. That is long enough to be interrupted, to overflow a small disk or to be
// cut in the middle.
class FatFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
    spec.file("Large file.bin", patternContent(1, 400000)).remove("Large file.bin");
    image = test::volumeImage("failures.img", spec);
  }
  std::string image;
};

TEST_F(FatFailures, AFullTargetDiskIsAnErrorNotASuccess) {
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const std::string small = test::scratchDir() + "/small-disk";
  fs::create_directories(small);
  // 64 KiB is far less than the 400000 bytes to copy, so the disk fills up midway. Without the
  // mount the copy would go to the ordinary disk and succeed, hence the ASSERT.
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << "mounting a tmpfs needs root";
  const bool result = UndeleteFoundFile(session.program, session.program.catalogue.FoundFiles[0], false, small).ok();
  // Has to be looked up before the unmount. Afterwards the path leads to the empty folder
  // underneath, and the check would pass whatever the copy had left.
  const bool leftBehind = fs::exists(small + "/Large file.bin");
  ::umount(small.c_str());
  EXPECT_FALSE(result);
  EXPECT_FALSE(leftBehind) << "a copy cut short by a full disk is no result";
  EXPECT_EQ(session.services.lines.back().text, " Error: No space left on device: " + small + "/Large file.bin");
}

TEST_F(FatFailures, AStopDuringTheCopyLeavesAShorterFile) {
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  // Pumps counted during the scan must not bring the stop forward: the tenth one is meant to fall
  // within the copy.
  session.services.pumps = 0;
  session.services.stopFlag = &session.program.StopRequested;
  session.services.stopAtPump = 10;
  const std::string target = test::scratchDir() + "/stopped";
  fs::create_directories(target);
  // A stop is not reported as a failure. The call still succeeds, and the file name and the log
  // line tell that the copy is partial.
  ASSERT_TRUE(UndeleteFoundFile(session.program, session.program.catalogue.FoundFiles[0], false, target));
  // What a stop cut short is never taken for the whole file.
  const std::string written = target + "/Large file (incomplete).bin";
  EXPECT_FALSE(fs::exists(target + "/Large file.bin"));
  // The copy pumps once per cluster, so a stop at the tenth pump leaves 20480 of the 400000 bytes.
  EXPECT_EQ(fs::file_size(written), 10u * 2048);
  EXPECT_EQ(session.services.lines.back().text, " Process interrupted: " + written);
}

TEST_F(FatFailures, ClustersPastTheEndOfATruncatedImageAreMissingNotContent) {
  // Takes the start of the data area from fsck.fat, so the expected numbers do not rest on the
  // layout code under test. "-n" keeps it from writing, and "|| true" hides a nonzero exit status.
  const std::string fsck = test::commandOutput("fsck.fat -n -v '" + image + "' || true");
  const std::size_t at = fsck.find("Data area starts at byte ");
  // The searched phrase is 25 characters long. stoll stops at the first character after the
  // number, so the rest of the output does no harm.
  const std::int64_t dataStart = std::stoll(fsck.substr(at + 25));
  test::Session full({image});
  ASSERT_TRUE(full.scan());
  const TFoundFile& whole = full.program.catalogue.FoundFiles.at(0);
  EXPECT_EQ(whole.Status, kStatusIntact);
  const std::int64_t fileStart = dataStart + (whole.FirstCluster - 2) * 2048;
  // 73 clusters are 149504 bytes, so 150777 bytes reach 1273 bytes into the 74th cluster, which
  // then counts as missing.
  const std::int64_t kept = 150000 + 777;  // the image ends inside a cluster of the file

  const std::string truncated = test::copyToScratch(image, "truncated.img");
  fs::resize_file(truncated, static_cast<std::uintmax_t>(fileStart + kept));
  test::Session session({truncated});
  ASSERT_TRUE(session.scan());
  // The status is a percentage of clusters: 73 of 196 is 37.2, listed as 37.
  const TFoundFile& file = session.program.catalogue.FoundFiles.at(0);
  // 73 whole clusters of the 196 the file may use are still in the image.
  EXPECT_EQ(file.Status, 37);
  const std::string target = test::scratchDir() + "/from-truncated";
  fs::create_directories(target);
  // Unlike a stop by the user, unreadable source data makes the call fail, although the partial
  // file is kept.
  EXPECT_FALSE(UndeleteFoundFile(session.program, file, false, target));
  EXPECT_FALSE(fs::exists(target + "/Large file.bin"));
  const std::string incomplete = target + "/Large file (incomplete).bin";
  // The count is 250496 bytes. It includes the 1273 bytes of the cut cluster that are still in the
  // image, since a cluster is read whole or not at all.
  EXPECT_EQ(session.services.lines.back().text,
            " Error: " + std::to_string(400000 - 73 * 2048) +
                " bytes of the file could not be read from the source; what was read is kept as " + incomplete);
  std::string expected = patternContent(1, 400000).substr(0, 73 * 2048);
  // The incomplete copy keeps the full length, with zeros where data is missing, so what was read
  // stays at its right offset.
  expected.resize(400000, '\0');
  EXPECT_EQ(test::digestOf("sha256sum", incomplete), test::digestOfBytes("sha256sum", expected));
}

TEST_F(FatFailures, AWipeTheDeviceRefusesIsAnError) {
  // "-r" makes the loop device read-only, so the scan works but a write is refused. "--show"
  // prints the device name, followed by a line break that is cut off below.
  const std::string output = test::commandOutput("losetup -r -f --show '" + image + "'");
  const std::string device = output.substr(0, output.find('\n'));
  test::Session session({device});
  const bool scanned = session.scan();
  const bool wiped = scanned && WipeFoundFile(session.program, session.program.catalogue.FoundFiles.at(0));
  // Detached before the first ASSERT, which would leave the test early and the loop device
  // attached.
  test::commandOutput("losetup -d " + device);
  ASSERT_TRUE(scanned);
  EXPECT_FALSE(wiped);
  // rfind with position 0 finds the text at the very start or not at all, so 0 means the line
  // begins with " Error: ".
  EXPECT_EQ(session.services.lines.back().text.rfind(" Error: ", 0), 0u) << session.services.lines.back().text;
  EXPECT_NE(session.services.lines.back().text.find("Large file.bin"), std::string::npos);
}

TEST(FatScan, ADeletedFolderWhoseClusterALiveFolderTookListsNothingOfIt) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  // KEEP must exist before the deltree. Created later, it would take GONE's freed cluster itself,
  // and LIVE would get another one.
  spec.mkdir("GONE").file("GONE/old letter.txt", patternContent(30, 3000)).mkdir("KEEP").deltree("GONE");
  // A new folder in KEEP takes the freed cluster of GONE, "." and ".." included;
  // GONE's entry comes first in the root, so its cluster is met as GONE's.
  spec.mkdir("KEEP/LIVE").file("KEEP/LIVE/live letter.txt", patternContent(31, 1000));
  test::Session session({test::volumeImage("folder-reuse.img", spec)});
  ASSERT_TRUE(session.scan());
  for (const TFoundFile& f : session.program.catalogue.FoundFiles)
    EXPECT_NE(f.Name, "live letter.txt") << "a live file listed as deleted: " << f.Path;
}

TEST(FatScan, TheLiveFolderThatTookADeletedFoldersClusterIsStillWalked) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  // NEW is made while PHOTOS still holds its cluster, so the cluster goes to STUFF and not to NEW.
  spec.mkdir("OLD/PHOTOS").file("OLD/PHOTOS/old photo.jpg", patternContent(35, 3000)).mkdir("NEW");
  spec.deltree("OLD/PHOTOS");
  // NEW/STUFF takes PHOTOS's cluster; OLD, with the deleted PHOTOS, is walked first.
  spec.mkdir("NEW/STUFF").file("NEW/STUFF/gone later.txt", patternContent(36, 2500)).remove("NEW/STUFF/gone later.txt");
  test::Session session({test::volumeImage("folder-reuse-live.img", spec)});
  ASSERT_TRUE(session.scan());
  // Turning the cluster down as PHOTOS's must not count as having walked it. Otherwise STUFF, met
  // later with the same cluster, would be skipped and this lookup would give null.
  EXPECT_NE(session.find("C:\\NEW\\STUFF\\", "gone later.txt"), nullptr)
      << "found: " << ::testing::PrintToString(session.foundPaths());
}

TEST(FatScan, ShortEntriesWithControlBytesAreNoFilesAndCaseFlagsShow) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("A.TXT", patternContent(32, 700)).file("B.DAT", patternContent(33, 900)).remove("A.TXT").remove("B.DAT");
  const std::string image = test::copyToScratch(test::volumeImage("short-names.img", spec), "short-names-copy.img");
  // The stream is closed when the lambda returns, before the same file is opened again for
  // writing.
  std::string bytes = [&] {
    std::ifstream in(image, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  // A.TXT: a NUL inside its name and a size of 4 GiB - 1, as a stray long-name slot reads.
  const std::size_t a = bytes.find("\xE5       TXT");
  // B.DAT: shown as Windows shows it, base and extension in lower case.
  const std::size_t b = bytes.find("\xE5       DAT");
  // The patterns are whole 11-byte name fields: the deletion mark, seven spaces and the extension.
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  bytes[a + 2] = '\0';
  bytes.replace(a + 28, 4, "\xFF\xFF\xFF\xFF");
  // Byte 12 of a short entry holds the case flags, 0x08 for the base and 0x10 for the extension.
  bytes[b + 12] = 0x18;
  // The temporary stream is flushed and closed at the end of this statement, so the scan reads the
  // patched bytes.
  std::ofstream(image, std::ios::binary) << bytes;
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  EXPECT_EQ(session.foundPaths(), std::vector<std::string>{"C:\\_.dat"});
}

TEST(FatScan, ASizeBeyondTheDataAreaIsOverwritten) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("huge claim.bin", patternContent(34, 3000)).remove("huge claim.bin");
  const std::string image = test::copyToScratch(test::volumeImage("huge-claim.img", spec), "huge-claim-copy.img");
  std::fstream patch(image, std::ios::binary | std::ios::in | std::ios::out);
  // The iterators read from the stream's buffer and set no end-of-file state on the stream, so it
  // can still seek and write below.
  std::string bytes((std::istreambuf_iterator<char>(patch)), std::istreambuf_iterator<char>());
  // The long name gets the short alias HUGECL~1.BIN, stored without the dot, and deletion replaced
  // its first byte.
  const std::size_t entry = bytes.find("\xE5UGECL~1BIN");
  ASSERT_NE(entry, std::string::npos);
  patch.seekp(static_cast<std::streamoff>(entry + 28));
  patch.write("\x00\x00\x00\x40", 4);  // 1 GiB on a 16 MiB volume
  patch.close();
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  ASSERT_EQ(session.program.catalogue.FoundCount(), 1);
  EXPECT_EQ(session.program.catalogue.FoundFiles[0].Status, kStatusOverwritten);
  const std::string target = test::scratchDir() + "/huge-claim";
  fs::create_directories(target);
  EXPECT_FALSE(UndeleteFoundFile(session.program, session.program.catalogue.FoundFiles[0], false, target));
}

}  // namespace
}  // namespace nuvrel

namespace nuvrel {
namespace {

// A deleted folder whose entry in its parent was taken by new files: no
// folder leads to it, but its cluster still starts with "." and "..", and
// the entries of its deleted files are still there.
TEST(FatLostFolders, ListedAndRecoveredUnderLostFolder) {
  fixture::VolumeSpec spec{fixture::FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.mkdir("Gone")
      .file("Gone/first.txt", fixture::patternContent(41, 5000))
      .file("Gone/second.bin", fixture::patternContent(42, 9000))
      .deltree("Gone");
  // Empty files take the freed entries of the root, and no cluster.
  for (int i = 0; i < 8; ++i) spec.file("empty" + std::to_string(i) + ".txt", "");
  const std::string image = test::volumeImage("lost-folder.img", spec);
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  EXPECT_TRUE(session.foundPaths().empty());  // only when asked for: it reads the whole free space
  // Drops the results of the first scan, so the list below comes from the second scan alone.
  session.program.catalogue.Reset();
  session.program.options.SearchLostFolders = true;
  ASSERT_TRUE(session.scan());
  EXPECT_EQ(session.foundPaths(),
            (std::vector<std::string>{"C:\\Lost folder 1\\_irst.txt", "C:\\Lost folder 1\\_econd.bin"}));
  const std::string target = test::scratchDir() + "/lost-out";
  std::filesystem::create_directories(target);
  for (const auto& [name, content] : {std::pair{"_irst.txt", fixture::patternContent(41, 5000)},
                                      std::pair{"_econd.bin", fixture::patternContent(42, 9000)}}) {
    const TFoundFile* file = session.find("C:\\Lost folder 1\\", name);
    ASSERT_NE(file, nullptr) << name;
    // The files that took the root entries are empty and own no clusters, so the lost files'
    // content is untouched.
    EXPECT_EQ(file->Status, 100);
    ASSERT_TRUE(UndeleteFoundFile(session.program, *file, false, target));
    EXPECT_EQ(test::digestOf("md5sum", target + "/" + name), test::digestOfBytes("md5sum", content)) << name;
  }
}

}  // namespace
}  // namespace nuvrel
