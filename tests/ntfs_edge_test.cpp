/*
 * Runs scans, recoveries and wipes on NTFS volumes at the edges of what they must handle: very
 * large clusters, an image cut off inside the MFT, a damaged MFT and targets that refuse a write.
 * The images are made by the test support and then, where a test needs damage, patched or cut as a
 * copy. A Session opens an image and scans it, and the outcome is read from its catalogue and from
 * the lines it reported. One test mounts a tmpfs and sets up a loop device, so it has to run as
 * root.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "base/le_view.h"
#include "dispatch/dispatch.h"
#include "ntfs/ntfs_record.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

// A 16 MiB volume with 4 KiB clusters and one deleted file of 300000 bytes. The cluster size and
// the file size are relied on by the tests below.
std::string smallNtfs() {
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  spec.file("gone.bin", patternContent(1, 300000)).remove("gone.bin");
  return test::volumeImage("ntfs-small.img", spec);
}

void patch(const std::string& image, std::int64_t offset, std::string_view bytes) {
  // Opening for reading and writing keeps the contents; with out alone the image would be emptied
  // first.
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(NtfsEdges, ClustersOf64KiBAndMoreAreReadWhole) {
  // Above 64 KiB the sectors-per-cluster byte is a negative power of two (F8h: 128 KiB, F4h: 2 MiB).
  for (const std::int32_t clusterBytes : {65536, 131072, 2097152}) {
    SCOPED_TRACE(clusterBytes);
    VolumeSpec spec{FsKind::Ntfs, 64 << 20, clusterBytes, "", {}};
    // The content is longer than the largest cluster here, 2097152 bytes, so even there the file
    // takes two clusters.
    const std::string content = patternContent(2, 2600000);
    spec.file("big clusters.bin", content).remove("big clusters.bin");
    test::Session session({test::volumeImage("ntfs-" + std::to_string(clusterBytes) + ".img", spec)});
    EXPECT_EQ(session.program.catalogue.Drives.at(0).ClusterSize, clusterBytes);
    ASSERT_TRUE(session.scan());
    const TFoundFile* file = session.find("C:\\", "big clusters.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Status, 100);
    const std::string target = test::scratchDir() + "/clusters-" + std::to_string(clusterBytes);
    fs::create_directories(target);
    ASSERT_TRUE(UndeleteFoundFile(session.program, *file, true, target));
    EXPECT_EQ(test::digestOf("sha256sum", target + "/big clusters.bin"), test::digestOfBytes("sha256sum", content));
  }
}

// The scan reads the MFT in large pieces. An image that ends inside a piece
// gives a short read: the records it holds are listed as in the whole image,
// and no record past its end may show another record's bytes under its number.
TEST(NtfsEdges, AnImageCutInsideTheMftListsOnlyTheRecordsItHolds) {
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  for (int i = 0; i < 40; ++i) spec.file("letter " + std::to_string(i) + ".txt", patternContent(i, 300 + i * 10));
  // Deleting starts after the last file is made. Deleted one by one, a letter could have its
  // record taken over by the next, and fewer than forty would be left to find.
  for (int i = 0; i < 40; ++i) spec.remove("letter " + std::to_string(i) + ".txt");
  const std::string whole = test::volumeImage("ntfs-forty-letters.img", spec);
  test::Session full({whole});
  ASSERT_TRUE(full.scan());
  std::map<std::int32_t, std::pair<std::string, std::int64_t>> listed;  // record: name, where it lies
  for (const TFoundFile& f : full.program.catalogue.FoundFiles)
    listed[f.RecordNo] = {f.Name, f.EntryCluster * 4096 + f.EntryOffset};
  // The position taken below, 20 steps from the start, needs this many entries.
  ASSERT_EQ(listed.size(), 40u);
  // Halfway through the middle letter's record.
  const std::int64_t cut = std::next(listed.begin(), 20)->second.second + 512;
  const std::string image = test::copyToScratch(whole, "ntfs-cut-in-mft.img");
  fs::resize_file(image, static_cast<std::uintmax_t>(cut));

  test::Session session({image});
  ASSERT_TRUE(session.scan());
  std::map<std::int32_t, std::string> expected;
  // A record counts when its 1024 bytes end at or before the cut. The middle one ends 512 bytes
  // beyond it and drops out with those after it.
  for (const auto& [record, found] : listed)
    if (found.second + 1024 <= cut) expected[record] = found.first;
  std::map<std::int32_t, std::string> got;
  for (const TFoundFile& f : session.program.catalogue.FoundFiles) got[f.RecordNo] = f.Name;
  EXPECT_EQ(got, expected);
}

TEST(NtfsEdges, AnMftThatIsNoRecordIsReported) {
  const std::string image = test::copyToScratch(smallNtfs(), "no-mft.img");
  // The eight bytes at 30h of the boot sector are the MFT's first cluster, low byte first.
  patch(image, 0x30, std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8));  // MFT at cluster 1: zeros
  test::Session session({image});
  session.program.catalogue.Drives[0].FileSystem = FileSystemKind::Ntfs;  // as the system named it before the damage
  // The scan still returns true: a volume that cannot be read is told by its reported line and an
  // empty list.
  EXPECT_TRUE(session.scan());
  EXPECT_EQ(session.program.catalogue.FoundCount(), 0);
  ASSERT_FALSE(session.services.lines.empty());
  EXPECT_EQ(session.services.lines.back().text, "Cannot load MFT");
  EXPECT_TRUE(session.services.lines.back().box);
}

TEST(NtfsEdges, AnMftWithoutItsBitmapIsReported) {
  const std::string image = test::copyToScratch(smallNtfs(), "no-bitmap.img");
  // Find record 0's $BITMAP attribute and give it another type.
  std::ifstream in(image, std::ios::binary);
  std::vector<std::uint8_t> boot(512), record(1024);
  in.read(reinterpret_cast<char*>(boot.data()), 512);
  // The 4096 is the cluster size that smallNtfs asks for.
  const std::int64_t mft = *LeView(boot).i64(0x30) * 4096;
  in.seekg(mft);
  in.read(reinterpret_cast<char*>(record.data()), 1024);
  in.close();
  // The word at 14h is the offset of the record's first attribute. An attribute starts with its
  // type and then its length, four bytes each, so adding the length leads to the next one.
  std::size_t at = *LeView(record).u16(0x14);
  while (*LeView(record).u32(at) != ntfs::kBitmap) at += *LeView(record).u32(at + 4);
  // The type is stored low byte first, so this single byte turns B0h into B1h. The length stays
  // intact, and the attributes after it can still be reached.
  patch(image, mft + static_cast<std::int64_t>(at), "\xB1");
  test::Session session({image});
  EXPECT_TRUE(session.scan());
  EXPECT_EQ(session.program.catalogue.FoundCount(), 0);
  EXPECT_EQ(session.services.lines.back().text, "error in MFT AttributeBitmap");
}

TEST(NtfsEdges, FailedWritesAreErrorsNotSuccesses) {
  const std::string image = smallNtfs();
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const TFoundFile file = *session.find("C:\\", "gone.bin");

  const std::string small = test::scratchDir() + "/ntfs-small-disk";
  fs::create_directories(small);
  // 64 KiB cannot hold the 300000 bytes of gone.bin, so the disk fills up during the copy.
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << "mounting a tmpfs needs root";
  const bool copied = UndeleteFoundFile(session.program, file, false, small).ok();
  ::umount(small.c_str());
  EXPECT_FALSE(copied);
  EXPECT_EQ(session.services.lines.back().text, " Error: No space left on device: " + small + "/gone.bin");

  // The wipe is refused by a read-only loop device, since file permissions would not stop root.
  // Changing Source sends the wipe there instead of to the image file.
  const std::string device = test::commandOutput("losetup -r -f --show '" + image + "'");
  session.program.catalogue.Drives[0].Source = device.substr(0, device.find('\n'));
  const bool wiped = WipeFoundFile(session.program, file).ok();
  // The device is detached before the results are checked, so a failed check does not leave it
  // behind.
  test::commandOutput("losetup -d " + session.program.catalogue.Drives[0].Source);
  EXPECT_FALSE(wiped);
  // rfind from position 0 finds a match at the very start or none, so this asks whether the line
  // begins with the error prefix; the system's wording after it is left open.
  EXPECT_EQ(session.services.lines.back().text.rfind(" Error: ", 0), 0u) << session.services.lines.back().text;
}

}  // namespace
}  // namespace nuvrel
