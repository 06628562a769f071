// The program writes to a volume only in a wipe, and to the user's folders
// only in an undelete or a dump. These tests change the world between the
// scan and the write, as a window left open for a while allows, and check
// that nothing but what the user chose is touched, and that no failure
// passes for a result.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "base/le_view.h"
#include "dispatch/dispatch.h"
#include "dispatch/drive_list.h"
#include "dispatch/dumps.h"
#include "fat/fat_wipe.h"
#include "platform/source_overlap.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"
#include "ui/main/main_logic.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using fixture::ByteImage;
using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

// Reads the whole file in binary mode, so two results can be compared byte for byte. A path that
// cannot be opened gives an empty string and no error, since the iterator pair then starts at its
// end.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Searches every line recorded in the session so far, so a match from an earlier step counts too.
// A test that cares about one step has to clear the lines before it.
bool containsLine(const test::RecordingServices& services, const std::string& part) {
  for (const auto& line : services.lines)
    if (line.text.find(part) != std::string::npos) return true;
  return false;
}

// Mounts an NTFS image with ntfs-3g for the duration of a step.
void withNtfsMounted(const std::string& image, const std::function<void(const std::string&)>& step) {
  // The mount point is the same for each call, so steps must follow one another and cannot be
  // nested.
  const std::string mountPoint = test::scratchDir() + "/ntfs-mount";
  fs::create_directories(mountPoint);
  test::commandOutput("ntfs-3g '" + image + "' '" + mountPoint + "'");
  try {
    step(mountPoint);
  } catch (...) {
    // Unmounts before passing the exception on. A mount left behind would hold the image and stand
    // in the way of the next call, which uses the same folder.
    test::commandOutput("umount '" + mountPoint + "'");
    throw;
  }
  test::commandOutput("umount '" + mountPoint + "'");
}

TEST(WipeAfterChange, AFatEntryReusedSinceTheScanIsLeftAlone) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("old.txt", patternContent(1, 3000)).remove("old.txt");
  // The test writes into the image, so it works on a scratch copy.
  const std::string image = test::copyToScratch(test::volumeImage("reuse-fat.img", spec), "reuse-fat-copy.img");
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  ASSERT_EQ(session.program.catalogue.FoundCount(), 1);

  // A new file takes the freed directory slot and the freed cluster.
  const std::string newFile = test::scratchDir() + "/new.txt";
  std::ofstream(newFile) << "a live file written after the scan";
  test::commandOutput("mcopy -i '" + image + "' '" + newFile + "' ::new.txt");
  // Taken after mcopy has put the new file in, so a later difference can only come from the wipe.
  const std::string before = bytesOf(image);

  // The found entry still describes old.txt as the scan saw it, while its slot on the disk now
  // belongs to new.txt. The wipe has to read the slot again and compare before it writes.
  EXPECT_FALSE(WipeFoundFile(session.program, session.program.catalogue.FoundFiles[0]));
  EXPECT_EQ(bytesOf(image), before) << "nothing may be written";
  EXPECT_TRUE(containsLine(session.services, "changed since the scan"));
  EXPECT_EQ(test::commandOutput("mtype -i '" + image + "' ::new.txt"), "a live file written after the scan");
}

TEST(WipeAfterChange, AnNtfsRecordReusedSinceTheScanIsLeftAlone) {
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  spec.file("old.bin", patternContent(2, 9000)).remove("old.bin").remount();
  const std::string image = test::copyToScratch(test::volumeImage("reuse-ntfs.img", spec), "reuse-ntfs-copy.img");
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const TFoundFile* old = session.find("C:\\", "old.bin");
  ASSERT_NE(old, nullptr);

  // After a fresh mount ntfs-3g gives the next new file the lowest free record: the old one's.
  withNtfsMounted(image, [](const std::string& root) { std::ofstream(root + "/new.txt") << "written after the scan"; });
  // The mount itself changes the volume, so the bytes to compare with are taken only once it is
  // unmounted.
  const std::string before = bytesOf(image);
  EXPECT_FALSE(WipeFoundFile(session.program, *old));
  EXPECT_EQ(bytesOf(image), before) << "nothing may be written";
  EXPECT_TRUE(containsLine(session.services, "changed since the scan"));
  // Mounts the volume a second time to read the new file through the file system, which shows that
  // its record still leads to its content.
  withNtfsMounted(image,
                  [](const std::string& root) { EXPECT_EQ(bytesOf(root + "/new.txt"), "written after the scan"); });
}

TEST(WipeAfterChange, ALetterHandedToAnotherSourceByARefreshIsRefused) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("a.bin", patternContent(3, 5000)).remove("a.bin");
  // Both images are copies of the same one, so the deleted entry lies at the same place with the
  // same bytes in each. A check of the entry alone would pass on the wrong image; only the
  // identity of the source tells them apart.
  const std::string first = test::copyToScratch(test::volumeImage("letters.img", spec), "letters-a.img");
  const std::string second = test::copyToScratch(test::volumeImage("letters.img", spec), "letters-b.img");
  test::Session session({first, second});
  ASSERT_TRUE(session.scan(0));
  // Held as a copy, so it stays as the scan made it whatever the refresh below does to the
  // catalogue.
  const TFoundFile found = session.program.catalogue.FoundFiles[0];
  const std::string firstBefore = bytesOf(first);
  const std::string secondBefore = bytesOf(second);

  // The drive list is made again with the sources the other way round: c: is now the second image.
  get_drives(session.program.catalogue, {second, first});
  // Keeps only the first two entries, so that any drive listed after the two images plays no part.
  session.program.catalogue.Drives.resize(2);
  EXPECT_FALSE(WipeFoundFile(session.program, found));
  const std::string target = test::scratchDir() + "/letters-out";
  fs::create_directories(target);
  // Reading is refused like writing: an undelete through the moved letter would recover from a
  // source the user did not scan.
  EXPECT_FALSE(UndeleteFoundFile(session.program, found, false, target));
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(bytesOf(first), firstBefore);
  EXPECT_EQ(bytesOf(second), secondBefore);
  EXPECT_TRUE(containsLine(session.services, "no longer names the source"));
}

