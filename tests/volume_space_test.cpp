#include <gtest/gtest.h>

#include "dispatch/dispatch.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

using fixture::ByteImage;

constexpr std::size_t kMftLcn = 4;
constexpr std::size_t kRecordBytes = 1024;
constexpr std::size_t kBitmapRecord = kMftLcn * 512 + 6 * kRecordBytes;

// An NTFS volume of 512-byte clusters: MFT record 0 maps eight records at
// LCN 4, and record 6 describes $Bitmap with the given run list.
ByteImage ntfsWithBitmapRuns(std::int64_t totalSectors, std::string_view runs) {
  ByteImage image(64 * 1024);
  image.bytes(3, "NTFS    ").u16(0x0B, 512).u8(0x0D, 1).u64(0x28, static_cast<std::uint64_t>(totalSectors));
  image.u64(0x30, kMftLcn).u8(0x40, 2);  // records of two clusters
  const std::size_t m = kMftLcn * 512;
  image.bytes(m, "FILE").u16(m + 0x04, 0x30).u16(m + 0x06, 3).u16(m + 0x14, 0x38).u16(m + 0x16, 1);
  const std::size_t d = m + 0x38;
  image.u32(d, 0x80).u32(d + 4, 0x48).u8(d + 8, 1).u8(d + 9, 0).u64(d + 0x18, 15).u16(d + 0x20, 0x40);
  image.u64(d + 0x30, 8 * kRecordBytes).bytes(d + 0x40, std::string("\x11\x10\x04\x00", 4));
  image.u32(d + 0x48, 0xFFFFFFFF);
  const std::size_t r = kBitmapRecord;
  image.bytes(r, "FILE").u16(r + 0x04, 0x30).u16(r + 0x06, 3).u16(r + 0x14, 0x38);
  image.u16(r + 0x30, 7).u16(r + 0x32, 0).u16(r + 0x34, 0);  // update sequence number 7, saved bytes 0
  image.u16(r + 510, 7).u16(r + 1022, 7);
  const std::size_t a = r + 0x38;
  image.u32(a, 0x80).u32(a + 4, 0x60).u8(a + 8, 1).u8(a + 9, 0).u16(a + 0x20, 0x40);
  image.bytes(a + 0x40, runs);
  image.u32(a + 0x60, 0xFFFFFFFF);
  return image;
}

std::optional<VolumeSpace> spaceOf(const std::string& name, const ByteImage& image, FileSystemKind fileSystem) {
  DriveInfo drive;
  drive.Letter = 'c';
  drive.Source = test::byteImage(name, image);
  drive.FileSystem = fileSystem;
  return MeasureVolume(drive);
}

std::optional<VolumeSpace> ntfsSpaceOf(const std::string& name, const ByteImage& image) {
  return spaceOf(name, image, FileSystemKind::Ntfs);
}

TEST(NtfsVolumeSpace, CountsClearBitsUpToTheLastCluster) {
  // One run: one cluster at LCN 100. 4093 clusters: the last bitmap byte holds 5 of them.
  ByteImage image = ntfsWithBitmapRuns(4093, std::string("\x11\x01\x64\x00", 4));
  image.fill(100 * 512, 512, 0xAA);
  const auto space = ntfsSpaceOf("bitmap.img", image);
  ASSERT_TRUE(space);
  EXPECT_EQ(space->totalBytes, 4093 * 512);
  EXPECT_EQ(space->clusterSize, 512);
  EXPECT_EQ(space->freeBytes, (511 * 4 + 3) * 512);
}

TEST(VolumeSpace, HostileStructuresGiveNothingQuickly) {
  struct Case {
    const char* name;
    ByteImage image;
  };
  ByteImage noEnd = ntfsWithBitmapRuns(4093, std::string("\x11\x01\x64\x00", 4));
  noEnd.u32(kBitmapRecord + 0x38 + 4, 0);  // attribute of length 0
  // A run whose offset field needs 8 bytes where the attribute ends after 6.
  ByteImage runaway = ntfsWithBitmapRuns(4093, std::string("\x81\x01", 2));
  runaway.u32(kBitmapRecord + 0x38 + 4, 0x48).u32(kBitmapRecord + 0x38 + 0x48, 0xFFFFFFFF);
  const Case cases[] = {
      // A sparse $Bitmap run of 2^56 clusters on a volume that claims 2^62 sectors.
      {"sparse", ntfsWithBitmapRuns(std::int64_t{1} << 62, std::string("\x07\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00", 9))},
      // A run that starts past the volume.
      {"far", ntfsWithBitmapRuns(4093, std::string("\x31\x01\x00\x00\x10\x00", 6))},
      {"runaway", runaway},
      {"zero-length-attribute", noEnd},
  };
  for (const Case& c : cases) EXPECT_FALSE(ntfsSpaceOf(c.name, c.image)) << c.name;

  // A FAT boot sector claiming four billion sectors and a FAT to match, on a 64 KiB file.
  ByteImage fat(64 * 1024);
  fat.u16(0x0B, 512).u8(0x0D, 1).u16(0x0E, 1).u8(0x10, 2).u16(0x11, 0).u32(0x20, 0xFFFFFFFF).u32(0x24, 0x01000000);
  EXPECT_FALSE(spaceOf("fat-huge.img", fat, FileSystemKind::Fat32));
}

}  // namespace
}  // namespace nuvrel
