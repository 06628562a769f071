// A failing disk: volumes made with the real tools, served through a FUSE
// file system that fails reads with EIO (or delays them) in the byte ranges
// a test names. One bad sector must cost only what lies in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/le_view.h"
#include "dispatch/dispatch.h"
#include "dispatch/runs.h"
#include "support/failing_disk.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"
#include "volume/buffer.h"
#include "volume/rescue_map.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using test::FailingDisk;

constexpr std::int64_t kSector = 512;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::array<std::uint8_t, 512> bootSector(const std::string& image) {
  std::array<std::uint8_t, 512> sector{};
  std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(sector.data()), sector.size());
  return sector;
}

// What a scan found, path and name to status: the same on a healthy and a failing disk where nothing is lost.
std::map<std::string, int> foundStatuses(const Catalogue& catalogue) {
  std::map<std::string, int> found;
  for (const TFoundFile& file : catalogue.FoundFiles) found[file.Path + file.Name] = file.Status;
  return found;
}

struct ScanResult {
  ScanOutcome outcome;
  std::map<std::string, int> found;
  std::vector<std::string> errorLines;
};

ScanResult scanRun(const std::string& image) {
  test::Session session({image});
  session.program.catalogue.Drives.at(0).Selected = 1;
  Runs runs(session.program);
  ScanResult result{runs.Scan(), foundStatuses(session.program.catalogue), {}};
  for (const auto& line : session.services.lines)
    if (line.kind == MsgKind::Error) result.errorLines.push_back(line.text);
  return result;
}

// A FAT16 volume written by mtools: sixteen short-named files at the root
// (the first root sector holds exactly them) and a folder of sixteen more;
// every other file of both deleted.
std::string fat16Volume() {
  static const std::string image = [] {
    const std::string path = test::scratchDir() + "/failing-fat16.img";
    const std::string tree = test::scratchDir() + "/failing-fat16-tree";
    fs::create_directories(tree + "/DOCS");
    for (int i = 0; i < 16; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "F%02d.TXT", i);
      std::ofstream(tree + "/" + name) << fixture::patternContent(i, 3000 + i * 700);
      std::ofstream(tree + "/DOCS/" + name) << fixture::patternContent(100 + i, 5000 + i * 900);
    }
    std::string commands = "truncate -s 32M " + quoted(path) + " && mkfs.fat -F 16 -s 4 " + quoted(path) +
                           " >/dev/null && export MTOOLS_SKIP_CHECK=1 && cd " + quoted(tree) + " && mcopy -i " +
                           quoted(path);
    for (int i = 0; i < 16; ++i) commands += " F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TXT";
    commands += " ::/ && mcopy -s -i " + quoted(path) + " DOCS ::/";
    for (int i = 0; i < 16; i += 2) {
      const std::string name = "F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TXT";
      commands += " && mdel -i " + quoted(path) + " ::/" + name + " ::/DOCS/" + name;
    }
    test::commandOutput(commands);
    return path;
  }();
  return image;
}

// An NTFS volume written by ntfs-3g: three folders of deleted files, one of
// them 1.5 MB.
std::string ntfsVolume() {
  static const std::string image = [] {
    const std::string path = test::scratchDir() + "/failing-ntfs.img";
    const std::string point = test::scratchDir() + "/failing-ntfs-mount";
    fs::create_directories(point);
    const std::string big = test::scratchDir() + "/big.bin";
    std::ofstream(big, std::ios::binary) << fixture::patternContent(7, 1572871);
    std::string commands = "truncate -s 32M " + quoted(path) + " && mkntfs -q -F -f " + quoted(path) +
                           " >/dev/null 2>&1 && ntfs-3g " + quoted(path) + " " + quoted(point) + " && cd " +
                           quoted(point) + " && mkdir Letters Photos Music";
    for (int i = 0; i < 8; ++i)
      for (const char* folder : {"Letters", "Photos", "Music"})
        commands += " && head -c " + std::to_string(2000 + i * 1500) + " /dev/urandom > " + folder + "/file" +
                    std::to_string(i) + ".bin";
    commands += " && cp " + quoted(big) + " Photos/big.bin && sync && rm -f Letters/* Photos/* Music/file0.bin";
    commands += " && cd / && umount " + quoted(point);
    test::commandOutput(commands);
    return path;
  }();
  return image;
}

// The MFT record number of a file, by The Sleuth Kit.
std::int64_t recordOf(const std::string& image, const std::string& path) {
  std::istringstream lines(test::commandOutput("fls -r -p " + quoted(image)));
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.substr(tab + 1) != path) continue;
    const auto colon = line.find(':');
    const std::string address = line.substr(line.find_last_of(' ', colon) + 1);
    return std::stoll(address.substr(address[0] == '*' ? 1 : 0));
  }
  return -1;
}

