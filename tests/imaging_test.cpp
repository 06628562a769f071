// Imaging a failing disk with nuvrel-cli image: a FUSE disk that fails or
// delays reads in chosen ranges, GNU ddrescue's ddrescuelog to read the map,
// and a run killed with SIGKILL that goes on from its map.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/runs.h"
#include "support/failing_disk.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using test::FailingDisk;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 16 MiB FAT volume with a deleted 6 MiB file on it: something to image and recover.
std::string sourceImage() {
  static const std::string image = [] {
    const std::string path = test::scratchDir() + "/imaging-source.img";
    const std::string file = test::scratchDir() + "/imaging-content.bin";
    std::ofstream(file, std::ios::binary) << fixture::patternContent(5, 6 * kMiB);
    test::commandOutput("truncate -s 16M " + quoted(path) + " && mkfs.fat -F 16 " + quoted(path) +
                        " >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " + quoted(path) + " " + quoted(file) +
                        " ::/CONTENT.BIN && MTOOLS_SKIP_CHECK=1 mdel -i " + quoted(path) + " ::/CONTENT.BIN");
    return path;
  }();
  return image;
}

// Runs nuvrel-cli image on the disk; its exit status.
int image(const FailingDisk& disk, const std::string& target, const std::string& map) {
  return WEXITSTATUS(std::system((std::string(NUVREL_CLI) + " image " + quoted(disk.path()) + " --drive c --to " +
                                  quoted(target) + " --map " + quoted(map) + " >/dev/null 2>&1")
                                     .c_str()));
}

