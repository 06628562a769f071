/*
 * Checks how the drive list is built from image files and block devices, and the names, sizes,
 * captions and ticks shown for it. Expected sizes come from outside the program: fsck.fat,
 * ntfscluster or df run on the same volume, and their output is parsed into numbers to compare
 * with each DriveInfo. Images come first, in the order given and lettered from c, and the
 * machine's own block devices may follow, so tests of get_drives look at the front of the list or
 * search by source. Images that a test damages or shortens are scratch copies.
 */
#include "dispatch/drive_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "i18n/lang_text.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

using fixture::FsKind;
using fixture::VolumeSpec;

VolumeSpec withFiles(FsKind fs, std::int64_t bytes) {
  VolumeSpec spec{fs, bytes, 0, "", {}};
  spec.mkdir("Docs").file("Docs/big.bin", fixture::patternContent(1, 300000)).file("small.txt", "hello");
  spec.file("gone.bin", fixture::patternContent(2, 50000)).remove("gone.bin");
  return spec;
}

// The decimal number just before, or just after, a phrase of a tool's output.
std::size_t findPhrase(const std::string& text, const std::string& phrase) {
  const std::size_t at = text.find(phrase);
  // The whole output goes into the error, so a tool that words its report differently fails with
  // the evidence and not with a wrong number.
  if (at == std::string::npos) throw std::runtime_error("no \"" + phrase + "\" in\n" + text);
  return at;
}

// Walks back from the phrase over the digits that touch it, then lets stoll stop at the first
// other character: for "2048 bytes per cluster" it lands on the 2 and returns 2048. The phrase
// must therefore begin with the blank after the number; with no digit there, stoll throws.
std::int64_t numberBefore(const std::string& text, const std::string& phrase) {
  std::size_t begin = findPhrase(text, phrase);
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1])) != 0) --begin;
  return std::stoll(text.substr(begin));
}

// Skips colons, blanks and words up to the first digit after the phrase, so "3 files, 155/8167
// clusters" gives 155, as stoll stops at the slash. With no digit left, substr throws.
std::int64_t numberAfter(const std::string& text, const std::string& phrase) {
  return std::stoll(text.substr(text.find_first_of("0123456789", findPhrase(text, phrase) + phrase.size())));
}

// All three are in bytes, and the oracles fill them by position, so the order of the fields
// matters.
struct Space {
  std::int64_t total, free, cluster;
};

// What fsck.fat reports: data clusters, clusters in use, cluster size. It exits
// with 1 when it finds damage it was told not to mend; the counts stand.
Space fatOracle(const std::string& image) {
  const std::string out = test::commandOutput("fsck.fat -n -v '" + image + "' || true");
  const std::int64_t cluster = numberBefore(out, " bytes per cluster");
  const std::int64_t clusters = numberBefore(out, " data clusters");
  const std::int64_t used = numberAfter(out, " files, ");
  // Only data clusters count, not the boot sector, the FATs or a fixed root folder. With 8000
  // clusters of 2048 bytes and 150 in use, the total is 16384000 and the free space 16076800.
  return {clusters * cluster, (clusters - used) * cluster, cluster};
}

// What ntfs-3g's tools report.
Space ntfsOracle(const std::string& image) {
  const std::string out = test::commandOutput("ntfscluster -i '" + image + "'");
  return {numberAfter(out, "bytes per volume"), numberAfter(out, "bytes of free space"),
          numberAfter(out, "bytes per cluster")};
}

// An image with the two names expected for it: systemName as the system's probing gives it, such
// as FAT16 and empty when it cannot decide, and fileSystem as the program's own kind, where FAT12
// and FAT16 are both FAT.
struct Attached {
  std::string image;
  std::string systemName;
  std::string fileSystem;
};