std::int64_t clusterBytes(const std::string& image) {
  const auto boot = bootSector(image);
  return std::int64_t{*LeView(boot).u16(11)} * boot[13];
}

std::int64_t mftRecordOffset(const std::string& image, std::int64_t record) {
  const auto boot = bootSector(image);
  return static_cast<std::int64_t>(*LeView(boot).u64(0x30)) * clusterBytes(image) + record * 1024;
}

// The first cluster of a record's unnamed data, as istat lists its clusters.
std::int64_t firstDataCluster(const std::string& image, std::int64_t record) {
  const std::string istat = test::commandOutput("istat " + quoted(image) + " " + std::to_string(record));
  const std::size_t data = istat.find("Type: $DATA");
  return data == std::string::npos ? -1 : std::stoll(istat.substr(istat.find('\n', data) + 1));
}

TEST(FailingMedia, ABadSectorOfTheFirstFatIsReadFromTheSecond) {
  const std::string image = fat16Volume();
  const ScanResult healthy = scanRun(image);
  ASSERT_EQ(healthy.found.size(), 16u);
  const auto boot = bootSector(image);
  const std::int64_t firstFat = std::int64_t{*LeView(boot).u16(14)} * kSector;
  const FailingDisk disk(image, {{firstFat, kSector}});
  const ScanResult failing = scanRun(disk.path());
  EXPECT_EQ(failing.found, healthy.found);
  ASSERT_EQ(failing.outcome.drives.size(), 1u);
  EXPECT_EQ(failing.outcome.drives[0].unreadableSectors, 1);
  ASSERT_EQ(failing.errorLines.size(), 1u);
  EXPECT_EQ(failing.errorLines[0],
            " C: had unreadable sectors (1 in all), taken as zeros; what lay there is lost: sectors " +
                std::to_string(firstFat / kSector));
}

TEST(FailingMedia, ABadDirectorySectorLosesOnlyTheEntriesInIt) {
  const std::string image = fat16Volume();
  const ScanResult healthy = scanRun(image);
  const auto boot = bootSector(image);
  const LeView view(boot);
  const std::int64_t rootArea = (std::int64_t{*view.u16(14)} + std::int64_t{boot[16]} * *view.u16(22)) * kSector;
  const FailingDisk disk(image, {{rootArea, kSector}});
  const ScanResult failing = scanRun(disk.path());
  // The first root sector held F00 to F15; the folder's entry and its files lie after it.
  std::map<std::string, int> expected;
  for (const auto& [name, status] : healthy.found)
    if (name.find("DOCS") != std::string::npos) expected[name] = status;
  ASSERT_EQ(expected.size(), 8u);
  EXPECT_EQ(failing.found, expected);
  EXPECT_TRUE(failing.outcome.unreadableAreas());
}

TEST(FailingMedia, ABadMftRecordLosesThatFileOnlyAnUnreadableFolderIsNamedSoAndRecordZeroHasACopy) {
  const std::string image = ntfsVolume();
  const ScanResult healthy = scanRun(image);
  ASSERT_EQ(healthy.found.size(), 18u);
  struct Case {
    const char* bad;
    std::map<std::string, int> expected;
  };
  // Record 0 is read from its copy in $MFTMirr.
  std::vector<Case> cases{{"Letters/file3.bin", healthy.found}, {"Photos", {}}, {"$MFT", healthy.found}};
  cases[0].expected.erase(cases[0].expected.find("C:\\Letters\\file3.bin"));
  for (const auto& [name, status] : healthy.found) {
    const bool inPhotos = name.rfind("C:\\Photos\\", 0) == 0;
    const std::string folder = "C:\\Unreadable folder " + std::to_string(recordOf(image, "Photos")) + "\\";
    cases[1].expected[inPhotos ? folder + name.substr(10) : name] = status;
  }
  for (const Case& c : cases) {
    const std::int64_t record = recordOf(image, c.bad);
    ASSERT_GE(record, 0) << c.bad;
    const FailingDisk disk(image, {{mftRecordOffset(image, record), 1024}});
    const ScanResult failing = scanRun(disk.path());
    EXPECT_EQ(failing.found, c.expected) << c.bad;
    EXPECT_EQ(failing.outcome.drives.at(0).unreadableSectors, 2) << c.bad;
  }
}

