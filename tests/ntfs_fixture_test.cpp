#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch/dispatch.h"
#include "ntfs/lznt1.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

struct Published {
  const char* path;
  const char* name;
  std::int64_t size;
  const char* md5;
};

void expectRecovered(const char* image, const std::vector<Published>& files, std::int32_t total, bool streams = false) {
  test::Session session({test::fixtureImage(image)});
  session.program.options.IncludeStreams = streams;
  ASSERT_TRUE(session.scan());
  EXPECT_EQ(session.program.catalogue.FoundCount(), total) << image;
  const std::string target = test::scratchDir() + "/" + image + "-out";
  std::filesystem::create_directories(target);
  for (const Published& p : files) {
    const TFoundFile* file = session.find(p.path, p.name);
    ASSERT_NE(file, nullptr) << p.path << p.name;
    EXPECT_EQ(file->Size, p.size);
    EXPECT_EQ(file->Status, 100) << p.name;
    ASSERT_TRUE(UndeleteFoundFile(session.program, *file, true, target));
    EXPECT_EQ(test::digestOf("md5sum", UndeleteTargetPath(*file, true, target).string()), p.md5) << p.name;
  }
}

// dftt #7: every deleted file; its alternate data stream (a named $DATA) is
// listed and recovered only when streams are asked for. sing2.dat's folder
// record was reused by res1.dat, so its folder is "Deleted 37".
const std::vector<Published> kDftt7 = {
    {"C:\\", "res1.dat", 101, "9036637712b491904cd0bfbdbe648453"},
    {"C:\\", "sing1.dat", 780, "59b20779f69ff9f0ac5fcd2c38835a79"},
    {"C:\\", "mult1.dat", 3801, "ffd27bd782bdce67750b6b9ee069d2ef"},
    {"C:\\", "frag1.dat", 1584, "7a3bc5b763bef201202108f4ba128149"},
    {"C:\\", "frag2.dat", 3873, "0e80ab84ef0087e60dfc67b88a1cf13e"},
    {"C:\\dir1\\", "mult2.dat", 1715, "59cf0e9cd107bc1e75afb7374f6e05bb"},
    {"C:\\dir1\\dir2\\", "frag3.dat", 2027, "21121699487f3fbbdb9a4b3391b6d3e0"},
    {"C:\\Deleted 37\\", "sing2.dat", 1005, "c229626f6a71b167ad7e50c4f2fccdb1"},
};

TEST(NtfsFixtures, Dftt7DeletedFilesRecoverToTheirPublishedDigests) {
  expectRecovered("dftt-7-ntfs-undel.dd", kDftt7, 8);
  std::vector<Published> withStream = kDftt7;
  withStream.push_back({"C:\\", "mult1.dat:ADS", 1234, "ba1b9eedb1c091ddca253d35dde8f616"});
  expectRecovered("dftt-7-ntfs-undel.dd", withStream, 9, true);
}

TEST(NtfsFixtures, Dftt8DeletedJpegsRecover) {
  expectRecovered("dftt-8-jpeg-search.dd",
                  {
                      {"C:\\del1\\", "file6.jpg", 175630, "afd55222024a4e22f7f5a3a665320763"},
                      {"C:\\del2\\", "file7.hmm", 326859, "0c452c5800fcfa7c66027ae89c4f068a"},
                  },
                  2);
}

// Volumes without deletions: the whole MFT is read without an error, and
// the scan finds exactly the deleted files with content that fls finds,
// which is none (not the reserved records, not the live files).
TEST(NtfsFixtures, VolumesWithoutDeletionsListWhatFlsLists) {
  for (const char* name : {"colinfinck-ntfs-testfs1", "dfir-ntfs3-attrlist.raw"}) {
    SCOPED_TRACE(name);
    const std::string image = test::fixtureImage(name);
    test::Session session({image});
    session.expectScanAsFls(image);
    ASSERT_FALSE(session.services.progressPositions.empty());
    EXPECT_EQ(session.services.progressPositions.back(), 100) << "every record was visited";
  }
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Lznt1, RealUnitsDecompress) {
  const std::string unit = fileBytes(NUVREL_FIXTURES_DIR "/lznt1/real-unit.bin");
  const std::string expected = fileBytes(NUVREL_FIXTURES_DIR "/lznt1/real-unit.expected");
  std::vector<std::uint8_t> out(65536, 0);
  const auto produced = ntfs::Lznt1Decompress(bytesOf(unit), out);
  // Sixteen chunks: the text, then zeros (the file's 1832 bytes fill part of the first).
  ASSERT_TRUE(produced);
  EXPECT_EQ(*produced, 65536u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(expected.size()), out.end(),
                          [](std::uint8_t b) { return b == 0; }));

  const std::string keramics = fileBytes(NUVREL_FIXTURES_DIR "/lznt1/keramics-8k.bin");
  std::fill(out.begin(), out.end(), 0);
  EXPECT_TRUE(ntfs::Lznt1Decompress(bytesOf(keramics), out));
}

TEST(Lznt1, HandMadeChunksAndHostileInput) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> in;
    std::size_t room;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      // A stored chunk of 3 bytes: header 0x3002 (size - 1 = 2, not compressed).
      {"stored", {0x02, 0x30, 'a', 'b', 'c'}, 16, "abc"},
      // Compressed: flags 0x04 → 'a', 'b', then a back-reference at position 2:
      // offset 2 (token >> 12, + 1), length 4 (token & 0xFFF, + 3) repeats "ab".
      {"backref", {0x04, 0xB0, 0x04, 'a', 'b', 0x01, 0x10}, 16, "ababab"},
      {"ends at a zero header", {0x02, 0x30, 'x', 'y', 'z', 0x00, 0x00, 0x02, 0x30, 'q'}, 16, "xyz"},
      {"reference before the start", {0x02, 0xB0, 0x01, 0x00, 0x10}, 16, std::nullopt},
      {"chunk past the input", {0xFF, 0xBF, 0x00, 'a'}, 16, std::nullopt},
      {"no room", {0x02, 0x30, 'a', 'b', 'c'}, 2, std::nullopt},
      {"reference past the output", {0x04, 0xB0, 0x04, 'a', 'b', 0xFF, 0x1F}, 16, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(c.room, 0);
    const auto produced = ntfs::Lznt1Decompress(c.in, out);
    ASSERT_EQ(produced.has_value(), c.out.has_value()) << c.name;
    if (c.out) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*produced)), *c.out) << c.name;
    }
  }
}

}  // namespace
}  // namespace nuvrel