TEST(GetDrives, ListsAttachedImagesFirstWithNamesAndSizes) {
  // A FAT16 volume that also carries an ISO 9660 signature: libblkid cannot
  // decide, and the engines' own look at the boot sector does.
  const std::string ambiguous =
      test::copyToScratch(test::volumeImage("fat16.img", withFiles(FsKind::Fat16, 16 << 20)), "ambiguous.img");
  // ISO 9660 volume descriptors start at byte 32768. Opening for both reading and writing keeps
  // the rest of the file, where writing alone would empty it. The literal is split so that \x01
  // does not take the C as a hex digit.
  std::fstream(ambiguous, std::ios::binary | std::ios::in | std::ios::out)
      .seekp(32768)
      .write(
          "\x01"
          "CD001\x01",
          7);
  // The order counts: the checks below take the first five for FAT volumes and index 5 for the
  // NTFS one.
  const std::vector<Attached> attached = {
      {test::volumeImage("fat12.img", withFiles(FsKind::Fat12, 2 << 20)), "FAT12", "FAT"},
      {test::volumeImage("fat16.img", withFiles(FsKind::Fat16, 16 << 20)), "FAT16", "FAT"},
      // A floppy of 720 KiB is under 1 MiB, but the user named it: listed.
      {test::volumeImage("floppy.img", VolumeSpec{FsKind::Fat12, 720 << 10, 0, "", {}}), "FAT12", "FAT"},
      {test::volumeImage("fat32.img", withFiles(FsKind::Fat32, 64 << 20)), "FAT32", "FAT32"},
      {ambiguous, "", "FAT"},
      {test::volumeImage("ntfs.img", withFiles(FsKind::Ntfs, 16 << 20)), "NTFS", "NTFS"},
  };
  std::vector<std::string> images;
  for (const Attached& a : attached) images.push_back(a.image);

  Catalogue catalogue;
  get_drives(catalogue, images);
  // At least as many, since block devices of the machine running the test may come after the
  // images.
  ASSERT_GE(catalogue.Drives.size(), attached.size());
  for (std::size_t i = 0; i < attached.size(); ++i) {
    const DriveInfo& drive = catalogue.Drives[i];
    SCOPED_TRACE(attached[i].image);
    EXPECT_EQ(drive.Letter, static_cast<char>('c' + i));
    EXPECT_EQ(drive.Source, attached[i].image);
    EXPECT_EQ(FileSystemName(drive.FileSystem), attached[i].fileSystem);
    EXPECT_EQ(DriveVolumeFsName(catalogue, drive.Letter), attached[i].systemName);
    // The division is between integers, so SizeMB holds whole MiB: the 720 KiB floppy gives 0.
    EXPECT_EQ(drive.SizeMB, static_cast<double>(drive.TotalBytes / 1048576));
    EXPECT_EQ(drive.FolderCount(), 0);
    EXPECT_TRUE(drive.MountPoint.empty());
  }
  const auto expectSpace = [&](std::size_t i, Space space) {
    EXPECT_EQ(catalogue.Drives[i].TotalBytes, space.total) << attached[i].image;
    EXPECT_EQ(catalogue.Drives[i].FreeBytes, space.free) << attached[i].image;
    EXPECT_EQ(catalogue.Drives[i].ClusterSize, space.cluster) << attached[i].image;
  };
  for (std::size_t i = 0; i < 5; ++i) expectSpace(i, fatOracle(attached[i].image));
  expectSpace(5, ntfsOracle(attached[5].image));
  EXPECT_LT(catalogue.Drives[5].FreeBytes, catalogue.Drives[5].TotalBytes);

  // Just the first drive starts ticked, whatever devices follow it.
  for (std::size_t i = 0; i < catalogue.Drives.size(); ++i)
    EXPECT_EQ(catalogue.Drives[i].Selected, i == 0 ? 1 : 0) << catalogue.Drives[i].Source;
  EXPECT_EQ(DriveVolumeFsName(catalogue, '@'), "");
}