TEST(FailingMedia, AnUndeleteKeepsEveryReadableClusterAndCountsTheMissingBytes) {
  const std::string image = ntfsVolume();
  const std::string original = fixture::patternContent(7, 1572871);
  // 8 KiB inside the file, 40 KiB past its first byte.
  const std::int64_t badFrom = firstDataCluster(image, recordOf(image, "Photos/big.bin")) * clusterBytes(image) + 40960;
  ASSERT_GT(badFrom, 40960);
  const FailingDisk disk(image, {{badFrom, 8192}});
  test::Session session({disk.path()});
  session.program.catalogue.Drives.at(0).Selected = 1;
  Runs runs(session.program);
  ASSERT_TRUE(runs.Scan().anyRead());
  for (TFoundFile& file : session.program.catalogue.FoundFiles) file.Checked = file.Name == "big.bin" ? 1 : 0;
  const std::string target = test::scratchDir() + "/failing-undelete";
  fs::create_directories(target);
  const RunOutcome run = runs.Undelete(target, [] { return false; });
  ASSERT_EQ(run.copies.size(), 1u);
  EXPECT_FALSE(run.copies[0].complete);
  EXPECT_EQ(run.unreadableSectors, 16);
  EXPECT_EQ(run.copies[0].missing, (std::vector<std::pair<std::int64_t, std::int64_t>>{{40960, 40960 + 8192}}));
  const std::string kept = bytesOf(run.copies[0].target);
  ASSERT_EQ(kept.size(), original.size());
  std::string expected = original;
  std::fill_n(expected.begin() + 40960, 8192, '\0');
  EXPECT_TRUE(kept == expected) << "the kept copy differs outside the bad range";
  const auto& lines = session.services.lines;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
    return line.text.find("8192 bytes of the file could not be read") != std::string::npos;
  }));
}

// The report names what the log can only begin to: the missing ranges of
// each file, and every sector of its drive that could not be read.
TEST(FailingMedia, TheReportListsTheMissingRangesOfEachFileAndEveryBadSector) {
  const std::string image = ntfsVolume();
  const std::int64_t fileStart = firstDataCluster(image, recordOf(image, "Photos/big.bin")) * clusterBytes(image);
  const std::vector<FailingDisk::Range> bad{{fileStart + 4096, 512}, {fileStart + 65536, 1024}};
  const FailingDisk disk(image, bad);
  const std::string target = test::scratchDir() + "/failing-report";
  const std::string report = test::scratchDir() + "/failing-report.json";
  const std::string out =
      test::commandOutput(std::string(NUVREL_CLI) + " undelete " + quoted(disk.path()) + " --name big.bin --to " +
                          quoted(target) + " --report " + quoted(report) + " 2>&1; echo exit=$?");
  EXPECT_NE(out.find("exit=2"), std::string::npos) << out;
  std::ifstream in(report);
  const auto records = nlohmann::json::parse(in);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["complete"], false);
  EXPECT_EQ(records[0]["missing"], nlohmann::json::parse(R"([{"offset": 4096, "length": 512},
                                                             {"offset": 65536, "length": 1024}])"));
  EXPECT_EQ(records[0]["unreadable_sectors"],
            nlohmann::json::array({{{"sector", bad[0].from / kSector}, {"count", 1}},
                                   {{"sector", bad[1].from / kSector}, {"count", 2}}}));
}

// A deleted file of 200,000 bytes (a JPEG of about that size where it is
// found by its content), alone on a volume made with the real tools, where
// it lies in one piece.
struct CopySource {
  std::string image;
  std::string name;  // what --name picks it by (FAT keeps no first letter of a deleted name)
  std::string bytes;
  bool byContent = false;
};

// Runs the commands with IMG, MNT and FILE naming the image, a mount point
// and the file's bytes.
CopySource madeSource(const std::string& kind, const std::string& commands, bool byContent) {
  const std::string base = test::scratchDir() + "/copy-" + kind;
  const std::string file = base + (byContent ? ".jpg" : ".bin");
  if (byContent) {
    test::commandOutput("convert -seed 3 -size 640x640 plasma:fractal -quality 95 " + quoted(file));
  } else {
    std::ofstream(file, std::ios::binary) << fixture::patternContent(11, 200000);
  }
  fs::create_directories(base + "-mount");
  test::commandOutput("IMG=" + quoted(base + ".img") + " MNT=" + quoted(base + "-mount") + " FILE=" + quoted(file) +
                      " MTOOLS_SKIP_CHECK=1; export IMG MNT FILE MTOOLS_SKIP_CHECK; truncate -s 32M \"$IMG\" && " +
                      commands);
  return {base + ".img", byContent ? ".jpg" : "ne.bin", bytesOf(file), byContent};
}

