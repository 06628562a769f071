#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "base/day_count.h"
#include "base/le_view.h"
#include "dispatch/dispatch.h"
#include "dispatch/dumps.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

// "C:\DCIM\100CAMER\" and "IMG_0007.JPG" → "DCIM/100CAMER/IMG_0007.JPG", as fls names it.
std::string flsPath(const TFoundFile& file) {
  std::string path = file.Path.substr(3) + file.Name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

struct Card {
  std::string image;
  std::map<std::string, std::string> sha256;  // deleted files with content, by path
};

// A camera card made by mkfs.exfat and written through exfat-fuse once per
// process (see support/make_exfat_card.py): 300 pictures with every seventh
// deleted, a deleted folder tree of 80, a long name beyond Latin-1, files of
// 0, 1, 4096, 4097 bytes and 5 MB deleted.
const Card& card() {
  static const Card made = [] {
    Card c{test::scratchDir() + "/card.img", {}};
    std::istringstream lines(
        test::commandOutput("python3 '" NUVREL_TESTS_DIR "/support/make_exfat_card.py' '" + c.image + "'"));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t tab = line.find('\t');
      c.sha256[line.substr(tab + 1)] = line.substr(0, tab);
    }
    return c;
  }();
  return made;
}

TEST(ExFatCard, DriveListShowsItsSizeFreeSpaceAndClusterSize) {
  test::Session session({card().image});
  ASSERT_EQ(session.program.catalogue.Drives.size(), 1u);
  const DriveInfo& drive = session.program.catalogue.Drives[0];
  EXPECT_EQ(drive.FileSystem, FileSystemKind::ExFat);
  EXPECT_EQ(drive.ClusterSize, 4096);
  // mkfs.exfat's own count of the heap, and the free clusters fsck counts.
  const std::string dump = test::commandOutput("dump.exfat '" + card().image + "'");
  const auto field = [&](const std::string& name) {
    const std::size_t at = dump.find(name);
    return std::stoll(dump.substr(dump.find(':', at) + 1));
  };
  EXPECT_EQ(drive.TotalBytes, field("Cluster Count") * 4096);
  EXPECT_EQ(drive.FreeBytes, field("Free Clusters") * 4096);
}

// exFAT keeps zeros where FAT and NTFS keep their sectors per cluster: the
// reader takes the cluster size from exFAT's own fields and opens.
TEST(ExFatCard, FirstSectorDumpIsTheBootSector) {
  test::Session session({card().image});
  const std::array<std::uint8_t, 512> sector = DumpFirstSector(session.program, session.program.catalogue.Drives[0]);
  std::ifstream in(card().image, std::ios::binary);
  std::array<char, 512> onDisk{};
  in.read(onDisk.data(), onDisk.size());
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), onDisk.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  EXPECT_EQ(std::string(sector.begin() + 3, sector.begin() + 11), "EXFAT   ");
  for (const auto& line : session.services.lines) EXPECT_NE(line.kind, MsgKind::Error) << line.text;
}

TEST(ExFatCard, FindsWhatFlsListsAndRecoversItByteExactWithItsPath) {
  test::Session session({card().image});
  ASSERT_TRUE(session.scan());
  for (const auto& line : session.services.lines) EXPECT_NE(line.kind, MsgKind::Error) << line.text;
  std::vector<std::string> found;
  for (const TFoundFile& f : session.program.catalogue.FoundFiles) found.push_back(flsPath(f));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, test::deletedFilesByFls(card().image));
  std::vector<std::string> truth;
  for (const auto& [path, digest] : card().sha256) truth.push_back(path);
  EXPECT_EQ(found, truth);

  const std::string tsk = test::scratchDir() + "/card-tsk";
  test::commandOutput("tsk_recover '" + card().image + "' '" + tsk + "'");
  const std::string target = test::scratchDir() + "/card-undeleted";
  std::filesystem::create_directories(target);
  for (const TFoundFile& file : session.program.catalogue.FoundFiles) {
    const std::string path = flsPath(file);
    SCOPED_TRACE(path);
    EXPECT_EQ(file.Status, kStatusIntact);
    ASSERT_TRUE(UndeleteFoundFile(session.program, file, true, target));
    const std::string written = UndeleteTargetPath(file, true, target).string();
    EXPECT_EQ(test::digestOf("sha256sum", written), card().sha256.at(path));
    EXPECT_EQ(test::digestOf("sha256sum", written), test::digestOf("sha256sum", tsk + "/" + path));
    // Written today, and given back with its modification time.
    struct stat st {};
    ASSERT_EQ(::stat(written.c_str(), &st), 0);
    EXPECT_NEAR(static_cast<double>(st.st_mtime), (file.Modified - kUnixEpochDays) * kSecondsPerDay, 2.0);
    EXPECT_NEAR(static_cast<double>(st.st_mtime), static_cast<double>(::time(nullptr)), 3600.0);
  }
  const char* longName =
      "DCIM/100CAMER/Ünïcødé 夏の写真 фотография Ελλάδα "
      "長い名前長い名前長い名前長い名前長い名前長い名前長い名前長い名前.jpg";
  EXPECT_NE(std::find(found.begin(), found.end(), longName), found.end());
}

// The wipe clears the names and the stream's cluster and sizes but keeps
// every type byte: a 00h would end the folder there and hide the live files
// after it, which fls and fsck.exfat still read.
TEST(ExFatCard, WipeClearsOnlyTheEntriesAndHidesNothingAfterThem) {
  const std::string image = test::copyToScratch(card().image, "card-wiped.img");
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const TFoundFile* found = session.find("C:\\DCIM\\100CAMER\\", "IMG_0007.JPG");
  ASSERT_NE(found, nullptr);
  const TFoundFile wiped = *found;
  const std::int64_t before = session.program.catalogue.FoundCount();
  ASSERT_TRUE(WipeFoundFile(session.program, wiped));
  // Its remains are gone: a second wipe finds another set there, and writes nothing.
  EXPECT_EQ(WipeFoundFile(session.program, wiped).failure().fault, Fault::EntriesChanged);

  std::ifstream in(image, std::ios::binary);
  std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  const std::int64_t heap = std::int64_t{*LeView(bytes).u32(88)} * 512;
  const auto at = static_cast<std::size_t>(heap + (wiped.EntryCluster - 2) * 4096 + wiped.EntryOffset);
  EXPECT_EQ(bytes[at], 0x05);
  EXPECT_EQ(bytes[at + 32], 0x40);
  EXPECT_EQ(bytes[at + 64], 0x41);
  EXPECT_EQ(*LeView(bytes).u64(at + 32 + 24), 0u);  // no size
  EXPECT_EQ(*LeView(bytes).u32(at + 32 + 20), 0u);  // no first cluster
  EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at + 66),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 96), [](std::uint8_t b) { return b == 0; }));

  test::Session again({image});
  ASSERT_TRUE(again.scan());
  EXPECT_EQ(again.find("C:\\DCIM\\100CAMER\\", "IMG_0007.JPG"), nullptr);
  EXPECT_NE(again.find("C:\\DCIM\\100CAMER\\", "IMG_0014.JPG"), nullptr);
  EXPECT_EQ(again.program.catalogue.FoundCount(), before - 1);
  const std::string live = test::commandOutput("fls -r -p '" + image + "'");
  EXPECT_NE(live.find("DCIM/100CAMER/IMG_0300.JPG"), std::string::npos);
  EXPECT_NE(live.find("MISC/notes.txt"), std::string::npos);
  test::commandOutput("fsck.exfat -n '" + image + "'");
}

}  // namespace
}  // namespace nuvrel