TEST(GetDrives, AMissingImageIsLeftOut) {
  Catalogue catalogue;
  const std::string fat = test::volumeImage("fat16.img", withFiles(FsKind::Fat16, 16 << 20));
  const std::string missing = test::scratchDir() + "/missing.img";
  // The missing image comes first, so the c expected below shows that an image left out uses up no
  // letter.
  const std::vector<DriveNote> notes = get_drives(catalogue, {missing, fat});
  ASSERT_FALSE(catalogue.Drives.empty());
  EXPECT_EQ(catalogue.Drives[0].Source, fat);
  EXPECT_EQ(catalogue.Drives[0].Letter, 'c');
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(DriveNoteText(i18n::kEnglishBase, notes[0]),
            " " + missing + " cannot be read (No such file or directory); it is not listed as a drive.");
}

// A disk image of 32 MiB whose partition table sfdisk makes from the script,
// with the image copied into its first partition when one is given.
std::string partitionedDisk(const std::string& name, const std::string& script, const std::string& partition) {
  const std::string disk = test::scratchDir() + "/" + name;
  // An old disk is removed first because truncate would keep its bytes. The script is printf's
  // format and sits in single quotes, so it can hold neither a percent sign nor a single quote.
  test::commandOutput("rm -f '" + disk + "' && truncate -s 32M '" + disk + "' && printf '" + script +
                      "' | sfdisk -q '" + disk + "' >/dev/null");
  // 2048 blocks of 512 bytes put the partition at 1 MiB, which must match start=2048 in the
  // scripts; notrunc keeps the disk's full length after the copied part.
  if (!partition.empty())
    test::commandOutput("dd if='" + partition + "' of='" + disk + "' bs=512 seek=2048 conv=notrunc status=none");
  return disk;
}

