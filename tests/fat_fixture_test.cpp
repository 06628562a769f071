#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dispatch/dispatch.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

// dftt #6: six files and two folders deleted on Windows XP. Short names lose
// their first byte on deletion, so it is shown as "_"; the names are 8.3 only,
// in the lower case that Windows keeps in the entries' case flags.
TEST(FatFixtures, Dftt6DeletedFilesAndFoldersAreFoundAndRecovered) {
  test::Session session({test::fixtureImage("dftt-6-fat-undel.dd")});
  ASSERT_TRUE(session.scan());
  struct Expected {
    const char* path;
    const char* name;
    std::int64_t size;
    const char* md5;
  };
  // The three fragmented files lie between other deleted files, whose clusters
  // are free too: taking the first cluster and then the next free ones copies
  // them as if they were contiguous, which gives the published "consecutive" MD5s.
  const Expected expected[] = {
      {"C:\\", "_ing.dat", 780, "59b20779f69ff9f0ac5fcd2c38835a79"},
      {"C:\\", "_ult1.dat", 3801, "ffd27bd782bdce67750b6b9ee069d2ef"},
      {"C:\\_ir1\\", "mult2.dat", 1715, "59cf0e9cd107bc1e75afb7374f6e05bb"},
      {"C:\\", "_rag1.dat", 1584, "c4f3b9a0f17d464f4fc61b94ecf6cc21"},
      {"C:\\", "_rag2.dat", 3873, "965370acfa85aa7e26ab04bbd45cdcae"},
      {"C:\\_ir1\\dir2\\", "frag3.dat", 2027, "a7a14ac62f79fdea4056ed5e8bcf97ef"},
  };
  EXPECT_EQ(session.program.catalogue.FoundCount(), 6);
  const std::string target = test::scratchDir() + "/dftt6";
  std::filesystem::create_directories(target);
  for (const Expected& e : expected) {
    const TFoundFile* file = session.find(e.path, e.name);
    ASSERT_NE(file, nullptr) << e.path << e.name;
    EXPECT_EQ(file->Size, e.size);
    EXPECT_EQ(file->Status, 100) << e.name;
    EXPECT_GT(file->Modified, 38000);  // 2004
    EXPECT_GT(file->Created, 38000);
    ASSERT_TRUE(UndeleteFoundFile(session.program, *file, true, target));
    const auto written = UndeleteTargetPath(*file, true, target);
    EXPECT_EQ(test::digestOf("md5sum", written.string()), e.md5) << e.name;
  }
  // The folder list holds exactly the folders on found files' paths.
  std::vector<std::string> folders;
  for (const TFolderEntry& f : session.program.catalogue.Drives[0].Folders.entries()) folders.push_back(f.Name);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"_ir1", "dir2"}));
}

// Deleted folders whose hundreds of entries are all empty files (fls lists
// them, each of size 0): the scan reads the whole volume without an error
// and finds exactly the deleted files with content that fls finds, which is
// none; a folder chain that loops back ends.
TEST(FatFixtures, DeletedFolderAndLoopImagesEnd) {
  for (const char* name : {"dfir-fat32-deleted-dir.raw", "dfir-fat16-deleted-dir-2.raw", "dfir-fat32-dir-loop.raw"}) {
    SCOPED_TRACE(name);
    const std::string image = test::fixtureImage(name);
    test::Session session({image});
    session.expectScanAsFls(image);
  }
}

}  // namespace
}  // namespace nuvrel
