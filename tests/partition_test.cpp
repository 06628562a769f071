// Whole disks: every FAT or NTFS partition of a disk image is a drive of its
// own, read and written only inside its extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/dispatch.h"
#include "dispatch/drive_list.h"
#include "i18n/lang_text.h"
#include "platform/device.h"
#include "platform/source_overlap.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

// Builds small volume images, lays them at sector offsets in disk images whose partition tables
// sfdisk writes, and checks that drive listing, scanning, recovery and wiping work through a
// partition as on a lone volume. The helpers feed each other: a volume image goes into wholeDisk,
// the disk into a session or get_drives, and pathsOf and bytesOf give plain values to compare. The
// later tests go below the drive list, to the device's byte extent and to loop devices that need
// mount rights. The images live in the shared scratch folder, so each disk has its own name.
constexpr std::int64_t kSector = 512;
// 32768 × 512 = 16,777,216 bytes. The sfdisk scripts repeat this number as size=32768, so both
// have to change together.
constexpr std::int64_t kPartitionSectors = 32768;  // 16 MiB

// Deleting both files under Docs gives a scan something to find, while keep.txt stays live.
std::string fatPartition() {
  VolumeSpec spec{FsKind::Fat16, kPartitionSectors * kSector, 2048, "", {}};
  spec.mkdir("Docs").file("Docs/plan.txt", patternContent(11, 7000)).file("keep.txt", "live");
  spec.file("Docs/old.bin", patternContent(12, 40000)).remove("Docs/old.bin").remove("Docs/plan.txt");
  return test::volumeImage("part-fat.img", spec);
}

// The content seeds matter: the recovery test regenerates a.jpg from seed 21 and length 50000, and
// the wipe test takes b.txt as its victim.
std::string ntfsPartition() {
  VolumeSpec spec{FsKind::Ntfs, kPartitionSectors * kSector, 4096, "", {}};
  spec.mkdir("Photos").file("Photos/a.jpg", patternContent(21, 50000)).file("b.txt", patternContent(22, 900));
  spec.remove("Photos/a.jpg").remove("b.txt");
  return test::volumeImage("part-ntfs.img", spec);
}

// A disk image of the given sectors with the table sfdisk makes from the
// script, and each partition image copied to its first sector.
std::string wholeDisk(const std::string& name, std::int64_t sectors, const std::string& script,
                      const std::vector<std::pair<std::string, std::int64_t>>& partitions) {
  const std::string disk = test::scratchDir() + "/" + name;
  // The old image goes first because truncate keeps the bytes of an existing file. The fresh one
  // is all zeros at its full length.
  test::commandOutput("rm -f '" + disk + "' && truncate -s " + std::to_string(sectors * kSector) + " '" + disk + "'");
  // The scripts hold a backslash and an n, which the shell's printf turns into line ends. A
  // percent sign or a single quote in a script would be taken by printf or the shell instead.
  test::commandOutput("printf '" + script + "' | sfdisk -q '" + disk + "' >/dev/null");
  // Starts are in 512-byte sectors, matching dd's block size. Without conv=notrunc, dd would cut
  // the disk off at the copied partition and lose what follows.
  for (const auto& [image, start] : partitions)
    test::commandOutput("dd if='" + image + "' of='" + disk + "' bs=512 seek=" + std::to_string(start) +
                        " conv=notrunc status=none");
  return disk;
}

// Found paths without their drive letter, sorted.
std::vector<std::string> pathsOf(test::Session& session, std::size_t drive) {
  EXPECT_TRUE(session.scan(drive));
  std::vector<std::string> paths;
  // The index test keeps other drives' files out of the list. Dropping the first character turns
  // "D:\Photos\" into ":\Photos\", so the same volume compares equal under another letter.
  for (const TFoundFile& file : session.program.catalogue.FoundFiles)
    if (file.DriveIndex == static_cast<std::int32_t>(drive)) paths.push_back(file.Path.substr(1) + file.Name);
  // Sorting makes the comparison independent of the order in which the scan found the files.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string bytesOf(const std::string& path, std::int64_t offset = 0, std::int64_t length = -1) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string whole = all.str();
  return whole.substr(static_cast<std::size_t>(offset),
                      length < 0 ? std::string::npos : static_cast<std::size_t>(length));
}