TEST(GetDrives, AnImageWithNoVolumeToReadIsNotListedAndSaysSo) {
  const std::string dir = test::scratchDir();
  std::ofstream(dir + "/words.txt") << "A shopping list, not a disk.\n";
  test::commandOutput("head -c 1048576 /dev/urandom > '" + dir + "/random.img'");
  test::commandOutput("truncate -s 4M '" + dir + "/zeroed.img'");
  // A FAT16 boot sector whose geometry fields are noise, as a fuzzer leaves it.
  const std::string fuzzed =
      test::copyToScratch(test::volumeImage("fat16.img", withFiles(FsKind::Fat16, 16 << 20)), "fuzzed.img");
  // Bytes 11 to 35 hold the sector size, cluster size and other geometry. The jump and the name
  // before them and the signature at the sector's end stay, so the sector still looks like a boot
  // sector at first sight.
  std::fstream(fuzzed, std::ios::binary | std::ios::in | std::ios::out)
      .seekp(11)
      .write(fixture::patternContent(7, 25).data(), 25);
  // A sound file system, yet not one to recover from: as an image it is refused, while a block
  // device with ext4 is listed in a later test.
  const std::string ext4 = test::volumeImage("ext4.img", VolumeSpec{FsKind::Ext4, 8 << 20, 0, "", {}});
  const std::vector<std::string> refused = {
      dir + "/words.txt",
      dir + "/random.img",
      dir + "/zeroed.img",
      fuzzed,
      ext4,
      partitionedDisk("ext4-disk.img", "label: dos\nstart=2048, size=16384, type=83\n", ext4),
      partitionedDisk("empty-table.img", "label: gpt\n", ""),
  };
  // A disk whose partition holds a FAT volume is read through it; an NTFS
  // boot sector whose MFT points at zeros is NTFS still, for its scan to say so.
  const std::string fatDisk = partitionedDisk("fat-disk.img", "label: dos\nstart=2048, size=32768, type=6\n",
                                              test::volumeImage("fat16.img", withFiles(FsKind::Fat16, 16 << 20)));
  const std::string noMft =
      test::copyToScratch(test::volumeImage("ntfs.img", withFiles(FsKind::Ntfs, 16 << 20)), "no-mft.img");
  // Offset 0x30 holds the MFT's first cluster as eight little-endian bytes, so this points it at
  // cluster 1. The length is passed because the text contains NULs.
  std::fstream(noMft, std::ios::binary | std::ios::in | std::ios::out).seekp(0x30).write("\x01\0\0\0\0\0\0\0", 8);
  // The refused images go in front, so the two good ones can be first in the list only if none of
  // the others took a place.
  std::vector<std::string> images = refused;
  images.push_back(fatDisk);
  images.push_back(noMft);

  Catalogue catalogue;
  const std::vector<DriveNote> notes = get_drives(catalogue, images);
  ASSERT_GE(catalogue.Drives.size(), 2u);
  EXPECT_EQ(catalogue.Drives[0].Source, fatDisk);
  EXPECT_EQ(catalogue.Drives[0].Letter, 'c');
  EXPECT_EQ(catalogue.Drives[1].Source, noMft);
  EXPECT_EQ(FileSystemName(catalogue.Drives[1].FileSystem), "NTFS");
  for (const DriveInfo& drive : catalogue.Drives)
    EXPECT_EQ(std::find(refused.begin(), refused.end(), drive.Source), refused.end()) << drive.Source;
  std::vector<std::string> said;
  for (const DriveNote& note : notes) said.push_back(DriveNoteText(i18n::kEnglishBase, note));
  std::vector<std::string> expected;
  for (const std::string& image : refused)
    expected.push_back(" No FAT, exFAT or NTFS volume was found in " + image + "; it is not listed as a drive.");
  // Both sides are sorted because the order of the notes does not matter here; equality still
  // demands exactly one note for each refused image and none for the two that are listed.
  std::sort(said.begin(), said.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(said, expected);
}

TEST(GetDrives, AFat32CutShortShowsItsBootSectorAndNoFreeCount) {
  const std::string whole = test::volumeImage("fat32-512.img", VolumeSpec{FsKind::Fat32, 64 << 20, 512, "", {}});
  const std::string cut = test::copyToScratch(whole, "fat32-cut-short.img");
  // At 512 bytes a cluster, 64 MiB make about 131000 clusters, and with 4 bytes for each a FAT
  // takes about 512 KiB, so a cut at 100 KiB falls inside the first one.
  std::filesystem::resize_file(cut, 100 << 10);  // not even the whole FAT
  Catalogue catalogue;
  get_drives(catalogue, {cut});
  const DriveInfo& drive = catalogue.Drives.at(0);
  ASSERT_EQ(drive.Source, cut);
  // The uncut image is measured, since the boot sector left in the short one still claims the full
  // size.
  const Space claimed = fatOracle(whole);
  EXPECT_EQ(FileSystemName(drive.FileSystem), "FAT32");
  EXPECT_EQ(drive.TotalBytes, claimed.total);
  EXPECT_EQ(drive.ClusterSize, 512);
  // Part of a FAT could give only part of the count, so the free space must read as unknown and
  // not as a low number.
  EXPECT_EQ(drive.FreeBytes, kFreeBytesUnknown);
  EXPECT_EQ(DriveSpaceText(i18n::kEnglishBase, drive), "FAT32, clusters of 512 bytes, free space unknown");
}

TEST(DriveSpaceText, SaysWhatIsKnown) {
  struct Case {
    FileSystemKind fileSystem;
    std::int32_t cluster;
    std::int64_t free;
    const char* text;
  };
  // Free space is shown in decimal units: 3 << 20 is 3145728 bytes, hence 3.15 Mb. A count of 0 is
  // a known value and differs from kFreeBytesUnknown, a cluster size of 0 means unknown, and a
  // drive of no known kind gets no text even when its sizes are set.
  const Case cases[] = {
      {FileSystemKind::Ntfs, 4096, 3 << 20, "NTFS, clusters of 4096 bytes, 3.15 Mb free"},
      {FileSystemKind::Fat, 2048, 0, "FAT, clusters of 2048 bytes, 0 b free"},
      {FileSystemKind::Fat32, 512, kFreeBytesUnknown, "FAT32, clusters of 512 bytes, free space unknown"},
      {FileSystemKind::ExFat, 0, kFreeBytesUnknown, "exFAT, cluster size and free space unknown"},
      {FileSystemKind::None, 4096, 1 << 20, ""},
  };
  for (const Case& c : cases) {
    DriveInfo drive;
    drive.FileSystem = c.fileSystem;
    drive.ClusterSize = c.cluster;
    drive.FreeBytes = c.free;
    EXPECT_EQ(DriveSpaceText(i18n::kEnglishBase, drive), c.text) << c.text;
  }
}

// A volume whose boot sector reaches past the end of its image is said once
// at the start of its scan, with the bytes missing.
TEST(ScanOfACutImage, SaysHowManyBytesOfTheVolumeAreMissing) {
  const std::string fat =
      test::copyToScratch(test::volumeImage("fat32.img", withFiles(FsKind::Fat32, 64 << 20)), "fat32-cut.img");
  const std::string ntfs =
      test::copyToScratch(test::volumeImage("ntfs.img", withFiles(FsKind::Ntfs, 16 << 20)), "ntfs-cut.img");
  const std::string whole = test::volumeImage("fat16.img", withFiles(FsKind::Fat16, 16 << 20));
  std::filesystem::resize_file(fat, 40 << 20);
  std::filesystem::resize_file(ntfs, 12 << 20);
  test::Session session({fat, ntfs, whole});
  // Here the list holds the three images alone, so index d below is also the place in said.
  ASSERT_EQ(session.program.catalogue.Drives.size(), 3u);
  // NTFS keeps its boot sector's copy in the last sector, past the volume.
  const std::vector<std::string> said[] = {
      {" C: (" + fat + ") ends " + std::to_string((64 << 20) - (40 << 20)) +
       " bytes before its volume does: what lay past its end cannot be recovered."},
      {" D: (" + ntfs + ") ends " + std::to_string((16 << 20) - 512 - (12 << 20)) +
       " bytes before its volume does: what lay past its end cannot be recovered."},
      {},
  };
  for (std::size_t d = 0; d < 3; ++d) {
    // Without this, notes from the scan of the drive before would count for this one too.
    session.services.lines.clear();
    session.scan(d);
    std::vector<std::string> notes;
    for (const auto& line : session.services.lines)
      if (line.text.find("before its volume does") != std::string::npos) notes.push_back(line.text);
    EXPECT_EQ(notes, said[d]) << d;
  }
}

// An image attached to a loop device, optionally mounted, for the test's lifetime.
class LoopDevice {
 public:
  // losetup picks a free device and prints its path with a line break, which is trimmed because
  // the path is compared with DriveInfo::Source and pasted into commands.
  explicit LoopDevice(const std::string& image)
      : m_device(trim(test::commandOutput("losetup -f --show '" + image + "'"))) {}
  // Each object owns its device: a copy would unmount and detach it a second time.
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice() {
    // Unmounting comes before detaching, as a mounted file system still holds the device.
    // std::system is enough here, since a failed command throws nothing out of the destructor.
    if (!m_mountPoint.empty()) std::system(("umount '" + m_mountPoint + "'").c_str());
    std::system(("losetup -d " + m_device).c_str());
  }
  void mount(const std::string& mountPoint) {
    std::filesystem::create_directories(mountPoint);
    test::commandOutput("mount " + m_device + " '" + mountPoint + "'");
    // Set after the mount command, since the destructor takes a path here as the sign that there
    // is something to unmount.
    m_mountPoint = mountPoint;
  }
  [[nodiscard]] const std::string& device() const { return m_device; }

 private:
  static std::string trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.pop_back();
    return s;
  }
  std::string m_device;
  std::string m_mountPoint;
};