// A command run at the end of a scope, whatever happens in it.
class AtEnd {
 public:
  explicit AtEnd(std::string command) : m_command(std::move(command)) {}
  // A copy would run the command twice, for instance unmount the same point again, so neither
  // copying nor moving is allowed. Structs that hold an AtEnd cannot be copied or moved either.
  AtEnd(const AtEnd&) = delete;
  AtEnd& operator=(const AtEnd&) = delete;
  AtEnd(AtEnd&&) = delete;
  AtEnd& operator=(AtEnd&&) = delete;
  // A destructor is noexcept by default, so an exception that left it would end the whole test
  // program. A cleanup command that throws is reported as a failure of the running test instead.
  ~AtEnd() {
    try {
      test::commandOutput(m_command);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }

 private:
  std::string m_command;
};

// Without a line break find gives npos, and substr then returns the whole output; empty output
// stays empty.
std::string firstLine(const std::string& output) { return output.substr(0, output.find('\n')); }

// A loop device of a file ("losetup -f --show" with the options), detached at the end.
struct LoopDevice {
  // The path is declared before detached and so is set first, which the detach command relies on,
  // as it is built from the path. If losetup throws, detached was never made and nothing is run at
  // the end.
  explicit LoopDevice(const std::string& file, const std::string& options = "")
      : path(firstLine(test::commandOutput("losetup -f --show " + options + " '" + file + "'"))),
        detached("losetup -d " + path) {}
  std::string path;
  AtEnd detached;
};

// A whole-disk image on a loop device with its partitions shown by the kernel
// (/dev/loopNp1, ...) until the end.
struct LoopPartitions {
  // The member hidden is ready before partx adds the partitions. Members are destroyed in reverse
  // order, so the partitions are removed first and the loop device is detached after that. If
  // partx -a throws, both commands still run.
  explicit LoopPartitions(const std::string& disk) : loop(disk), hidden("partx -d " + loop.path) {
    test::commandOutput("partx -a " + loop.path);
  }
  [[nodiscard]] std::string partition(int number) const { return loop.path + "p" + std::to_string(number); }
  LoopDevice loop;
  AtEnd hidden;
};

// A file system mounted from what by the command ("ntfs-3g -o ro", "mount
// --bind"), unmounted at the end.
struct Mounted {
  // The umount command is built from point, so point has to stay declared first. It is in place
  // before the mount is tried, so a mount command that throws is followed by an umount as well.
  Mounted(const std::string& command, const std::string& what, const std::string& name)
      : point(test::scratchDir() + "/" + name), unmounted("umount '" + point + "'") {
    fs::create_directories(point);
    test::commandOutput(command + " '" + what + "' '" + point + "'");
  }
  std::string point;
  AtEnd unmounted;
};

constexpr std::int64_t kSector = 512;
// Counted in sectors: 2048 * 512 puts the first partition at byte 1048576.
constexpr std::int64_t kPartitionStart = 2048;
constexpr std::int64_t kPartitionSectors = 32768;  // 16 MiB
// Counted in bytes, unlike the two constants above. The second partition follows the first
// directly: (2048 + 32768) * 512 = 17825792, with a length of 32768 * 512 = 16777216.
constexpr platform::SourceExtent kSecondPartition{(kPartitionStart + kPartitionSectors) * kSector,
                                                  kPartitionSectors* kSector};

std::string ntfsWithTwoDeletedFiles() {
  // The volume is exactly as large as a partition, so the same image serves on its own and as
  // partition 1 of a disk.
  VolumeSpec spec{FsKind::Ntfs, kPartitionSectors * kSector, 4096, "", {}};
  spec.file("one.bin", patternContent(50, 9000)).file("two.txt", patternContent(51, 700));
  spec.remove("one.bin").remove("two.txt");
  return test::volumeImage("mounted-ntfs.img", spec);
}

// A disk image whose partition 1 holds ntfsWithTwoDeletedFiles and partition 2 an ext4.
std::string diskWithNtfsAndExt4(const std::string& name) {
  const std::string disk = test::scratchDir() + "/" + name;
  const std::string ext4 =
      test::volumeImage("mounted-ext4.img", {FsKind::Ext4, kPartitionSectors * kSector, 4096, "", {}});
  const std::int64_t second = kSecondPartition.offset / kSector;
  // An old file is removed first, so that truncate makes a new one that reads as zeros throughout.
  // The size is 34816 + 32768 + 2048 = 69632 sectors, or 34 MiB, which leaves 2048 sectors free
  // after the second partition.
  test::commandOutput("rm -f '" + disk + "' && truncate -s " +
                      std::to_string((second + kPartitionSectors + kPartitionStart) * kSector) + " '" + disk + "'");
  // The table is written before the volumes are copied in. Type 7 marks the NTFS partition and
  // type 83 the Linux one.
  test::commandOutput("printf 'label: dos\\nstart=" + std::to_string(kPartitionStart) +
                      ", size=" + std::to_string(kPartitionSectors) + ", type=7\\nstart=" + std::to_string(second) +
                      ", size=" + std::to_string(kPartitionSectors) + ", type=83\\n' | sfdisk -q '" + disk +
                      "' >/dev/null");
  // The seek counts blocks of 512 bytes, so the start sectors can be passed as they are. Without
  // conv=notrunc dd would cut the disk file off at the seek position before writing.
  for (const auto& [image, start] : {std::pair{ntfsWithTwoDeletedFiles(), kPartitionStart}, std::pair{ext4, second}})
    test::commandOutput("dd if='" + image + "' of='" + disk + "' bs=512 seek=" + std::to_string(start) +
                        " conv=notrunc status=none");
  return disk;
}

// However the volume is mounted, read-only too, a wipe of its files is
// refused once for the run, with a line in the log shown in a box, and the
// image stays as it was, byte for byte; unmounted, the same wipe goes ahead.
TEST(WipeOfAMountedSource, IsRefusedOnceAndWritesNothing) {
  enum class Through { Image, LoopDevice, LoopPartition };
  struct Case {
    const char* name;
    bool wholeDisk;  // the volume is partition 1 of a disk image, else the image itself
    Through through;
    std::string loopOptions;
    std::string ntfs3g;
  };
  // Options that make a loop device cover partition 1 alone: offset 1048576 and size limit
  // 16777216.
  const std::string atPartition =
      "-o " + std::to_string(kPartitionStart * kSector) + " --sizelimit " + std::to_string(kPartitionSectors * kSector);
  const Case cases[] = {
      {"image mounted by ntfs-3g", false, Through::Image, "", "ntfs-3g"},
      {"image mounted read-only by ntfs-3g", false, Through::Image, "", "ntfs-3g -o ro"},
      {"loop device of the image, mounted read-only", false, Through::LoopDevice, "", "ntfs-3g -o ro"},
      {"partition of a loop device of the whole disk", true, Through::LoopPartition, "", "ntfs-3g"},
      {"loop device at the partition's offset, read-only", true, Through::LoopDevice, "-r " + atPartition,
       "ntfs-3g -o ro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index in the array gives each case its own image and mount point.
    const std::string name = "mounted-" + std::to_string(&c - cases);
    const std::string image = c.wholeDisk ? diskWithNtfsAndExt4(name + ".img")
                                          : test::copyToScratch(ntfsWithTwoDeletedFiles(), name + ".img");
    test::Session session({image});
    MainLogic logic(session.program);
    // The scan is done while nothing is mounted, so the wipe itself has to notice the mount that
    // comes later.
    logic.StartScanClick();
    ASSERT_EQ(session.program.catalogue.FoundCount(), 2);
    logic.SelectAllFiles();
    {
      // Declared before the mount, so the end of the block unmounts first and only then removes
      // the partitions and the loop device. In the other order the device would still be in use.
      std::optional<LoopDevice> loop;
      std::optional<LoopPartitions> partitions;
      std::string device = image;
      if (c.through == Through::LoopDevice) device = loop.emplace(image, c.loopOptions).path;
      if (c.through == Through::LoopPartition) device = partitions.emplace(image).partition(1);
      const Mounted mounted(c.ntfs3g, device, name);
      // Taken after mounting, as a mount that may write can change the volume by itself.
      const std::string before = bytesOf(image);
      // Drops the lines of the scan, so that the count below covers this run alone.
      session.services.lines.clear();
      logic.WipeClick([] { return true; });
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both images, 16 MiB or more
      // each, on a difference.
      EXPECT_TRUE(bytesOf(image) == before) << "nothing may be written";
      // Both selected files count as failed, although the log gets a single line for them.
      EXPECT_EQ(logic.LastRun.failed, 2);
      std::vector<test::RecordingServices::Line> refusals;
      for (const auto& line : session.services.lines)
        if (line.text.find("is mounted on " + mounted.point) != std::string::npos) refusals.push_back(line);
      EXPECT_EQ(refusals.size(), 1u) << "one line for the run, not one per file";
      // An EXPECT does not stop the test, so an empty list has to be ruled out before its first
      // element is read.
      EXPECT_TRUE(!refusals.empty() && refusals[0].box);
      // A file handed to the wipe on its own, as any caller may, is refused too.
      EXPECT_FALSE(WipeFoundFile(session.program, session.program.catalogue.FoundFiles[0]));
      EXPECT_TRUE(containsLine(session.services, "is mounted on " + mounted.point + "; nothing was wiped: "));
      EXPECT_TRUE(bytesOf(image) == before);
    }
    // The block has ended, so the volume is unmounted and its device gone. The same session goes
    // on without a new scan: the refused run must have left the two found files ready to be wiped.
    logic.SelectAllFiles();
    logic.WipeClick([] { return true; });
    EXPECT_EQ(logic.LastRun.failed, 0);
    EXPECT_EQ(session.program.catalogue.WipedCount, 2);
  }
}

// A kernel file system on the other partition of the same disk image,
// mounted through loop devices, is that partition's own mount: a wipe on the
// first partition goes ahead, and the cleaner would find the second's mount.
// A folder of the second mounted on its own is still the second mounted,
// but no root for the cleaner.
TEST(WipeOfAMountedSource, AnotherPartitionMountedLeavesItFree) {
  const std::string disk = diskWithNtfsAndExt4("other-partition.img");
  test::Session session({disk});
  ASSERT_EQ(session.program.catalogue.Drives.size(), 1u) << "the ext4 partition is no drive";
  // The extent of partition 1 within the disk image. The mount queries below take such an extent
  // to tell the partitions of one file apart.
  const platform::SourceExtent first = session.program.catalogue.Drives[0].Extent;
  ASSERT_TRUE(session.scan());
  ASSERT_EQ(session.program.catalogue.FoundCount(), 2);
  {
    const LoopPartitions partitions(disk);
    const Mounted whole("mount", partitions.partition(2), "second-partition");
    // Partition 2 is mounted from the same disk file, but its extent does not touch the first one,
    // so nothing is found over partition 1.
    EXPECT_FALSE(platform::findMountOver(disk, first));
    // Asked for the extent of partition 2 itself, the lookup has to lead from the loop partition
    // back to the disk file and its offset.
    const auto own = platform::findMount(disk, kSecondPartition);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->point, whole.point);
    EXPECT_FALSE(own->readOnly);
    EXPECT_TRUE(WipeFoundFile(session.program, session.program.catalogue.FoundFiles[0]));
    // Made while the partition is mounted for writing. The folder stays in the ext4 volume and is
    // bound on its own further down, where the volume is mounted read-only.
    fs::create_directories(whole.point + "/folder");
  }
  // This time the loop device starts at the partition's offset, byte 17825792, so the kernel knows
  // no partition here. The extent has to follow from the device's offset and size limit.
  const LoopDevice loop(disk, "-r -o " + std::to_string(kSecondPartition.offset) + " --sizelimit " +
                                  std::to_string(kSecondPartition.length));
  // Held in an optional so that it can be unmounted before the end of the test, while the bound
  // folder stays.
  std::optional<Mounted> whole(std::in_place, "mount -o ro", loop.path, "second-offset");
  const Mounted folder("mount --bind", whole->point + "/folder", "second-folder");
  const auto own = platform::findMount(disk, kSecondPartition);
  ASSERT_TRUE(own);
  // The root and the folder are both mounted now, and the lookup must give the root's mount point
  // and not the folder's.
  EXPECT_EQ(own->point, whole->point);
  EXPECT_TRUE(own->readOnly);
  // Unmounts the root only. The bind mount keeps the file system in use, so the volume still
  // counts as mounted.
  whole.reset();
  // The two lookups part here: findMount wants a mount of the volume's root and finds none, while
  // findMountOver accepts the folder, since it too keeps the volume in use.
  EXPECT_FALSE(platform::findMount(disk, kSecondPartition));
  const auto any = platform::findMountOver(disk, kSecondPartition);
  ASSERT_TRUE(any);
  EXPECT_EQ(any->point, folder.point);
  EXPECT_FALSE(platform::findMountOver(disk, first));
  // Takes the second file, as the first was wiped above. The folder of partition 2 is still
  // mounted during this wipe.
  EXPECT_TRUE(WipeFoundFile(session.program, session.program.catalogue.FoundFiles[1]));
}

TEST(UndeleteFailures, NoTargetIsMadeWhenTheSourceCannotBeRead) {
  VolumeSpec fatSpec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  fatSpec.file("gone file.bin", patternContent(4, 5000)).remove("gone file.bin");
  VolumeSpec ntfsSpec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  ntfsSpec.file("gone file.bin", patternContent(5, 9000)).remove("gone file.bin");
  struct Case {
    const char* name;
    std::string image;
    std::function<void(const std::string&)> damage;
    std::string line;
  };
  const Case cases[] = {
      {"source removed", test::copyToScratch(test::volumeImage("gone-fat.img", fatSpec), "gone-fat-copy.img"),
       [](const std::string& path) { fs::remove(path); }, "the drive cannot be read: gone file.bin"},
      {"MFT damaged", test::copyToScratch(test::volumeImage("gone-ntfs.img", ntfsSpec), "gone-ntfs-copy.img"),
       [](const std::string& path) {
         // Record 0 loses its signature: the MFT can no longer be loaded.
         const std::string boot = bytesOf(path);
         // Bytes per cluster from the boot sector: sectors per cluster times 512. For the
         // 4096-byte clusters of this volume that is 8 * 512.
         const std::int64_t cluster = static_cast<std::uint8_t>(boot[0x0D]) * std::int64_t{512};
         std::int64_t mftLcn = 0;
         // Puts the little-endian 64-bit cluster number together from its highest byte, at 0x37,
         // down to its lowest, at 0x30.
         for (int i = 7; i >= 0; --i) mftLcn = (mftLcn << 8) | static_cast<std::uint8_t>(boot[0x30 + i]);
         std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
         // Record 0 is the first record at the start of the MFT and describes where the rest of
         // the MFT lies, so damage to it alone makes every other record unreachable.
         f.seekp(mftLcn * cluster);
         f.write("XXXX", 4);
       },
       "the MFT cannot be loaded: gone file.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Session session({c.image});
    ASSERT_TRUE(session.scan());
    const TFoundFile* file = session.find("C:\\", "gone file.bin");
    ASSERT_NE(file, nullptr);
    // The damage comes after the scan, so the file is known and its source fails only when the
    // undelete reads it.
    c.damage(c.image);
    const std::string target = test::scratchDir() + "/gone-out-" + std::to_string(&c - cases);
    fs::create_directories(target);
    EXPECT_FALSE(UndeleteFoundFile(session.program, *file, false, target));
    EXPECT_TRUE(fs::is_empty(target)) << "a failed undelete leaves no file behind";
    // The whole text is compared, and it has to be the last line: the reason, then the file's
    // name.
    EXPECT_EQ(session.services.lines.back().text, " Error: " + c.line);
  }
}

// The label starts at byte 43, so its fifth byte, 0x9A, lands on byte 47, the top byte of the
// 64-bit number at byte 40. With its high bit set the number is negative. The label literal is
// split because the B and E after \x9A would otherwise be read as more hex digits.
TEST(VolumeBound, AFatLabelWithHighBytesStillReadsTheVolume) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("Bericht.txt", patternContent(6, 4000)).remove("Bericht.txt");
  const std::string image = test::copyToScratch(test::volumeImage("label.img", spec), "label-copy.img");
  // "FOTOÜBER" in code page 437: bytes 40 to 47 of the boot sector, read as
  // NTFS's sector count, are negative.
  std::fstream(image, std::ios::binary | std::ios::in | std::ios::out)
      .seekp(43)
      .write(
          "FOTO\x9A"
          "BER   ",
          11);
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  EXPECT_NE(session.find("C:\\", "Bericht.txt"), nullptr);
  EXPECT_FALSE(containsLine(session.services, "invalid"));
}

// A resident $FILE_NAME attribute at `at` (a Win32 name in the root folder),
// then the end of the record's attributes: the name a scan lists it under.
void nameAttribute(ByteImage& image, std::size_t at, const std::string& name) {
  // The fixed part of the value is 0x42 bytes, followed by two bytes per character. For
  // "split.bin" that is 66 + 18 = 84; with the 24-byte header it makes 108, rounded up to 112,
  // because attributes start on multiples of 8.
  const std::size_t valueBytes = 0x42 + 2 * name.size();
  const std::size_t length = (0x18 + valueBytes + 7) / 8 * 8;
  image.u32(at, 0x30).u32(at + 4, static_cast<std::uint32_t>(length));
  image.u32(at + 0x10, static_cast<std::uint32_t>(valueBytes)).u16(at + 0x14, 0x18);
  const std::size_t value = at + 0x18;
  image.u64(value, 5).u8(value + 0x40, static_cast<std::uint8_t>(name.size())).u8(value + 0x41, 1);
  // Each byte becomes one UTF-16 unit, which is right for ASCII names only.
  for (std::size_t i = 0; i < name.size(); ++i) image.u16(value + 0x42 + 2 * i, static_cast<std::uint8_t>(name[i]));
  // The end mark goes where the next attribute would start, so this has to be the record's last
  // attribute.
  image.u32(at + length, 0xFFFFFFFF);
}

// An NTFS volume of 512-byte clusters whose MFT lies in two fragments, so
// that record 5's first half ends the first fragment and its second half
// starts the second: LCN 4 to 14, then LCN 40 on.
ByteImage fragmentedMft() {
  constexpr std::size_t kRecord = 1024;
  ByteImage image(64 * 1024);
  // A boot sector with just the fields needed here: 512-byte sectors, one per cluster, 128 sectors
  // (64 KiB), the MFT at cluster 4 and two clusters per record, which gives 1024 bytes.
  image.bytes(3, "NTFS    ").u16(0x0B, 512).u8(0x0D, 1).u64(0x28, 128).u64(0x30, 4).u8(0x40, 2);
  // Writes an MFT record whose two 512-byte halves may lie apart, and returns the offset of its
  // first attribute. Flags of 1 mean a record in use, 0 a deleted one.
  const auto record = [&](std::size_t first, std::size_t second, std::uint16_t flags, std::uint16_t sequence,
                          std::uint32_t number) {
    for (std::size_t half : {first, second}) image.fill(half, 512, 0);
    image.bytes(first, "FILE").u16(first + 0x04, 0x30).u16(first + 0x06, 3).u16(first + 0x10, sequence);
    image.u16(first + 0x14, 0x38).u16(first + 0x16, flags).u32(first + 0x2C, number);
    // The update sequence number 1 is stored at 0x30 and repeated in the last two bytes of each
    // half. A reader checks that they agree, so the second one must go to the half's real place
    // and not to first + 1022.
    image.u16(first + 0x30, 1).u16(first + 510, 1).u16(second + 510, 1);
    return first + 0x38;
  };
  const std::size_t d = record(4 * 512, 5 * 512, 1, 1, 0);
  // The MFT's own non-resident $DATA: its last cluster is number 15, so it has 16 clusters, which
  // hold 8 records of 1024 bytes.
  image.u32(d, 0x80).u32(d + 4, 0x48).u8(d + 8, 1).u64(d + 0x18, 15).u16(d + 0x20, 0x40);
  // The length 7 is given because the run list ends in a zero byte, which a plain C string would
  // drop.
  image.u64(d + 0x30, 8 * kRecord).bytes(d + 0x40, std::string("\x11\x0B\x04\x11\x05\x24\x00", 7));
  image.u32(d + 0x48, 0xFFFFFFFF);
  // Record 5 takes clusters 10 and 11 of the MFT. The first fragment holds 11 clusters, 0 to 10,
  // from LCN 4, so cluster 10 is LCN 14 and cluster 11 is the first of the next fragment, LCN 40.
  nameAttribute(image, record(14 * 512, 40 * 512, 0, 3, 5), "split.bin");
  image.fill(15 * 512, 512, 0xAB);  // the cluster after the first half belongs to something else
  return image;
}

TEST(NtfsWipe, ARecordInTwoMftFragmentsIsWipedWhereItLies) {
  const std::string image = test::byteImage("fragmented-mft.img", fragmentedMft());
  // The session starts without a source. The drive and the found file are entered by hand below,
  // so no scan is involved.
  test::Session session({});
  DriveInfo drive;
  drive.Letter = 'c';
  drive.Source = image;
  drive.FileSystem = FileSystemKind::Ntfs;
  drive.Identity = platform::identifySource(image);
  session.program.catalogue.Drives.push_back(drive);
  TFoundFile file;
  file.Name = "split.bin";
  file.FileSystem = FileSystemKind::Ntfs;
  file.DriveLetter = 'c';
  // Record number and sequence must match what fragmentedMft wrote for split.bin, or the wipe
  // would take the record for a reused one.
  file.RecordNo = 5;
  file.Sequence = 3;
  session.program.catalogue.AppendFoundFile(file);

  const std::string before = bytesOf(image);
  ASSERT_TRUE(WipeFoundFile(session.program, session.program.catalogue.FoundFiles[0]))
      << session.services.texts().back();
  const std::string after = bytesOf(image);
  // The expected image is built from the one before, so a change anywhere else shows up too,
  // including in the 0xAB cluster at LCN 15.
  std::string expected = before;
  std::fill_n(expected.begin() + 14 * 512, 512, '\0');
  std::fill_n(expected.begin() + 40 * 512, 512, '\0');
  EXPECT_TRUE(after == expected) << "only the record's two halves change; the cluster after the first stays";

  // A second wipe of the same record finds no record there and writes nothing.
  EXPECT_FALSE(WipeFoundFile(session.program, session.program.catalogue.FoundFiles[0]));
  EXPECT_EQ(bytesOf(image), after);
}

TEST(NtfsWipe, ARecordNotOnWhole512ByteSectorsIsLeftAlone) {
  // 256-byte sectors, one per cluster, records of four clusters, and the MFT
  // at cluster 33: record 1 starts at byte 9472, inside a 512-byte sector
  // that it shares with the end of record 0.
  constexpr std::size_t kRecord = 1024;
  ByteImage image(64 * 1024);
  // The volume has 256 sectors of 256 bytes, again 64 KiB, and a record takes four clusters of 256
  // bytes.
  image.bytes(3, "NTFS    ").u16(0x0B, 256).u8(0x0D, 1).u64(0x28, 256).u64(0x30, 33).u8(0x40, 4);
  const auto record = [&](std::size_t at, std::uint16_t flags, std::uint16_t sequence, std::uint32_t number) {
    image.bytes(at, "FILE").u16(at + 0x04, 0x30).u16(at + 0x06, 3).u16(at + 0x10, sequence);
    image.u16(at + 0x14, 0x38).u16(at + 0x16, flags).u32(at + 0x2C, number);
    // The update sequence words stand at the end of each 512 bytes, at 510 and 1022, even though
    // the volume's sectors are only 256 bytes long.
    image.u16(at + 0x30, 1).u16(at + 510, 1).u16(at + 1022, 1);
    return at + 0x38;
  };
  // 33 * 256 = 8448. Record 1 follows at 8448 + 1024 = 9472, which is 18.5 sectors of 512 bytes.
  // Writing whole sectors from 9216 on would destroy the last 256 bytes of record 0.
  const std::size_t mft = 33 * 256;
  const std::size_t d = record(mft, 1, 1, 0);
  image.u32(d, 0x80).u32(d + 4, 0x48).u8(d + 8, 1).u64(d + 0x18, 15).u16(d + 0x20, 0x40);
  image.u64(d + 0x30, 4 * kRecord).bytes(d + 0x40, std::string("\x11\x10\x21\x00", 4));
  image.u32(d + 0x48, 0xFFFFFFFF);
  nameAttribute(image, record(mft + kRecord, 0, 3, 1), "odd.bin");
  const std::string path = test::byteImage("unaligned-mft.img", image);
  test::Session session({});
  DriveInfo drive;
  drive.Letter = 'c';
  drive.Source = path;
  drive.FileSystem = FileSystemKind::Ntfs;
  drive.Identity = platform::identifySource(path);
  session.program.catalogue.Drives.push_back(drive);
  TFoundFile file;
  file.Name = "odd.bin";
  file.FileSystem = FileSystemKind::Ntfs;
  file.DriveLetter = 'c';
  file.RecordNo = 1;
  file.Sequence = 3;
  session.program.catalogue.AppendFoundFile(file);
  const std::string before = bytesOf(path);
  EXPECT_FALSE(WipeFoundFile(session.program, session.program.catalogue.FoundFiles[0]));
  EXPECT_EQ(bytesOf(path), before);
  EXPECT_TRUE(containsLine(session.services, "whole sectors"));
}

TEST(FatScan, AnEntryWhoseFirstClusterIsNoClusterIsOverwrittenNotAnError) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("odd one.bin", patternContent(8, 3000)).file("good one.bin", patternContent(9, 3000));
  spec.remove("odd one.bin").remove("good one.bin");
  const std::string image = test::copyToScratch(test::volumeImage("bad-cluster.img", spec), "bad-cluster-copy.img");
  test::Session first({image});
  ASSERT_TRUE(first.scan());
  const TFoundFile* odd = first.find("C:\\", "odd one.bin");
  ASSERT_NE(odd, nullptr);
  // Its short entry gets a high cluster word: cluster 65536 + n, past a FAT16 volume's clusters.
  const std::size_t shortEntry = bytesOf(image).find(
      "\xE5"
      "DDONE~1BIN");
  ASSERT_NE(shortEntry, std::string::npos);
  std::fstream(image, std::ios::binary | std::ios::in | std::ios::out)
      .seekp(static_cast<std::streamoff>(shortEntry + 20))
      .put('\x01');