// Waits until the run has written its map once.
void waitForMap(const std::string& map) {
  for (int i = 0; i < 1000 && !fs::exists(map); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The blocks a map marks finished (+).
std::vector<FailingDisk::Range> finishedBlocks(const std::string& map) {
  std::vector<FailingDisk::Range> blocks;
  std::istringstream lines(bytesOf(map));
  int dataLines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#' || dataLines++ == 0) continue;
    long long pos = 0;
    long long size = 0;
    char status = 0;
    if (std::sscanf(line.c_str(), "%lli %lli %c", &pos, &size, &status) == 3 && status == '+')
      blocks.push_back({pos, size});
  }
  return blocks;
}

// The sector numbers of the bad ranges, one a line, as ddrescuelog lists them.
std::string badSectors(const std::vector<FailingDisk::Range>& bad) {
  std::string lines;
  for (const FailingDisk::Range& r : bad)
    for (std::int64_t s = r.from / 512; s < (r.from + r.length + 511) / 512; ++s) lines += std::to_string(s) + "\n";
  return lines;
}

// The image equals the source except in the bad ranges, which hold zeros.
void expectImageOfSource(const std::string& target, const std::vector<FailingDisk::Range>& bad) {
  std::string expected = bytesOf(sourceImage());
  for (const FailingDisk::Range& r : bad) std::fill_n(expected.begin() + r.from, r.length, '\0');
  EXPECT_TRUE(bytesOf(target) == expected) << target << " differs from the source outside the bad ranges";
}

TEST(Imaging, CopiesAllButTheBadSectorsAndWritesAMapThatDdrescueReads) {
  const std::vector<FailingDisk::Range> bad{{3 * kMiB + 4096, 4096}, {9 * kMiB, 512}};
  const FailingDisk disk(sourceImage(), bad, {{12 * kMiB, kMiB, 20}});
  const std::string target = test::scratchDir() + "/imaging-1.img";
  const std::string map = target + ".map";
  EXPECT_EQ(image(disk, target, map), 3);
  expectImageOfSource(target, bad);
  // ddrescuelog reads the map (-t) and lists its bad sectors (-l-): exactly the failing ones.
  EXPECT_EQ(std::system(("ddrescuelog -t " + quoted(map) + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(test::commandOutput("ddrescuelog -b 512 -l- " + quoted(map)), badSectors(bad));
}

TEST(Imaging, ARunKilledMidwayGoesOnFromItsMap) {
  const std::vector<FailingDisk::Range> bad{{15 * kMiB + 4096, 1024}};
  // Slow reads past the first MiB (the drive list reads that one): the run is still copying when it is killed.
  const FailingDisk disk(sourceImage(), bad, {{kMiB, 14 * kMiB, 30}});
  const std::string target = test::scratchDir() + "/imaging-2.img";
  const std::string map = target + ".map";
  const pid_t run = ::fork();
  if (run == 0) {
    ::execl(NUVREL_CLI, NUVREL_CLI, "image", disk.path().c_str(), "--drive", "c", "--to", target.c_str(), "--map",
            map.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  waitForMap(map);
  ::kill(run, SIGKILL);
  ::waitpid(run, nullptr, 0);
  ASSERT_TRUE(fs::exists(map)) << "the map is written while the run goes";
  const std::vector<FailingDisk::Range> finished = finishedBlocks(map);
  ASSERT_FALSE(finished.empty());
  const auto readsBefore = disk.reads().size();
  EXPECT_EQ(image(disk, target, map), 3);
  expectImageOfSource(target, bad);
  // The second run reads nothing the first had finished (past the first MiB, which the drive list reads).
  const auto reads = disk.reads();
  for (auto r = reads.begin() + static_cast<std::ptrdiff_t>(readsBefore); r != reads.end(); ++r)
    for (const FailingDisk::Range& done : finished)
      EXPECT_FALSE(r->offset >= kMiB && r->offset >= done.from && r->offset < done.from + done.length)
          << "read again at " << r->offset;
}

TEST(Imaging, AnUnpluggedDiskEndsTheRunWithItsLineAndKeepsTheMap) {
  const FailingDisk disk(sourceImage(), {}, {{kMiB, 14 * kMiB, 30}});
  const std::string target = test::scratchDir() + "/imaging-3.img";
  const std::string map = target + ".map";
  std::thread unplug([&] {
    waitForMap(map);
    disk.unplug();
  });
  const std::string out =
      test::commandOutput(std::string(NUVREL_CLI) + " image " + quoted(disk.path()) + " --drive c --to " +
                          quoted(target) + " --map " + quoted(map) + " 2>&1; echo exit=$?");
  unplug.join();
  EXPECT_NE(out.find("the drive stopped answering"), std::string::npos) << out;
  EXPECT_NE(out.find("exit=2"), std::string::npos) << out;
  ASSERT_TRUE(fs::exists(map));
  EXPECT_EQ(test::commandOutput("ddrescuelog -b 512 -l- " + quoted(map)), "") << "no sector is taken for bad";
  disk.plugBackIn();
  EXPECT_EQ(image(disk, target, map), 0);
  expectImageOfSource(target, {});
}

// Where the disk gave nothing, its image holds zeros. With the map beside
// it, the image's reader knows those areas for unreadable: the file on them
// is rated lower and its copy says what is missing, instead of coming back
// whole with zeros in it.
TEST(Imaging, AnImageWithItsMapTakesTheUnreadAreasForUnreadable) {
  const FailingDisk::Range bad{3 * kMiB + 4096, 4096};
  const FailingDisk disk(sourceImage(), {bad});
  const std::string target = test::scratchDir() + "/imaging-5.img";
  const std::string map = target + ".map";
  ASSERT_EQ(image(disk, target, map), 3);
  struct Recovered {
    int status = -1;
    RunOutcome run;
  };
  const auto recover = [&target](const std::string& folder) {
    test::Session session({target});
    session.program.catalogue.Drives.at(0).Selected = 1;
    Runs runs(session.program);
    Recovered recovered;
    if (!runs.Scan().anyRead() || session.program.catalogue.FoundFiles.size() != 1) return recovered;
    TFoundFile& file = session.program.catalogue.FoundFiles[0];
    recovered.status = file.Status;
    file.Checked = 1;
    recovered.run = runs.Undelete(test::scratchDir() + "/" + folder, [] { return false; });
    return recovered;
  };
  const Recovered withMap = recover("imaging-5-with-map");
  fs::rename(map, map + ".away");
  const Recovered without = recover("imaging-5-without-map");

  EXPECT_EQ(without.status, 100);
  ASSERT_EQ(without.run.copies.size(), 1u);
  EXPECT_TRUE(without.run.copies[0].complete) << "without its map an image's zeros are all it knows";
  EXPECT_GT(withMap.status, 0);
  EXPECT_LT(withMap.status, 100);
  ASSERT_EQ(withMap.run.copies.size(), 1u);
  const RunOutcome::Copy& copy = withMap.run.copies[0];
  EXPECT_FALSE(copy.complete);
  EXPECT_EQ(withMap.run.unreadableSectors, bad.length / 512);
  ASSERT_EQ(copy.missing.size(), 1u);
  EXPECT_EQ(copy.missing[0].second - copy.missing[0].first, bad.length);
  // Every other byte is the file's own.
  std::string expected = fixture::patternContent(5, 6 * kMiB);
  std::fill_n(expected.begin() + copy.missing[0].first, bad.length, '\0');
  EXPECT_TRUE(bytesOf(copy.target) == expected);
}

TEST(Imaging, NeverWritesOverItsOwnSource) {
  const std::string source = test::copyToScratch(sourceImage(), "imaging-own-source.img");
  const std::string before = bytesOf(source);
  const std::string other = test::scratchDir() + "/imaging-4";
  for (const auto& [to, map] : std::vector<std::pair<std::string, std::string>>{
           {source, other + ".map"}, {other + ".img", source}, {other + ".img", other + ".img"}}) {
    const int status =
        WEXITSTATUS(std::system((std::string(NUVREL_CLI) + " image " + quoted(source) + " --drive c --force --to " +
                                 quoted(to) + " --map " + quoted(map) + " >/dev/null 2>&1")
                                    .c_str()));
    EXPECT_EQ(status, 2) << to << " " << map;
    EXPECT_TRUE(bytesOf(source) == before) << to << " " << map;
  }
}

}  // namespace
}  // namespace nuvrel