TEST(GetDrives, ListsBlockDevicesAfterTheImagesWithMountedSizesFromTheSystem) {
  const std::string ntfs = test::volumeImage("ntfs.img", withFiles(FsKind::Ntfs, 16 << 20));
  const std::string fat16 = test::volumeImage("loop-fat16.img", withFiles(FsKind::Fat16, 16 << 20));
  const std::string ext4 = test::volumeImage("loop-ext4.img", VolumeSpec{FsKind::Ext4, 16 << 20, 0, "", {}});
  LoopDevice unmounted(fat16);
  LoopDevice mounted(ext4);
  const std::string mountPoint = test::scratchDir() + "/mount point";  // a blank, escaped in mountinfo
  mounted.mount(mountPoint);

  Catalogue catalogue;
  get_drives(catalogue, {ntfs});
  ASSERT_GE(catalogue.Drives.size(), 3u);
  EXPECT_EQ(catalogue.Drives[0].Source, ntfs);
  // Letters run on from the images into the block devices without a gap.
  for (std::size_t i = 0; i < catalogue.Drives.size(); ++i) EXPECT_EQ(catalogue.Drives[i].Letter, 'c' + i);
  // Finds a device by its path, as its place depends on what else the machine has. The reference
  // points into catalogue.Drives, so the list must not be rebuilt while it is in use.
  const auto byDevice = [&](const std::string& device) -> const DriveInfo& {
    for (const DriveInfo& drive : catalogue.Drives)
      if (drive.Source == device) return drive;
    throw std::runtime_error(device + " is not listed");
  };

  const DriveInfo& fat = byDevice(unmounted.device());
  const Space fatSpace = fatOracle(fat16);
  EXPECT_EQ(FileSystemName(fat.FileSystem), "FAT");
  EXPECT_EQ(fat.TotalBytes, fatSpace.total);
  EXPECT_EQ(fat.FreeBytes, fatSpace.free);
  EXPECT_TRUE(fat.MountPoint.empty());
  EXPECT_EQ(DriveVolumeFsName(catalogue, fat.Letter), "FAT16");

  const DriveInfo& live = byDevice(mounted.device());
  // -B1 makes df count in single bytes, and tail drops the heading. avail leaves out blocks
  // reserved for root, so that is the free space expected of a mounted volume.
  const std::string df = test::commandOutput("df -B1 --output=size,avail '" + mountPoint + "' | tail -n 1");
  std::int64_t size = 0, avail = 0;
  std::istringstream(df) >> size >> avail;
  // ext4 has a name from the system but is no kind the program reads, so this one is empty.
  EXPECT_EQ(FileSystemName(live.FileSystem), "");
  EXPECT_EQ(DriveVolumeFsName(catalogue, live.Letter), "EXT4");
  EXPECT_EQ(live.MountPoint, mountPoint);
  EXPECT_EQ(live.TotalBytes, size);
  EXPECT_EQ(live.FreeBytes, avail);
  // df prints no cluster size, so it is only known to be above zero.
  EXPECT_GT(live.ClusterSize, 0);
}