  // The stream above was a temporary and closed at the end of its statement, so the changed byte
  // is in the file before this session reads it.
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const TFoundFile* moved = session.find("C:\\", "odd one.bin");
  ASSERT_NE(moved, nullptr);
  // Only the high word of the cluster changed, from 0 to 1, which adds 0x10000 to the number the
  // first scan found.
  EXPECT_EQ(moved->FirstCluster, 0x10000 + odd->FirstCluster);
  EXPECT_EQ(moved->Status, kStatusOverwritten);
  for (const auto& line : session.services.lines) EXPECT_NE(line.kind, MsgKind::Error) << line.text;
  // The entry with the impossible cluster must not spoil the result for the other file in the same
  // folder.
  EXPECT_EQ(session.find("C:\\", "good one.bin")->Status, kStatusIntact);
}

TEST(FatWipe, ALongNameRunAtTheEndOfTheRootAreaStopsThere) {
  // FAT12 of 2 MiB, 16 root entries (one sector) and one sector per cluster; the last
  // root entry is a deleted long-name entry, and the first data sector after
  // the root area holds what looks like the rest of the run.
  ByteImage image(2 << 20);
  // One reserved sector, two FATs and 16 root entries of 32 bytes, which fill one sector exactly.
  image.bytes(0, "\xEB\x3C\x90MSDOS5.0").u16(510, 0xAA55).u16(11, 512).u8(13, 1).u16(14, 1).u8(16, 2).u16(17, 16);
  // 4096 sectors less 1 reserved, 24 of the FATs and 1 of the root leave 4070 clusters. That is
  // below 4085, so the volume counts as FAT12.
  image.u16(19, 4096).u8(21, 0xF8).u16(22, 12);
  // The root area starts at (1 + 24) * 512 = 12800, and its last entry at 12800 + 480 = 13280. The
  // first data sector, cluster 2, begins right behind it at 13312.
  const std::size_t root = (1 + 2 * 12) * 512;
  const std::size_t last = root + 15 * 32;
  image.u8(last, 0xE5).u8(last + 11, 0x0F);
  // A deleted short entry with the cluster and size that the found file names below. A wipe that
  // walked on past the root area would take it for the end of the run and write into file data.
  image.u8(root + 512, 0xE5).bytes(root + 513, "OST    TXT").u8(root + 512 + 11, 0x20);
  image.u16(root + 512 + 26, 2).u32(root + 512 + 28, 10);
  image.u8(512, 0xF8).u16(513, 0xFFFF).u8(13 * 512, 0xF8).u16(13 * 512 + 1, 0xFFFF);
  const std::string path = test::byteImage("root-end.img", image);
  test::Session session({path});
  ASSERT_EQ(session.program.catalogue.Drives.size(), 1u);
  TFoundFile file;
  file.Name = "lost.txt";
  file.FileSystem = FileSystemKind::Fat;
  file.DriveLetter = 'c';
  // Cluster 0 stands for the fixed root area, and the offset counts from its start: 15 * 32 = 480
  // is the last entry.
  file.EntryCluster = 0;
  file.EntryOffset = 15 * 32;
  file.EntryMark = 0xE5;
  file.FirstCluster = 2;
  file.Size = 10;
  session.program.catalogue.AppendFoundFile(file);
  const std::string before = bytesOf(path);
  EXPECT_FALSE(WipeFoundFile(session.program, session.program.catalogue.FoundFiles[0]));
  EXPECT_EQ(bytesOf(path), before);
  EXPECT_TRUE(containsLine(session.services, "root folder's area"));
}