TEST(WholeDisk, MbrWithALogicalPartitionAndGpt) {
  const std::string fat = fatPartition();
  const std::string ntfs = ntfsPartition();
  // A primary FAT16 partition, and an extended one holding a logical NTFS one.
  const std::string mbr = wholeDisk("mbr-disk.img", 73728,
                                    "label: dos\\nstart=2048, size=32768, type=6\\nstart=36864, size=36864, type=5\\n"
                                    "start=38912, size=32768, type=7\\n",
                                    {{fat, 2048}, {ntfs, 38912}});
  // The partition ends at sector 2048 + 32768 = 34816, which leaves 2048 sectors for the backup
  // table GPT keeps at the end of the disk.
  const std::string gpt =
      wholeDisk("gpt-disk.img", 36864,
                "label: gpt\\nstart=2048, size=32768, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n", {{fat, 2048}});

  test::Session alone({fat, ntfs});
  const std::vector<std::string> fatAlone = pathsOf(alone, 0);
  const std::vector<std::string> ntfsAlone = pathsOf(alone, 1);
  // Two empty lists would compare equal below, so the lone volumes have to yield files first.
  ASSERT_FALSE(fatAlone.empty());
  ASSERT_FALSE(ntfsAlone.empty());

  test::Session disks({mbr, gpt});
  const auto& drives = disks.program.catalogue.Drives;
  // This must stop the test on a mismatch, since the loop indexes a table of exactly three rows.
  ASSERT_EQ(drives.size(), 3u);
  // The extended partition gives no drive of its own. Numbers 1 to 4 belong to the primary slots,
  // so the first logical partition is 5; it starts 2048 sectors into the extended one, 36864 +
  // 2048 = 38912.
  const std::tuple<std::string, std::int32_t, std::int64_t, const char*> expected[] = {
      {mbr, 1, 2048, "FAT"}, {mbr, 5, 38912, "NTFS"}, {gpt, 1, 2048, "FAT"}};
  for (std::size_t d = 0; d < drives.size(); ++d) {
    const auto& [source, number, start, fileSystem] = expected[d];
    EXPECT_EQ(drives[d].Source, source);
    EXPECT_EQ(drives[d].Partition, number);
    // Extents are in bytes from the start of the disk: sector 38912 is byte 19,922,944.
    EXPECT_EQ(drives[d].Extent.offset, start * kSector);
    EXPECT_EQ(drives[d].Extent.length, kPartitionSectors * kSector);
    EXPECT_EQ(FileSystemName(drives[d].FileSystem), fileSystem);
  }
  EXPECT_EQ(DriveSourceText(i18n::kEnglishBase, drives[1]), mbr + ", partition 5 from sector 38912");
  EXPECT_EQ(pathsOf(disks, 0), fatAlone);
  EXPECT_EQ(pathsOf(disks, 1), ntfsAlone);
  // The FAT volume is drive 0 when alone and drive 2 here, hence the comparison without letters.
  EXPECT_EQ(pathsOf(disks, 2), fatAlone);

  // A recovery from the logical partition gives the file's bytes.
  const TFoundFile* photo = disks.find("D:\\Photos\\", "a.jpg");
  // The entry comes from the scan pathsOf ran on drive 1, so that call has to stay before the
  // search.
  ASSERT_NE(photo, nullptr);
  const std::string target = test::scratchDir() + "/whole-disk-out";
  std::filesystem::create_directories(target);
  // With false the file lands directly in the target, without its Photos folder.
  ASSERT_TRUE(UndeleteFoundFile(disks.program, *photo, false, target));
  EXPECT_EQ(bytesOf(target + "/a.jpg"), patternContent(21, 50000));
}