TEST(GetDrives, ReadsTheSizesOfVolumesMadeElsewhere) {
  struct Case {
    const char* fixture;
    const char* systemName;
    const char* fileSystem;
  };
  const Case cases[] = {
      {"dftt-6-fat-undel.dd", "FAT16", "FAT"},          {"dfir-fat16-deleted-dir-2.raw", "FAT16", "FAT"},
      {"dfir-fat32-deleted-dir.raw", "FAT32", "FAT32"}, {"dftt-7-ntfs-undel.dd", "NTFS", "NTFS"},
      {"dftt-8-jpeg-search.dd", "NTFS", "NTFS"},        {"dfir-ntfs3-attrlist.raw", "NTFS", "NTFS"},
      {"colinfinck-ntfs-testfs1", "NTFS", "NTFS"},
  };
  std::vector<std::string> images;
  for (const Case& c : cases) images.push_back(test::fixtureImage(c.fixture));
  Catalogue catalogue;
  get_drives(catalogue, images);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const DriveInfo& drive = catalogue.Drives.at(i);
    SCOPED_TRACE(cases[i].fixture);
    EXPECT_EQ(drive.Source, images[i]);
    EXPECT_EQ(DriveVolumeFsName(catalogue, drive.Letter), cases[i].systemName);
    EXPECT_EQ(FileSystemName(drive.FileSystem), cases[i].fileSystem);
    // The tool follows the kind the drive list found, which the line above has compared with the
    // expected one.
    const Space space = drive.FileSystem == FileSystemKind::Ntfs ? ntfsOracle(images[i]) : fatOracle(images[i]);
    EXPECT_EQ(drive.TotalBytes, space.total);
    EXPECT_EQ(drive.FreeBytes, space.free);
    EXPECT_EQ(drive.ClusterSize, space.cluster);
  }
}