TEST(UndeleteRun, ATargetOnTheVolumeBeingReadIsRefusedBeforeAnythingIsWritten) {
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  spec.file("photo.jpg", patternContent(7, 20000)).remove("photo.jpg");
  const std::string image = test::copyToScratch(test::volumeImage("self.img", spec), "self-copy.img");
  const std::string output = test::commandOutput("losetup -f --show '" + image + "'");
  const std::string device = output.substr(0, output.find('\n'));
  struct Case {
    const char* name;
    // Source and mount may name the same volume in different ways, as the file or as its loop
    // device, and the refusal has to see through either.
    std::string source;   // what the drive list is given
    std::string mounted;  // what ntfs-3g mounts
  };
  const Case cases[] = {
      {"image mounted by FUSE", image, image},
      {"image mounted through its loop device", image, device},
      {"device mounted by FUSE", device, device},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Session session({c.source});
    MainLogic logic(session.program);
    logic.StartScanClick();
    ASSERT_EQ(session.program.catalogue.FoundCount(), 1);
    logic.SelectAllFiles();
    bool written = true;
    withNtfsMounted(c.mounted, [&](const std::string& root) {
      logic.UndeleteClick(fs::path(root) / "recovered", [] { return true; });
      // Looked up while the volume is still mounted; after the unmount the path would lead into
      // the empty folder underneath.
      written = fs::exists(fs::path(root) / "recovered");
    });
    EXPECT_TRUE(logic.LastRun.refused);
    EXPECT_FALSE(written);
    EXPECT_TRUE(session.services.lines.back().box);
    EXPECT_NE(session.services.lines.back().text.find("which files are recovered from"), std::string::npos);
    // Elsewhere the same run goes ahead.
    const std::string elsewhere = test::scratchDir() + "/self-elsewhere-" + std::to_string(&c - cases);
    fs::create_directories(elsewhere);
    logic.UndeleteClick(elsewhere, [] { return false; });
    EXPECT_FALSE(logic.LastRun.refused);
    EXPECT_EQ(logic.LastRun.failed, 0);
    EXPECT_EQ(test::digestOf("sha256sum", elsewhere + "/photo.jpg"),
              test::digestOfBytes("sha256sum", patternContent(7, 20000)));
  }
  test::commandOutput("losetup -d " + device);
}