struct CopyCase {
  const char* kind;
  const char* commands;
  bool byContent;
};

const CopyCase kCopyCases[] = {
    {"fat", R"(mkfs.fat -F 16 -s 8 "$IMG" >/dev/null && mcopy -i "$IMG" "$FILE" ::/one.bin &&
               mdel -i "$IMG" ::/one.bin)",
     false},
    // exfat-fuse reads only block devices: the image goes through a loop device.
    {"exfat", R"(mkfs.exfat -c 4K "$IMG" >/dev/null && device=$(losetup -f --show "$IMG") &&
                 mount.exfat-fuse "$device" "$MNT" && cp "$FILE" "$MNT/one.bin" && sync && rm "$MNT/one.bin" &&
                 umount "$MNT" && losetup -d "$device")",
     false},
    {"ntfs", R"(mkntfs -q -F -f "$IMG" >/dev/null 2>&1 && ntfs-3g "$IMG" "$MNT" && cp "$FILE" "$MNT/one.bin" &&
                sync && rm "$MNT/one.bin" && umount "$MNT")",
     false},
    // Written, then the card formatted again: only its content says where the picture is.
    {"by-content", R"(mkfs.fat -F 16 -s 8 "$IMG" >/dev/null && mcopy -i "$IMG" "$FILE" ::/PHOTO.JPG &&
                      mkfs.fat -F 16 -s 8 "$IMG" >/dev/null)",
     true},
};

// What the command line's report says of the one file it copied, and the copy's bytes.
struct Reported {
  nlohmann::json missing;
  std::int64_t size = 0;
  std::string copy;
};

Reported undeleteReported(const std::string& image, const CopySource& source, const std::string& tag) {
  const std::string target = test::scratchDir() + "/copy-out-" + tag;
  const std::string report = target + ".json";
  test::commandOutput(std::string(NUVREL_CLI) + " undelete " + quoted(image) +
                      (source.byContent ? " --by-content" : "") + " --name " + quoted(source.name) + " --to " +
                      quoted(target) + " --report " + quoted(report) + " >/dev/null 2>&1; true");
  std::ifstream in(report);
  const auto records = nlohmann::json::parse(in, nullptr, false);
  if (!records.is_array() || records.size() != 1 || !records[0]["target"].is_string()) {
    ADD_FAILURE() << tag << ": no single copy in the report";
    return {};
  }
  return {records[0]["missing"], records[0]["size"].get<std::int64_t>(),
          bytesOf(records[0]["target"].get<std::string>())};
}

// The report names exactly the lost ranges of the file, and the copy holds
// the file's own bytes everywhere else (zeros in them).
void expectLostExactly(const Reported& reported, const std::string& original,
                       const std::vector<FailingDisk::Range>& lost) {
  nlohmann::json ranges = nlohmann::json::array();
  std::string expected = original.substr(0, static_cast<std::size_t>(reported.size));
  expected.resize(static_cast<std::size_t>(reported.size), '\0');
  for (const auto& [from, length] : lost) {
    ranges.push_back({{"offset", from}, {"length", length}});
    const auto end = std::min(expected.size(), static_cast<std::size_t>(from + length));
    if (static_cast<std::size_t>(from) < end) std::fill(expected.begin() + from, expected.begin() + end, '\0');
  }
  EXPECT_EQ(reported.missing, ranges);
  EXPECT_TRUE(reported.copy == expected) << "the copy differs outside the lost ranges";
}

// What imaging a disk whose sectors there could not be read leaves: an
// image with zeros in their place, and its map beside it saying so.
std::string imagedWithBadArea(const std::string& image, std::int64_t from, std::int64_t length,
                              const std::string& name) {
  const std::string imaged = test::copyToScratch(image, name);
  const auto size = static_cast<std::int64_t>(fs::file_size(imaged));
  std::fstream bytes(imaged, std::ios::in | std::ios::out | std::ios::binary);
  bytes.seekp(from);
  bytes << std::string(static_cast<std::size_t>(length), '\0');
  RescueMap map(size);
  map.mark(0, size, RescueMap::Finished);
  map.mark(from, length, RescueMap::Bad);
  std::ofstream(imaged + ".map") << map.text(size);
  return imaged;
}