TEST(DriveFileSystem, MapsSystemNamesByWhatTheyContain) {
  // FAT32 and exFAT also contain FAT, so the longer names have to win over the plain one; fat32
  // shows that case is ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"FAT12", "FAT"}, {"FAT16", "FAT"}, {"FAT32", "FAT32"}, {"fat32", "FAT32"}, {"exFAT", "exFAT"},
      {"NTFS", "NTFS"}, {"EXT4", ""},     {"", ""},           {"XFS", ""},
  };
  for (const auto& [name, fs] : cases) EXPECT_EQ(FileSystemName(DriveFileSystem(name)), fs) << name;
}

TEST(DriveCaption, GigabytesFrom1000MiBAndTheSectionCount) {
  // The unit changes at 1000 MiB but the division is by 1024: 1000 gives 0.98 GB and 76318 gives
  // 74.53 GB, while 999 stays in MB.
  const std::pair<double, const char*> cases[] = {
      {999, "C:\\  (999.00 MB)"}, {1000, "C:\\  (0.98 GB)"}, {76318, "C:\\  (74.53 GB)"}, {1, "C:\\  (1.00 MB)"}};
  for (const auto& [sizeMB, caption] : cases) {
    DriveInfo drive;
    drive.Letter = 'c';
    drive.SizeMB = sizeMB;
    EXPECT_EQ(DriveCaption(drive), caption) << sizeMB;
  }
  EXPECT_EQ(FastSearchCaption(i18n::kEnglishBase, 2), "Fast Search (2)");
}

TEST(DriveTicks, SelectAllNoneReverseAndToggle) {
  Catalogue catalogue;
  catalogue.Drives.resize(3);
  catalogue.Drives[0].Selected = 1;
  // One character for each drive in list order, x for ticked, so the start state reads x.. and a
  // single comparison covers all three.
  const auto ticks = [&] {
    std::string out;
    for (const DriveInfo& d : catalogue.Drives) out += d.Selected != 0 ? 'x' : '.';
    return out;
  };
  reverse_drive_selection(catalogue);
  EXPECT_EQ(ticks(), ".xx");
  toggle_drive(catalogue, 0);
  EXPECT_EQ(ticks(), "xxx");
  toggle_drive(catalogue, 2);
  EXPECT_EQ(ticks(), "xx.");
  // Index 3 is one past the last drive and must change nothing.
  toggle_drive(catalogue, 3);  // not a drive node
  EXPECT_EQ(ticks(), "xx.");
  unselect_all_drives(catalogue);
  EXPECT_EQ(ticks(), "...");
  select_all_drives(catalogue);
  EXPECT_EQ(ticks(), "xxx");
}

}  // namespace
}  // namespace nuvrel