TEST(UndeleteRun, TheOutcomeCountsEveryFailedFile) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  for (int i = 1; i <= 3; ++i) spec.file("big " + std::to_string(i) + ".bin", patternContent(10 + i, 50000));
  for (int i = 1; i <= 3; ++i) spec.remove("big " + std::to_string(i) + ".bin");
  // Used without a scratch copy, because the test only reads the image.
  test::Session session({test::volumeImage("outcome.img", spec)});
  MainLogic logic(session.program);
  logic.StartScanClick();
  logic.SelectAllFiles();
  const std::string small = test::scratchDir() + "/outcome-disk";
  fs::create_directories(small);
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << "mounting a tmpfs needs root";
  logic.UndeleteClick(small, [] { return false; });
  ::umount(small.c_str());
  EXPECT_EQ(logic.LastRun.files, 3);
  // 64 KiB hold one file of 50000 bytes; the other two do not fit.
  EXPECT_EQ(logic.LastRun.failed, 2);
  int errorLines = 0;
  // rfind with position 0 tests whether the line starts with the text, without searching further.
  for (const std::string& line : session.services.texts())
    if (line.rfind(" Error: ", 0) == 0) {
      ++errorLines;
      EXPECT_NE(line.find(".bin"), std::string::npos) << "an error line names its file: " << line;
    }
  EXPECT_EQ(errorLines, 2);
}