TEST(WholeDisk, AWipeWritesOnlyInsideItsPartition) {
  const std::string fat = fatPartition();
  const std::string ntfs = ntfsPartition();
  // Here both partitions are primary, with a gap between sectors 34816 and 38912 that a stray
  // write could also hit.
  const std::string disk = wholeDisk("wipe-disk.img", 73728,
                                     "label: dos\\nstart=2048, size=32768, type=6\\nstart=38912, size=32768, type=7\\n",
                                     {{fat, 2048}, {ntfs, 38912}});
  // Taken before the session opens the disk, so a write during the scan would show up as well.
  const std::string before = bytesOf(disk);
  test::Session session({disk});
  ASSERT_TRUE(session.scan(1));
  const TFoundFile* file = session.find("D:\\", "b.txt");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WipeFoundFile(session.program, *file));
  const std::string after = bytesOf(disk);
  // The disk is compared in three pieces. The head holds the table, the FAT partition and the gap,
  // the tail runs from sector 71680 to the end, and both must be unchanged. The middle must
  // differ, or a wipe that wrote nothing would pass.
  const auto start = static_cast<std::size_t>(38912 * kSector);
  const auto end = start + static_cast<std::size_t>(kPartitionSectors * kSector);
  EXPECT_EQ(after.substr(0, start), before.substr(0, start));
  EXPECT_EQ(after.substr(end), before.substr(end));
  EXPECT_NE(after.substr(start, end - start), before.substr(start, end - start));
}

TEST(WholeDisk, AChainOfLogicalPartitionsThatLoopsEnds) {
  const std::string fat = fatPartition();
  std::string disk = wholeDisk("loop-disk.img", 73728,
                               "label: dos\\nstart=2048, size=32768, type=6\\nstart=36864, size=36864, type=5\\n"
                               "start=38912, size=32768, type=6\\n",
                               {{fat, 2048}, {fat, 38912}});
  // The logical partition's boot record links to the next one, which is itself.
  std::string bytes = bytesOf(disk);
  // A boot record's table starts at byte 446 with 16-byte entries. The first describes the logical
  // partition, the second links to the next record. The extended partition starts at sector 36864,
  // so the link is at byte 18,874,368 + 462 = 18,874,830.
  const std::size_t link = 36864 * kSector + 446 + 16;
  // Byte 4 is the type, 5 for extended. The start counts from the extended partition's first
  // sector, so 0 points back to this very record. The last four bytes are little-endian: 0x9000 =
  // 36864.
  const unsigned char entry[16] = {0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0, 0};  // start 0, 36864 sectors
  bytes.replace(link, 16, reinterpret_cast<const char*>(entry), 16);
  // The temporary stream closes at the end of this statement, so the patched image is complete
  // before get_drives reads it.
  std::ofstream(disk, std::ios::binary) << bytes;

  Catalogue catalogue;
  // Called directly because the test needs the notes it returns.
  const std::vector<DriveNote> notes = get_drives(catalogue, {disk});
  // The machine's own block devices follow the image's partitions (another
  // test's loop device among them while the tests run side by side).
  ASSERT_EQ(std::count_if(catalogue.Drives.begin(), catalogue.Drives.end(),
                          [&](const DriveInfo& drive) { return drive.Source == disk; }),
            2);
  EXPECT_EQ(catalogue.Drives[1].Partition, 5);
  // The loop costs one note, not the partitions already found. The count has to hold before
  // notes[0] is used.
  ASSERT_EQ(notes.size(), 1u);
  const std::string note = DriveNoteText(i18n::kEnglishBase, notes[0]);
  EXPECT_NE(note.find("leads back to itself"), std::string::npos) << note;
}

}  // namespace
}  // namespace nuvrel

