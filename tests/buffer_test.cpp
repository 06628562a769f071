/*
 * Checks sector reads and writes through a sliding window against images whose bytes can be
 * computed. Each test writes an image to a file, attaches it as the drive's source and then builds
 * a reader, which takes the volume's size from sector 0 through a bound function or, without one,
 * from the source. Results are compared with the same bytes in memory, and the window's position
 * shows whether a read refilled it. What the reader reports goes through the program's words to
 * the recording services, whose lines add up within a test, so loops over cases clear them first.
 */
#include "volume/buffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/le_view.h"
#include "support/recording_services.h"
#include "support/test_volumes.h"
#include "volume/program.h"

namespace nuvrel {
namespace {

using fixture::ByteImage;

constexpr std::size_t kVolumeSectors = 2048;

// The factor 7 alone repeats every 256 bytes, so all sectors would look alike; adding the sector
// number tells neighbours apart. Byte 0 is 0, and byte 512 is 3584 + 1, which is 1 after the mask.
// The pattern repeats after 256 sectors.
std::uint8_t patternByte(std::size_t offset) { return static_cast<std::uint8_t>((offset * 7 + offset / 512) & 0xFF); }

// A volume whose every byte is known; sector 0 says 2048 sectors, one per cluster.
ByteImage patternVolume(std::size_t bytes = kVolumeSectors * 512) {
  ByteImage image(bytes);
  for (std::size_t i = 0; i < bytes; ++i) image.u8(i, patternByte(i));
  // Set after the fill, which would otherwise overwrite them: byte 13 holds the sectors per
  // cluster, bytes 40 to 47 the sector count. Expected bytes are taken from the finished image, so
  // they include these.
  image.u8(13, 1).u64(40, kVolumeSectors);
  return image;
}

// The bound these byte-built volumes carry: a 64-bit sector count at byte 40.
std::int64_t sectorsAt40(std::span<const std::uint8_t, 512> sector0) {
  return static_cast<std::int64_t>(*LeView(sector0).u64(40));
}

// The range must lie within the image; nothing here cuts it to the end.
std::vector<std::uint8_t> expectedBytes(const ByteImage& image, std::size_t offset, std::size_t count) {
  return {image.data().begin() + static_cast<std::ptrdiff_t>(offset),
          image.data().begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

class TBufferTest : public ::testing::Test {
 protected:
  // Attaches a source as drive c.
  void attach(const std::string& source) {
    // Starts from an empty record, so an identity set for an earlier source does not stay with the
    // next one.
    drive = DriveInfo{};
    drive.Letter = 'c';
    drive.Source = source;
  }

  DriveInfo drive;
  // Declared before the program, which is built with a reference to it.
  test::RecordingServices services;
  Program program{services};
};

TEST_F(TBufferTest, ReadsAcrossASectorBoundaryFromAFreshWindow) {
  const ByteImage image = patternVolume();
  attach(test::byteImage("pattern.img", image));
  TBuffer reader(program.words, drive, 64, sectorsAt40);
  ASSERT_TRUE(reader.Opened);
  EXPECT_EQ(reader.VolumeClusters, 2048);
  EXPECT_EQ(reader.SectorsPerCluster, 1);

  std::vector<std::uint8_t> got(32);
  // Bytes 510 to 541: the last two of sector 0 and the first thirty of sector 1.
  EXPECT_EQ(reader.Read(32, got.data(), 510), 32);
  EXPECT_EQ(got, expectedBytes(image, 510, 32));
  EXPECT_EQ(reader.WindowStart, 0);
  EXPECT_EQ(reader.WindowEnd, 64);

  // Ending exactly at the window's end needs the sector after it: a refill from sector 63.
  EXPECT_EQ(reader.Read(32, got.data(), 32736), 32);
  EXPECT_EQ(got, expectedBytes(image, 32736, 32));
  EXPECT_EQ(reader.WindowStart, 63);
  EXPECT_EQ(reader.WindowEnd, 127);

  // Inside the window: no refill.
  EXPECT_EQ(reader.Read(32, got.data(), 63 * 512 + 100), 32);
  EXPECT_EQ(got, expectedBytes(image, 63 * 512 + 100, 32));
  EXPECT_EQ(reader.WindowStart, 63);
  EXPECT_TRUE(services.lines.empty());
}

TEST_F(TBufferTest, RequestsLongerThanTheWindowAreServedWhole) {
  const ByteImage image = patternVolume();
  attach(test::byteImage("pattern.img", image));
  TBuffer reader(program.words, drive, 64, sectorsAt40);
  // Each request is 128 sectors, twice the window. The offsets cover the start, an aligned middle,
  // a start inside a sector, and a run that ends on the volume's last byte.
  for (std::size_t offset : {std::size_t{0}, std::size_t{65536}, std::size_t{300}, std::size_t{2048 * 512 - 65536}}) {
    std::vector<std::uint8_t> cluster(65536);
    EXPECT_EQ(reader.Read(65536, cluster.data(), static_cast<std::int64_t>(offset)), 65536) << offset;
    EXPECT_EQ(cluster, expectedBytes(image, offset, 65536)) << offset;
  }
  TBuffer tiny(program.words, drive, 2, sectorsAt40);
  std::vector<std::uint8_t> run(5000);
  // The window holds 1024 bytes, while bytes 1000 to 5999 touch sectors 1 to 11, so the result has
  // to be pieced together from several refills.
  EXPECT_EQ(tiny.Read(5000, run.data(), 1000), 5000);
  EXPECT_EQ(run, expectedBytes(image, 1000, 5000));
  EXPECT_TRUE(services.lines.empty());
}

TEST_F(TBufferTest, WindowBoundsLogTheirLinesAsWritten) {
  attach(test::byteImage("pattern.img", patternVolume()));
  struct Case {
    std::int64_t offset;
    std::int64_t result;
    std::vector<std::string> lines;
  };
  // The lines give the tested value, the byte offset, the volume's sectors and the sectors per
  // cluster. Sector 3000 leaves 2048 - 3000 = -952 sectors and delivers nothing. From 1985 a
  // window of 64 ends at 2049, which is logged though the 32 bytes still arrive. From 2040 only 8
  // sectors are left, and the shorter window logs nothing.
  const Case cases[] = {
      // First sector beyond the volume: the count turns negative, the start is out of bounds.
      {3000 * 512, 0, {"Sector count invalid-952||1536000||2048||1", "Start Sector invalid3000||1536000||2048||1"}},
      // A window that would end one sector past the volume keeps that end, which then fails its test.
      {1985 * 512, 32, {"End Sector invalid2049||1016320||2048||1"}},
      // A window cut back to the volume's end reads what is left.
      {2040 * 512, 32, {}},
  };
  for (const Case& c : cases) {
    services.lines.clear();
    // A new reader for each case, so no window from the case before can serve the read.
    TBuffer reader(program.words, drive, 64, sectorsAt40);
    std::vector<std::uint8_t> got(32);
    EXPECT_EQ(reader.Read(32, got.data(), c.offset), c.result) << c.offset;
    EXPECT_EQ(services.texts(), c.lines) << c.offset;
    for (const auto& line : services.lines) EXPECT_FALSE(line.box);
  }
}

TEST_F(TBufferTest, TheFileSystemsOwnCountBoundsTheVolume) {
  struct Case {
    const char* name;
    ByteImage image;
    VolumeBound bound;
    Fault openError;
    std::int64_t volumeSectors;
    std::vector<std::string> lines;
  };
  ByteImage noCluster = patternVolume();
  noCluster.u8(13, 0);
  ByteImage bigClusters = patternVolume();
  // 2047 sectors in clusters of 8 make 255 whole clusters, so the volume is bounded at 2040
  // sectors and the last 7 are left out.
  bigClusters.u8(13, 8).u64(40, 2047);
  const Case cases[] = {
      {"zero-per-cluster", noCluster, sectorsAt40, Fault::NoClusterSize, 0, {" Sector Per Cluster - Zero"}},
      {"rounded-to-clusters", bigClusters, sectorsAt40, Fault::None, 2040, {}},
      // Without a file system's count, what the source holds bounds the reads.
      {"source-size", bigClusters, nullptr, Fault::None, 2048, {}},
  };
  for (const Case& c : cases) {
    services.lines.clear();
    attach(test::byteImage(std::string(c.name) + ".img", c.image));
    TBuffer reader(program.words, drive, 64, c.bound);
    EXPECT_EQ(reader.Opened.failure().fault, c.openError) << c.name;
    EXPECT_EQ(reader.VolumeSectors(), c.volumeSectors) << c.name;
    EXPECT_EQ(services.texts(), c.lines) << c.name;
    // A failed open is shown to the user in an error box, unlike the window's bounds, which go
    // only to the log.
    for (const auto& line : services.lines) EXPECT_TRUE(line.box && line.kind == MsgKind::Error);
  }
}

TEST_F(TBufferTest, ASourceReplacedSinceTheDriveListIsNeitherReadNorWritten) {
  const std::string path = test::byteImage("replaced.img", patternVolume());
  attach(path);
  // Taken while the first file still has the path; the reader compares the source it opens with
  // this.
  drive.Identity = platform::identifySource(path);
  // Another file now has the path (an image copied over, a stick swapped).
  std::filesystem::rename(test::byteImage("replacement.img", patternVolume()), path);
  ASSERT_NE(platform::identifySource(path), drive.Identity);
  TBuffer reader(program.words, drive, 64, sectorsAt40);
  EXPECT_EQ(reader.Opened.failure().fault, Fault::DriveUnreadable);
  ASSERT_FALSE(services.lines.empty());
  EXPECT_NE(services.lines.front().text.find("is no longer the source"), std::string::npos);
  std::vector<std::uint8_t> zeros(512, 0);
  // A refused source gives 0 with its own error code, where a write past the source's end gives
  // -1.
  EXPECT_EQ(reader.WriteSectors(1, zeros.data(), 0), 0);
  EXPECT_EQ(reader.WriteError(), ESTALE);

  // An image rewritten in place keeps its inode, but not its first sector.
  const std::string inPlace = test::byteImage("rewritten.img", patternVolume());
  attach(inPlace);
  drive.Identity = platform::identifySource(inPlace);
  ByteImage other = patternVolume();
  // The pattern has 188 at byte 100, so this value does change sector 0.
  other.u8(100, 0x42);
  // Opening for both reading and writing keeps the file's length and the rest of its content; only
  // the first 512 bytes are replaced.
  std::ofstream(inPlace, std::ios::binary | std::ios::in | std::ios::out)
      .write(reinterpret_cast<const char*>(other.data().data()), 512);
  services.lines.clear();
  TBuffer rewritten(program.words, drive, 64, sectorsAt40);
  EXPECT_EQ(rewritten.Opened.failure().fault, Fault::DriveUnreadable);
}

TEST_F(TBufferTest, NothingIsWrittenPastTheEndOfTheSource) {
  ByteImage image = patternVolume(4 * 512);  // sector 0 claims 2048 sectors; the file holds 4
  const std::string path = test::byteImage("short-write.img", image);
  attach(path);
  TBuffer reader(program.words, drive, 64, sectorsAt40);
  std::vector<std::uint8_t> zeros(1024, 0);
  // Sector 3 is the file's last and sector 4 lies past it. One sector outside is enough to refuse
  // the request, whatever count sector 0 claims.
  EXPECT_EQ(reader.WriteSectors(2, zeros.data(), 3), -1);
  EXPECT_EQ(reader.WriteSectors(1, zeros.data(), 4), -1);
  EXPECT_EQ(reader.WriteError(), EINVAL);
  EXPECT_EQ(std::filesystem::file_size(path), 4u * 512) << "the image must not grow";
  EXPECT_EQ(reader.WriteSectors(1, zeros.data(), 3), 512);
}

TEST_F(TBufferTest, AnUnreadableSourceIsReportedNotThrown) {
  const std::string missing = test::scratchDir() + "/no-such.img";
  struct Case {
    std::string source;
    std::vector<std::string> lines;
  };
  // The line with the system's error number comes only when the open itself fails. A folder and an
  // empty file do open, so they give just the message that the drive cannot be read.
  const Case cases[] = {
      {missing,
       {"Open disk error - " + std::to_string(ENOENT), " Unable to read drive. Administrator rights may be required."}},
      {test::scratchDir(), {" Unable to read drive. Administrator rights may be required."}},  // opens, cannot be read
      {test::byteImage("empty.img", ByteImage(0)), {" Unable to read drive. Administrator rights may be required."}},
  };
  for (const Case& c : cases) {
    services.lines.clear();
    attach(c.source);
    TBuffer reader(program.words, drive, 64, sectorsAt40);
    EXPECT_EQ(reader.Opened.failure().fault, Fault::DriveUnreadable) << c.source;
    EXPECT_EQ(services.texts(), c.lines) << c.source;
  }
  services.lines.clear();
  // A drive with no source at all also ends in a reported failure, with two lines.
  TBuffer noSource(program.words, DriveInfo{}, 64);
  EXPECT_EQ(noSource.Opened.failure().fault, Fault::DriveUnreadable);
  EXPECT_EQ(services.lines.size(), 2u);
}

TEST_F(TBufferTest, ATruncatedSourceDeliversZerosOrNothingNeverOldBytes) {
  const ByteImage full = patternVolume();
  // 1000 bytes are sector 0 and the first 488 bytes of sector 1. Sector 0 still claims 2048
  // sectors, and the open succeeds all the same.
  ByteImage truncated(1000);
  for (std::size_t i = 0; i < 1000; ++i) truncated.u8(i, full.data()[i]);
  attach(test::byteImage("truncated.img", truncated));
  TBuffer reader(program.words, drive, 64, sectorsAt40);
  ASSERT_TRUE(reader.Opened);

  std::vector<std::uint8_t> got(32);
  EXPECT_EQ(reader.Read(32, got.data(), 600), 32);
  EXPECT_EQ(got, expectedBytes(full, 600, 32));
  // Partly past the end: the missing bytes are zeros, not sector 0's.
  EXPECT_EQ(reader.Read(32, got.data(), 990), 32);
  // From byte 990 the file has 10 bytes left; the other 22 of the 32 must be zeros.
  std::vector<std::uint8_t> partly = expectedBytes(full, 990, 10);
  partly.resize(32, 0);
  EXPECT_EQ(got, partly);
  EXPECT_TRUE(services.lines.empty());
  // Wholly past what the window holds: reported and not delivered.
  EXPECT_EQ(reader.Read(32, got.data(), 1100), 0);
  // 588 is 1100 - 512. From byte 512 on the file holds only 488 bytes, so the wanted start lies
  // past them.
  EXPECT_EQ(services.texts(), std::vector<std::string>{"Start Offset Error588||1100||512"});
  // Beyond the source's end: nothing is there.
  EXPECT_EQ(reader.Read(32, got.data(), 200 * 512), 0);
}

TEST_F(TBufferTest, WritesWholeSectorsAndReportsARefusedOpen) {
  const ByteImage image = patternVolume();
  const std::string path = test::byteImage("write.img", image);
  attach(path);
  TBuffer reader(program.words, drive, 64, sectorsAt40);
  std::vector<std::uint8_t> zeros(1024, 0);
  EXPECT_EQ(reader.WriteSectors(2, zeros.data(), 5), 1024);

  std::ifstream in(path, std::ios::binary);
  // Read back through a second stream while the reader is still open, so the write must have
  // reached the file without a close.
  std::vector<std::uint8_t> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> expected = image.data();
  // Sectors 5 and 6, bytes 2560 to 3583. Comparing the whole file also proves that the sectors
  // around them are unchanged.
  std::fill(expected.begin() + 5 * 512, expected.begin() + 7 * 512, 0);
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(services.lines.empty());

  attach(test::scratchDir());  // a folder cannot be opened for writing
  TBuffer folder(program.words, drive, 64, sectorsAt40);
  // The open for writing fails, so no byte is written and the result is 0; the system's reason
  // stays available from the reader.
  EXPECT_EQ(folder.WriteSectors(1, zeros.data(), 0), 0);
  EXPECT_EQ(folder.WriteError(), EISDIR);
}

}  // namespace
}  // namespace nuvrel