// Whatever file system lays the file out, or where only its content found
// it: an image cut 24 clusters into its data, a disk with 16 bad sectors
// inside it, and the image of that disk with its map, lose exactly those
// bytes of the copy and say so in the report (a copy made inside the kernel
// never takes an image's zeros for the bytes its map says were not read).
TEST(FailingMedia, EveryCopyReportsExactlyTheBytesItCouldNotRead) {
  constexpr std::int64_t kCut = 24 * 4096;
  const FailingDisk::Range bad{40960, 8192};
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.kind);
    const CopySource source = madeSource(c.kind, c.commands, c.byContent);
    const std::string whole = bytesOf(source.image);
    const std::size_t start = whole.find(source.bytes.substr(0, 4096));
    ASSERT_NE(start, std::string::npos);
    ASSERT_EQ(whole.compare(start, source.bytes.size(), source.bytes), 0) << "the file lies in one piece";
    ASSERT_GT(source.bytes.size(), static_cast<std::size_t>(kCut + 4096));

    const std::string cut = test::copyToScratch(source.image, std::string("copy-cut-") + c.kind + ".img");
    fs::resize_file(cut, start + kCut);
    const Reported fromCut = undeleteReported(cut, source, std::string("cut-") + c.kind);
    // Found by its content, the file is only as long as the source shows it.
    std::vector<FailingDisk::Range> pastTheCut;
    if (fromCut.size > kCut) pastTheCut.push_back({kCut, fromCut.size - kCut});
    expectLostExactly(fromCut, source.bytes, pastTheCut);

    const FailingDisk disk(source.image, {{static_cast<std::int64_t>(start) + bad.from, bad.length}});
    const Reported fromBad = undeleteReported(disk.path(), source, std::string("bad-") + c.kind);
    EXPECT_EQ(fromBad.size, static_cast<std::int64_t>(source.bytes.size()));
    expectLostExactly(fromBad, source.bytes, {bad});

    const std::string imaged = imagedWithBadArea(source.image, static_cast<std::int64_t>(start) + bad.from, bad.length,
                                                 std::string("copy-imaged-") + c.kind + ".img");
    const Reported fromImage = undeleteReported(imaged, source, std::string("imaged-") + c.kind);
    EXPECT_EQ(fromImage.size, static_cast<std::int64_t>(source.bytes.size()));
    expectLostExactly(fromImage, source.bytes, {bad});
  }
}

TEST(FailingMedia, ASlowBadAreaIsSkippedOnceItsTimeIsUp) {
  const std::string image = fat16Volume();
  // 64 bad sectors in the data area, 16 MiB in, each read into them taking 100 ms.
  const std::int64_t from = 16 << 20;
  const std::int64_t length = 64 * kSector;
  const FailingDisk disk(image, {{from, length}}, {{from, length, 100}});
  test::Session session({disk.path()});
  TBuffer reader(session.program.words, session.program.catalogue.Drives.at(0), 256);
  reader.SlowArea = std::chrono::milliseconds(350);
  std::vector<std::uint8_t> bytes(2 * length, 0xAA);
  // The window's halves: a good one before the area, and the area itself.
  ASSERT_EQ(reader.Read(static_cast<std::uint32_t>(bytes.size()), bytes.data(), from - length),
            static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(reader.UnreadableBytesIn(0, 2 * from), length);
  EXPECT_EQ(reader.UnreadableBytesIn(from, length), length);
  EXPECT_TRUE(std::all_of(bytes.begin() + length, bytes.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + length), bytesOf(image).substr(from - length, length));
  EXPECT_EQ(session.program.words.unreadableSectors('c'),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{from / kSector, (from + length) / kSector}}));
  // Halving down to single sectors would read into the area over a hundred times.
  const auto reads = disk.reads();
  const auto intoArea = std::count_if(reads.begin(), reads.end(), [&](const FailingDisk::Read& r) {
    return r.offset < from + length && from < r.offset + r.length;
  });
  EXPECT_LE(intoArea, 12);
}

TEST(FailingMedia, AnUnpluggedDiskIsNoRunOfBadSectors) {
  const std::string image = fat16Volume();
  const FailingDisk disk(image, {});
  test::Session session({disk.path()});
  TBuffer reader(session.program.words, session.program.catalogue.Drives.at(0), 64);
  disk.unplug();
  std::vector<std::uint8_t> bytes(64 * kSector);
  for (const std::int64_t offset : {std::int64_t{1} << 20, std::int64_t{2} << 20})
    EXPECT_EQ(reader.Read(static_cast<std::uint32_t>(bytes.size()), bytes.data(), offset), 0) << offset;
  EXPECT_EQ(reader.UnreadableBytesIn(0, std::int64_t{32} << 20), 0);
  const auto& lines = session.services.lines;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& line) { return line.text.find("stopped answering") != std::string::npos; }),
            1);
}

}  // namespace
}  // namespace nuvrel