namespace nuvrel {
namespace {

// A volume read through its extent sees nothing of what lies after it, and
// a write that would reach past it is refused whole.
TEST(WholeDisk, AnExtentBoundsReadsAndWrites) {
  const std::string disk = test::scratchDir() + "/extent.img";
  // Eight sectors: 0 and 1 hold 'a', 2 to 5 hold 'p', 6 and 7 hold 'a', so a byte from outside the
  // partition can be told by its letter.
  std::string bytes(8 * kSector, 'a');
  bytes.replace(2 * kSector, 4 * kSector, std::string(4 * kSector, 'p'));  // the partition: sectors 2 to 5
  std::ofstream(disk, std::ios::binary) << bytes;

  platform::VolumeDevice device =
      platform::VolumeDevice::open(disk, platform::VolumeDevice::Access::Write, {2 * kSector, 4 * kSector});
  ASSERT_TRUE(device.isOpen());
  EXPECT_EQ(device.size(), 4 * kSector);
  std::string read(2 * kSector, '\0');
  // Offsets count from the extent's start, so volume sector 3 is disk sector 5. Two sectors are
  // asked for and one is left; an unbounded read would go on into the 'a' of sector 6.
  EXPECT_EQ(device.readAt(read.data(), read.size(), 3 * kSector), kSector);  // short at the end
  EXPECT_EQ(read.substr(0, kSector), std::string(kSector, 'p'));
  // Starting exactly at the end gives 0 bytes, as at the end of a file, not an error.
  EXPECT_EQ(device.readAt(read.data(), kSector, 4 * kSector), 0);
  const std::string zeros(2 * kSector, '\0');
  // A read is cut short at the end, but a write of sectors 3 and 4 into a volume of four fails as
  // a whole.
  EXPECT_EQ(device.writeAt(zeros.data(), zeros.size(), 3 * kSector), -1);
  EXPECT_EQ(device.writeAt(zeros.data(), kSector, 0), kSector);
  // Only disk sector 2 is zero. Sector 5 still holding 'p' shows that the refused write did not
  // store its first half.
  EXPECT_EQ(bytesOf(disk), std::string(2 * kSector, 'a') + std::string(kSector, '\0') + std::string(3 * kSector, 'p') +
                               std::string(2 * kSector, 'a'));
}

// A partition of a whole-disk device mounted through a loop device at its
// offset stands on that disk: recovering into it is refused.
TEST(WholeDisk, AFolderOnAPartitionMountedAtAnOffsetLiesOnTheDisk) {
  // 8 MiB is 16384 sectors, the partition size given in the script below.
  fixture::VolumeSpec spec{fixture::FsKind::Ext4, 8 << 20, 0, "", {}};
  const std::string ext4 = test::volumeImage("part-ext4.img", spec);
  const std::string disk =
      wholeDisk("mounted-disk.img", 20480, "label: dos\\nstart=2048, size=16384, type=83\\n", {{ext4, 2048}});
  // losetup ends the device name with a newline, which would split the shell commands built from
  // it.
  const auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  const std::string whole = firstLine(test::commandOutput("losetup -f --show '" + disk + "'"));
  // The second loop device sits on the first, at byte 2048 × 512 = 1,048,576, so the folder
  // reaches the disk through two layers.
  const std::string part =
      firstLine(test::commandOutput("losetup -f --show -o " + std::to_string(2048 * kSector) + " " + whole));
  const std::string mountPoint = test::scratchDir() + "/mounted-part";
  std::filesystem::create_directories(mountPoint);
  test::commandOutput("mount " + part + " '" + mountPoint + "'");
  // The folder asked about is not created here. The answer is kept so that the mount and both
  // devices are released before the check can fail.
  const bool lies = platform::FolderLiesOnSource(mountPoint + "/recovered", platform::identifySource(whole));
  // The order matters: the mount holds the inner device, and that one holds the outer.
  test::commandOutput("umount '" + mountPoint + "' && losetup -d " + part + " && losetup -d " + whole);
  EXPECT_TRUE(lies);
}

}  // namespace
}  // namespace nuvrel