TEST(TruncatedNtfs, ClustersPastTheEndAreLostNotZeros) {
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  spec.file("early.bin", patternContent(20, 8000)).file("late.bin", patternContent(21, 400000));
  spec.remove("early.bin").remove("late.bin");
  const std::string image = test::copyToScratch(test::volumeImage("truncated-ntfs.img", spec), "trunc-ntfs.img");
  test::Session full({image});
  ASSERT_TRUE(full.scan());
  const TFoundFile* late = full.find("C:\\", "late.bin");
  ASSERT_NE(late, nullptr);
  ASSERT_EQ(late->Status, kStatusIntact);
  // The image ends in the middle of late.bin's clusters (The Sleuth Kit tells where they lie).
  const std::string blocks = test::commandOutput("istat '" + image + "' " + std::to_string(late->RecordNo));
  const std::size_t at = blocks.find("Type: $DATA");
  ASSERT_NE(at, std::string::npos) << blocks;
  // The line after the attribute's heading begins with its cluster numbers, and stoll reads the
  // first of them.
  const std::int64_t firstCluster = std::stoll(blocks.substr(blocks.find('\n', at) + 1));
  // Keeps 20 clusters of the file, 20 * 4096 = 81920 of its 400000 bytes, and cuts the image off
  // there.
  fs::resize_file(image, static_cast<std::uintmax_t>((firstCluster + 20) * 4096));

  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const TFoundFile* cut = session.find("C:\\", "late.bin");
  ASSERT_NE(cut, nullptr);
  EXPECT_LT(cut->Status, kStatusIntact);
  const std::string target = test::scratchDir() + "/trunc-ntfs-out";
  fs::create_directories(target);
  // The undelete reports failure although it leaves a file, since part of the content is lost.
  // That file gets a name that says so, and the plain name stays unused.
  EXPECT_FALSE(UndeleteFoundFile(session.program, *cut, false, target));
  EXPECT_FALSE(fs::exists(target + "/late.bin"));
  const std::string kept = target + "/late (incomplete).bin";
  ASSERT_TRUE(fs::exists(kept));
  // The readable 81920 bytes come first, then zeros up to the full 400000, so the kept file has
  // the size the record gives.
  std::string expected = patternContent(21, 400000).substr(0, 20 * 4096);
  expected.resize(400000, '\0');
  EXPECT_EQ(test::digestOf("sha256sum", kept), test::digestOfBytes("sha256sum", expected));
}

