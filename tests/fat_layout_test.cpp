/*
 * Checks how a FAT volume's geometry is worked out and how cluster chains are followed through its
 * table. A hand-built FAT12 image pins single entries down to the bit, while volumes made by real
 * tools are compared with what fsck.fat and mshowfat report about them. In both cases a boot
 * sector gives a FatLayout, and the entry and chain functions read the table through that layout
 * and an opened TBuffer. The entry width alone is tested from sizes, without an image.
 */
#include "fat/fat_layout.h"

#include <gtest/gtest.h>

#include <sstream>

#include "dispatch/drive_list.h"
#include "support/recording_services.h"
#include "support/test_volumes.h"
#include "volume/program.h"

namespace nuvrel::fat {
namespace {

using fixture::ByteImage;
using fixture::FsKind;
using fixture::VolumeSpec;

FatBootSector bootOf(std::uint16_t bps, std::uint8_t spc) {
  FatBootSector boot;
  boot.BytesPerSector = bps;
  boot.SectorsPerCluster = spc;
  return boot;
}

TEST(FatLayout, TellsFat12FromFat16At4087Clusters) {
  struct Case {
    FileSystemKind fileSystem;
    std::int64_t totalBytes;
    FatBootSector boot;
    int width;
  };
  // The size divided by the cluster size gives the count: 4087 * 4096 bytes in clusters of 8 * 512
  // are 4087 clusters, so entries take 16 bits, and one cluster fewer makes it 12. FAT32 stays at
  // 32 bits even with 1000 clusters.
  const Case cases[] = {
      {FileSystemKind::Fat, 4086 * 512, bootOf(512, 1), 12},
      {FileSystemKind::Fat, 4087 * 512, bootOf(512, 1), 16},
      {FileSystemKind::Fat, 4086 * 4096, bootOf(512, 8), 12},
      {FileSystemKind::Fat, 4087 * 4096, bootOf(512, 8), 16},
      {FileSystemKind::Fat32, 1000 * 512, bootOf(512, 1), 32},
      {FileSystemKind::Fat, 1 << 30, bootOf(0, 1), 12},  // no sector size: no clusters
  };
  for (const Case& c : cases)
    EXPECT_EQ(FatLayout(c.boot, c.fileSystem, c.totalBytes).FatWidth(), c.width)
        << FileSystemName(c.fileSystem) << c.totalBytes;
}

class FatEntries : public ::testing::Test {
 protected:
  FatEntries() {
    // FAT12, one reserved sector, two FATs of 9 sectors, 224 root entries.
    ByteImage image(1474560);
    // These fields repeat the values of the boot member below, and the two must change together:
    // the layout takes its places from boot, while the table lies where this image puts it. One
    // reserved sector puts the first FAT at byte 512.
    image.u16(11, 512).u8(13, 1).u16(14, 1).u8(16, 2).u16(17, 224).u16(22, 9).bytes(43, "NO NAME    ");
    // Entries 2 = 003h, 3 = FFFh share bytes 3-5; 4 = 000h, 5 = 123h share bytes 6-8.
    image.u8(512 + 3, 0x03).u8(512 + 4, 0xF0).u8(512 + 5, 0xFF);
    image.u8(512 + 6, 0x00).u8(512 + 7, 0x30).u8(512 + 8, 0x12);
    DriveInfo drive;
    drive.Letter = 'c';
    drive.Source = test::byteImage("fat12-entries.img", image);
    reader = std::make_unique<TBuffer>(program.words, drive, 64);
  }