TEST(NtfsUndelete, BytesPastTheValidDataLengthAreZeros) {
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  spec.file("half written.bin", patternContent(40, 20000)).remove("half written.bin");
  const std::string image = test::copyToScratch(test::volumeImage("valid-length.img", spec), "valid-length-copy.img");
  test::Session first({image});
  ASSERT_TRUE(first.scan());
  const TFoundFile* file = first.find("C:\\", "half written.bin");
  ASSERT_NE(file, nullptr);
  // The record's $DATA says only its first 5000 bytes were ever written.
  const std::int64_t record = file->EntryCluster * 4096 + file->EntryOffset;
  const std::string bytes = bytesOf(image);
  std::size_t at =
      static_cast<std::size_t>(record) +
      LeView(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + record, 1024)).u16(0x14).value();
  // Goes from attribute to attribute by the length at offset 4 until it meets $DATA, type 0x80.
  // The low 16 bits of the length are enough, as a record has only 1024 bytes.
  while (static_cast<std::uint8_t>(bytes[at]) != 0x80)
    at += static_cast<std::uint8_t>(bytes[at + 4]) | static_cast<std::uint8_t>(bytes[at + 5]) << 8;
  ASSERT_EQ(bytes[at + 8], 1) << "non-resident";
  std::fstream patch(image, std::ios::binary | std::ios::in | std::ios::out);
  // In a non-resident attribute the valid data length is the 64-bit number at 0x38. The resident
  // form has no such field, hence the check above.
  patch.seekp(static_cast<std::streamoff>(at + 0x38));
  // 5000 is 0x1388, stored with the low byte first: 0x88, then 0x13.
  const char valid[8] = {static_cast<char>(5000 & 0xFF), static_cast<char>(5000 >> 8), 0, 0, 0, 0, 0, 0};
  patch.write(valid, 8);
  // Closed here so that the new value is in the file before the next session reads it.
  patch.close();

  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const std::string target = test::scratchDir() + "/valid-length-out";
  fs::create_directories(target);
  ASSERT_TRUE(UndeleteFoundFile(session.program, *session.find("C:\\", "half written.bin"), false, target));
  // The clusters past byte 5000 still hold the pattern, so an undelete that simply copied them
  // would fail here. The last 15000 bytes have to be zeros.
  std::string expected = patternContent(40, 20000).substr(0, 5000);
  expected.resize(20000, '\0');
  EXPECT_EQ(test::digestOf("sha256sum", target + "/half written.bin"), test::digestOfBytes("sha256sum", expected));
}

TEST(Dumps, NeverOverwriteTheSourceOrAnExistingFileUnasked) {
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  spec.file("rec.bin", patternContent(30, 9000)).remove("rec.bin");
  const std::string image = test::copyToScratch(test::volumeImage("dumps.img", spec), "dumps-copy.img");
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const TFoundFile* file = session.find("C:\\", "rec.bin");
  ASSERT_NE(file, nullptr);
  const auto record = DumpFileRecord(session.program, *file);
  ASSERT_TRUE(record);
  EXPECT_EQ(std::string(record->begin(), record->begin() + 4), "FILE");

  const std::string before = bytesOf(image);
  // SaveDump returns an error text, empty on success. The last argument agrees to overwriting, and
  // even so the source image is refused.
  EXPECT_NE(SaveDump(session.program, image, *record, true), "");
  EXPECT_EQ(bytesOf(image), before) << "the image being read is never a dump's target";
  const std::string existing = test::scratchDir() + "/existing.bin";
  std::ofstream(existing) << "keep me";
  EXPECT_NE(SaveDump(session.program, existing, *record, false), "");
  EXPECT_EQ(bytesOf(existing), "keep me");
  EXPECT_EQ(SaveDump(session.program, existing, *record, true), "");
  // The dump replaces the old content and is not added to it: the file has just the 1024 bytes of
  // the record.
  EXPECT_EQ(bytesOf(existing).size(), 1024u);

  // A copy that claims to come from a FAT volume, where there are no MFT records, so there is
  // nothing to dump.
  TFoundFile fatFile = *file;
  fatFile.FileSystem = FileSystemKind::Fat;
  EXPECT_FALSE(DumpFileRecord(session.program, fatFile));
}

}  // namespace
}  // namespace nuvrel