  // The order of declaration counts: program is built on services, and layout on boot.
  test::RecordingServices services;
  Program program{services};
  std::unique_ptr<TBuffer> reader;
  FatBootSector boot = [] {
    FatBootSector b = bootOf(512, 1);
    b.ReservedSectors = 1;
    b.FatCount = 2;
    b.RootEntries = 224;
    b.SectorsPerFat16 = 9;
    return b;
  }();
  // Of 2880 sectors, 1 is reserved, 18 hold the FATs and 14 the root directory, which leaves 2847
  // clusters of one sector, few enough for 12-bit entries.
  FatLayout layout{boot, FileSystemKind::Fat, 2847 * 512};
};

TEST_F(FatEntries, Fat12EntriesStraddleBytes) {
  ASSERT_TRUE(reader->Opened);
  // Entry n starts at byte n * 3 / 2 of the table. Entry 2 is the low 12 bits of the word at byte
  // 3, F003h; entry 5 is the high 12 bits of the word at byte 7, 1230h.
  EXPECT_EQ(ReadFatEntry(2, *reader, layout), 0x003u);
  EXPECT_EQ(ReadFatEntry(3, *reader, layout), 0xFFFu);
  EXPECT_EQ(ReadFatEntry(4, *reader, layout), 0x000u);
  EXPECT_EQ(ReadFatEntry(5, *reader, layout), 0x123u);
  // The root directory follows 1 + 2 * 9 sectors, and cluster 0 stands for it. Cluster 2 is the
  // first of the data area, past 224 entries of 32 bytes, at sector 33.
  EXPECT_EQ(layout.RootAreaOffset(), 19 * 512);
  EXPECT_EQ(layout.ClusterOffset(0), 19 * 512);
  EXPECT_EQ(layout.ClusterOffset(2), 19 * 512 + 224 * 32);
}

TEST_F(FatEntries, AFreeEntryEndsOnlyADeletedChain) {
  // Entry 4 holds 0. For a deleted chain that zero becomes the end mark FFF8h; otherwise it comes
  // back as read.
  EXPECT_EQ(NextCluster(4, false, *reader, layout), 0u);
  EXPECT_EQ(NextCluster(4, true, *reader, layout), 0xFFF8u);
  EXPECT_EQ(NextCluster(2, true, *reader, layout), 3u);
  // The search starts after the given cluster: 3 is in use, 4 is free. The second number is an
  // exclusive bound, and a result of 0 means no free cluster was found.
  EXPECT_EQ(NextFreeCluster(2, 6, *reader, layout), 4u);
  EXPECT_EQ(NextFreeCluster(5, 6, *reader, layout), 0u);  // the last cluster below the count
  EXPECT_EQ(NextFreeCluster(4, 5, *reader, layout), 0u);
  EXPECT_TRUE(services.lines.empty());
  // An entry past the end of the image is not delivered: it ends the chain.
  EXPECT_TRUE(layout.IsEndOfChain(NextCluster(0x7FFFFFFF, false, *reader, layout)));
}

// Cluster chains as mtools reports them: "::/f <2-4> <7-8>".
std::vector<std::uint32_t> mtoolsChain(const std::string& image, const std::string& file) {
  const std::string out = test::commandOutput("MTOOLS_SKIP_CHECK=1 mshowfat -i '" + image + "' ::/" + file);
  std::vector<std::uint32_t> chain;
  // Without a '<' in the output substr throws, so a file that mtools does not list stops the test
  // here.
  std::istringstream in(out.substr(out.find('<')));
  char open = 0, dash = 0, close = 0;
  for (std::uint32_t first = 0, last = 0; in >> open >> first;) {
    last = first;
    // A run of a single cluster has no dash, and last then keeps the value of first.
    if (in.peek() == '-') in >> dash >> last;
    in >> close;
    for (std::uint32_t c = first; c <= last; ++c) chain.push_back(c);
  }
  return chain;
}

std::int64_t bytePhrase(const std::string& text, const std::string& phrase) {
  const std::size_t at = text.find(phrase);
  if (at == std::string::npos) throw std::runtime_error("no \"" + phrase + "\" in\n" + text);
  return std::stoll(text.substr(at + phrase.size()));
}

TEST(FatLayout, FollowsRealFragmentedChainsAndFindsTheDataArea) {
  const std::pair<FsKind, std::int64_t> volumes[] = {
      {FsKind::Fat12, 2 << 20}, {FsKind::Fat16, 16 << 20}, {FsKind::Fat32, 64 << 20}};
  for (const auto& [fs, bytes] : volumes) {
    VolumeSpec spec{fs, bytes, 0, "", {}};
    spec.file("a.bin", fixture::patternContent(1, 5000)).file("b.bin", fixture::patternContent(2, 3000));
    // c.bin is larger than the gap that a.bin leaves in front of b.bin, so filling that gap splits
    // its chain.
    spec.remove("a.bin").file("c.bin", fixture::patternContent(3, 9000));
    const std::string image = test::volumeImage("chain-" + std::to_string(bytes) + ".img", spec);
    SCOPED_TRACE(image);

    test::RecordingServices services;
    Program program(services);
    get_drives(program.catalogue, {image});
    const DriveInfo& drive = program.catalogue.Drives.at(0);
    TBuffer reader(program.words, drive, program.options.DataBufferSectors, FatVolumeSectors);
    ASSERT_TRUE(reader.Opened);
    std::uint8_t sector0[512];
    ASSERT_EQ(reader.Read(512, sector0, 0), 512);
    const FatLayout layout(FatBootSector::decode(std::span<const std::uint8_t, 512>(sector0)), drive.FileSystem,
                           drive.TotalBytes);
    EXPECT_EQ(layout.FatWidth(), fs == FsKind::Fat12 ? 12 : fs == FsKind::Fat16 ? 16 : 32);

    // The "|| true" makes the command line succeed whatever fsck.fat returns; its text is what
    // counts here.
    const std::string fsck = test::commandOutput("fsck.fat -n -v '" + image + "' || true");
    EXPECT_EQ(layout.ClusterOffset(2), bytePhrase(fsck, "Data area starts at byte "));
    // On FAT32 the root directory is a cluster chain of its own, with no fixed area to compare.
    if (fs != FsKind::Fat32) {
      EXPECT_EQ(layout.RootAreaOffset(), bytePhrase(fsck, "Root directory starts at byte "));
    }

    for (const char* file : {"b.bin", "c.bin"}) {
      const std::vector<std::uint32_t> expected = mtoolsChain(image, file);
      ASSERT_FALSE(expected.empty());
      std::vector<std::uint32_t> walked{expected.front()};
      // The bound lets the walk grow one cluster past the expected length, so a chain that loops
      // or misses its end fails the comparison instead of running forever.
      for (std::uint32_t c = expected.front(); walked.size() <= expected.size();) {
        c = NextCluster(c, false, reader, layout);
        // A FAT32 entry has 28 significant bits; the top four are masked off before the test for
        // the end.
        if (layout.IsEndOfChain(c & 0x0FFFFFFF)) break;
        walked.push_back(c);
      }
      EXPECT_EQ(walked, expected) << file;
    }
  }
}

}  // namespace
}  // namespace nuvrel::fat
