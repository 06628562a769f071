/*
 * Builds a small NTFS volume from a scripted list of file operations, scans it and holds the
 * catalogue, the recovered bytes and a wipe against what the script wrote. The plan carries both
 * the script and the expected listing, so the two cannot drift apart. Volume and plan are made
 * once for the suite; each test opens its own session on the image, and the test that wipes works
 * on a copy so that the others still see the deleted records. The last test does the same for
 * named data streams, on a volume of its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "dispatch/dispatch.h"
#include "ntfs/ntfs_record.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"
#include "ui/main/main_logic.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

// Cluster size given to the volume spec. File sizes below are counted in it, and the wipe test
// turns a cluster number into a byte position with it, so both rely on the volume having this
// size.
constexpr std::size_t kCluster = 4096;

// A deleted file that must come back whole. `path` need not match `written`: a lost or very deep
// parent folder changes what the scan can name.
struct Expected {
  std::string path;  // as listed: "C:\Docs\"
  std::string name;
  std::string content;
  std::string written;  // where it was written: "Docs/name"
};

// The spec holds 24 MiB, or 6144 clusters. "fragmented.bin" is in neither list, because it is
// listed but its content is gone.
struct NtfsPlan {
  VolumeSpec spec{FsKind::Ntfs, 24 << 20, static_cast<std::int32_t>(kCluster), "", {}};
  std::vector<Expected> intact;
  std::vector<std::string> live;  // names that must not be listed
};

// Compressible but not trivial: text lines with a counter.
std::string textContent(std::size_t size, int seed) {
  // Whole lines are added until the size is reached or passed, then the last one is cut, so the
  // result has exactly `size` bytes and is the same for the same seed.
  std::string out;
  for (int i = 0; out.size() < size; ++i)
    out += "line " + std::to_string(i * seed) + " of a compressible text file, seed " + std::to_string(seed) + "\n";
  out.resize(size);
  return out;
}

// The order of the steps is part of the test: which records and clusters are free at the end
// depends on what was made and removed before.
NtfsPlan makePlan() {
  NtfsPlan p;
  VolumeSpec& s = p.spec;
  // Writes a file and notes how it must be listed. "Docs/Old" becomes "C:\Docs\Old\", and an empty
  // folder gives "C:\". `listedPath` replaces that where the scan cannot rebuild the path. The
  // content is moved away only after the spec has been given it.
  const auto keep = [&](const std::string& folder, const std::string& name, std::string content,
                        const std::string& listedPath = "") {
    const std::string written = folder.empty() ? name : folder + "/" + name;
    s.file(written, content);
    std::string path = "C:\\";
    for (char c : folder) path += c == '/' ? '\\' : c;
    if (!folder.empty()) path += "\\";
    p.intact.push_back({listedPath.empty() ? path : listedPath, name, std::move(content), written});
  };
  // The folder made first has the lowest record number of those freed later,
  // so the first record written after the deletions takes it.
  s.mkdir("Reused parent").mkdir("Docs/Old").mkdir("Kept folder/Inner").compressDir("Packed");
  // Gives "L1/L2/…/L25", five levels more than a listed path names.
  std::string deep;
  for (int i = 1; i <= 25; ++i) deep += (i > 1 ? "/" : "") + std::string("L") + std::to_string(i);
  s.mkdir(deep);
  // "fragmented.bin" fills the hole "hole.bin" leaves and goes on after
  // "stays.bin"; once deleted, its clusters are the lowest free ones and the
  // file written after the deletions takes them.
  s.file("hole.bin", patternContent(9, 3 * kCluster));
  // Must be written before "hole.bin" is removed, or nothing would separate the hole from the free
  // space behind it.
  s.file("stays.bin", patternContent(10, 2 * kCluster));
  p.live.push_back("stays.bin");
  s.remove("hole.bin");
  // 7 * 4096 + 100 = 28772 bytes need 8 clusters: three in the hole and five after "stays.bin".
  // "newer.bin" is 8 clusters long too, so it can cover every one of them.
  s.file("fragmented.bin", patternContent(11, 7 * kCluster + 100));
  keep("", "eight clusters.bin", patternContent(14, 8 * kCluster));

  keep("Docs", "small resident.txt", patternContent(1, 300));
  keep("Docs/Old", "three clusters.bin", patternContent(2, 10000));
  keep("", "Ünïcödé naïve 日本.txt", patternContent(3, 5000));
  keep("Kept folder", "in deleted folder.txt", patternContent(4, 9000));
  keep("Kept folder/Inner", "deeper.txt", patternContent(5, 700));
  // The number in the folder's name is its record number, not known here. "Deleted #" is a marker
  // that the scan test looks for and replaces with the path it finds.
  keep("Reused parent", "orphan.bin", patternContent(6, 6000), "C:\\Deleted #\\");
  keep("Packed", "compressed text.txt", textContent(200000, 7));
  keep("Packed", "compressed small.txt", textContent(20000, 9));
  std::string cut = "C:\\";  // only the 20 innermost folders are named
  // The five outermost names, L1 to L5, drop out, so the listed path starts with "C:\L6\".
  for (int i = 6; i <= 25; ++i) cut += "L" + std::to_string(i) + "\\";
  keep(deep, "deep file.txt", patternContent(8, 1500), cut);
  // A hole in the middle of a file that is not compressed.
  const std::string head = patternContent(12, 3 * kCluster), tail = patternContent(13, 5000);
  // The listed size counts the hole: 12288 + 163840 + 5000 = 181128 bytes. Recovery has to supply
  // the 40 missing clusters as zeros for the digest to match.
  s.sparseFile("sparse.bin", head, 40 * kCluster, tail);
  p.intact.push_back({"C:\\", "sparse.bin", head + std::string(40 * kCluster, '\0') + tail, "sparse.bin"});
  s.file("Docs/live.txt", "alive");
  p.live.push_back("live.txt");

  // Files under the two named folders are left out here because deltree removes them with their
  // folders. The other folders stay, and the scan test expects them not to be marked deleted.
  for (const Expected& e : p.intact)
    if (e.written.rfind("Kept folder", 0) != 0 && e.written.rfind("Reused parent", 0) != 0) s.remove(e.written);
  s.remove("fragmented.bin").deltree("Kept folder").deltree("Reused parent");
  // After a remount ntfs-3g gives a new file the lowest free record ("Reused
  // parent"'s) and the lowest free clusters (fragmented.bin's).
  s.remount().file("newer.bin", patternContent(15, 8 * kCluster));
  p.live.push_back("newer.bin");
  return p;
}

// Shares one plan and one image path among the tests. Code that writes to the volume must do so on
// a copy.
class NtfsEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The plan has to come first, as the image is built from its spec.
    plan = new NtfsPlan(makePlan());
    image = new std::string(test::volumeImage("ntfs-engine.img", plan->spec));
  }
  static NtfsPlan* plan;
  static std::string* image;
};
NtfsPlan* NtfsEngine::plan = nullptr;
std::string* NtfsEngine::image = nullptr;

// The current time in days, on the scale of the catalogue's dates, where 25569 is 1970-01-01. Half
// a day after that, 43200 seconds, gives 25569.5.
double nowDateTime() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<double>(seconds) / 86400.0 + 25569;
}

TEST_F(NtfsEngine, ScanListsDeletedFileRecordsWithNamesPathsTimesAndStatus) {
  test::Session session({*image});
  ASSERT_TRUE(session.scan());
  const Catalogue& catalogue = session.program.catalogue;
  std::string reusedParent;
  for (const Expected& e : plan->intact) {
    const TFoundFile* file = nullptr;
    // The marker path cannot be looked up, so this file is found by name alone. Its real path is
    // kept for the check of the folder entries below.
    if (e.path == "C:\\Deleted #\\") {
      for (const TFoundFile& f : catalogue.FoundFiles)
        if (f.Name == e.name) file = &f;
      ASSERT_NE(file, nullptr);
      reusedParent = file->Path;
      EXPECT_EQ(reusedParent.rfind("C:\\Deleted ", 0), 0u) << reusedParent;
    } else {
      file = session.find(e.path, e.name);
    }
    ASSERT_NE(file, nullptr) << e.path << e.name;
    EXPECT_EQ(file->Size, static_cast<std::int64_t>(e.content.size())) << e.name;
    // 100 is expected where no cluster was taken by a later file; "fragmented.bin" below is the
    // opposite case with 0.
    EXPECT_EQ(file->Status, 100) << e.name;
    // The unit is days, so the tolerance is 24 hours either way.
    EXPECT_NEAR(file->Created, nowDateTime(), 1.0) << e.name;
    EXPECT_NEAR(file->Modified, nowDateTime(), 1.0) << e.name;
    EXPECT_EQ(file->FileSystem, FileSystemKind::Ntfs);
    EXPECT_GT(file->EntryCluster, 0);
  }
  // Its record survives because "newer.bin" took the record of "Reused parent", so it is still
  // listed though its clusters hold other data. It is the one entry beyond the intact files in the
  // count below.
  const TFoundFile* overwritten = session.find("C:\\", "fragmented.bin");
  ASSERT_NE(overwritten, nullptr);
  EXPECT_EQ(overwritten->Status, 0);
  for (const std::string& name : plan->live)
    for (const TFoundFile& f : catalogue.FoundFiles) EXPECT_NE(f.Name, name);
  // Directories are never listed; records 16 to 23 are reserved, not deleted.
  EXPECT_EQ(catalogue.FoundCount(), static_cast<std::int32_t>(plan->intact.size()) + 1);
  for (const TFoundFile& f : catalogue.FoundFiles) EXPECT_GT(f.RecordNo, 23);

  for (const TFolderEntry& folder : catalogue.Drives[0].Folders.entries()) {
    SCOPED_TRACE(folder.Name);
    if (folder.Name == "Kept folder" || folder.Name == "Inner") {
      EXPECT_EQ(folder.Deleted, 1);
    } else if (folder.Name.rfind("Deleted ", 0) == 0) {
      EXPECT_EQ("C:\\" + folder.Name + "\\", reusedParent);
      // Record 5 is the root directory on NTFS: a folder whose own record was reused has no known
      // parent and is placed under the root.
      EXPECT_EQ(folder.ParentId, 5);
      EXPECT_EQ(folder.Deleted, 1);
    } else {
      // Folders that were not removed, such as "Docs" and "Packed", though files in them were.
      EXPECT_EQ(folder.Deleted, 0);
    }
  }
}

TEST_F(NtfsEngine, UndeleteGivesTheOriginalBytes) {
  test::Session session({*image});
  ASSERT_TRUE(session.scan());
  const std::string target = test::scratchDir() + "/ntfs-undelete";
  fs::create_directories(target);
  for (const Expected& e : plan->intact) {
    // Names are unique within the plan, so the name alone is enough and the marker path needs no
    // special case.
    const TFoundFile* file = nullptr;
    for (const TFoundFile& f : session.program.catalogue.FoundFiles)
      if (f.Name == e.name) file = &f;
    ASSERT_NE(file, nullptr) << e.name;
    // UndeleteTargetPath below must get the same flag and target, or it would name another file
    // than the one written.
    ASSERT_TRUE(UndeleteFoundFile(session.program, *file, true, target)) << e.name;
    EXPECT_EQ(test::digestOf("sha256sum", UndeleteTargetPath(*file, true, target).string()),
              test::digestOfBytes("sha256sum", e.content))
        << e.name;
    EXPECT_EQ(session.services.lines.back().text,
              " Undeleted successfully: " + UndeleteTargetPath(*file, true, target).string());
    // The copy keeps the found file's modification time.
    struct stat st {};
    ASSERT_EQ(::stat(UndeleteTargetPath(*file, true, target).c_str(), &st), 0);
    // Turns days back into seconds: 25569.5 gives 43200. Rounding is needed because a fraction of
    // a day in a double can land just below the whole second.
    EXPECT_EQ(st.st_mtime, std::llround((file->Modified - 25569) * 86400)) << e.name;
  }
}

TEST_F(NtfsEngine, WipeZeroesExactlyTheRecord) {
  const std::string copy = test::copyToScratch(*image, "ntfs-wipe.img");
  test::Session session({copy});
  ASSERT_TRUE(session.scan());
  // Taken by value, since its position on the volume is still needed after the wipe.
  const TFoundFile victim = *session.find("C:\\Docs\\", "small resident.txt");
  ASSERT_TRUE(WipeFoundFile(session.program, victim));
  EXPECT_EQ(session.services.lines.back().text, " Wiped successfully: small resident.txt .");

  const std::string before = test::commandOutput("cat '" + *image + "'");
  const std::string after = test::commandOutput("cat '" + copy + "'");
  ASSERT_EQ(before.size(), after.size());
  // Cluster 4 with offset 2048, for example, gives 4 * 4096 + 2048 = 18432.
  const std::size_t start = static_cast<std::size_t>(victim.EntryCluster) * kCluster + victim.EntryOffset;
  for (std::size_t i = 0; i < before.size(); ++i) {
    // A record is 1024 bytes long here. Each byte in that range must be zero and each one outside
    // it unchanged; the first that differs ends the test.
    if (i >= start && i < start + 1024) {
      ASSERT_EQ(after[i], '\0') << i;
    } else if (before[i] != after[i]) {
      FAIL() << "byte " << i << " changed outside the record";
    }
  }
  // A new scan reads the volume afresh, and the zeroed record must no longer give an entry. The
  // first session's count still includes the file, as WipeFoundFile by itself leaves the
  // catalogue's list alone; hence the - 1.
  test::Session again({copy});
  ASSERT_TRUE(again.scan());
  EXPECT_EQ(again.find("C:\\Docs\\", "small resident.txt"), nullptr);
  EXPECT_EQ(again.program.catalogue.FoundCount(), session.program.catalogue.FoundCount() - 1);
}

}  // namespace
}  // namespace nuvrel

namespace nuvrel {
namespace {

// Named data streams written through ntfs-3g ("name:stream"), then deleted
// with their file: listed only when asked for, recovered byte for byte, and
// never wiped on their own (that would wipe the file's record with them).
TEST(NtfsStreams, ListedOnRequestRecoveredAndNotWipedAlone) {
  fixture::VolumeSpec spec{fixture::FsKind::Ntfs, 24 << 20, 4096, "", {}};
  spec.file("report.txt", fixture::patternContent(31, 6000))
      .file("report.txt:notes", fixture::patternContent(32, 20000))
      .file("report.txt:tiny", "a small resident stream")
      .remove("report.txt");
  // The wipe at the end writes to the image, so it gets a copy.
  const std::string image = test::copyToScratch(test::volumeImage("streams.img", spec), "streams-copy.img");

  // With the options left as they are, the file is listed and its stream is not.
  test::Session plain({image});
  ASSERT_TRUE(plain.scan());
  EXPECT_NE(plain.find("C:\\", "report.txt"), nullptr);
  EXPECT_EQ(plain.find("C:\\", "report.txt:notes"), nullptr);

  test::Session session({image});
  // Has to be set before the scan, which is what builds the list.
  session.program.options.IncludeStreams = true;
  ASSERT_TRUE(session.scan());
  const std::string target = test::scratchDir() + "/streams-out";
  std::filesystem::create_directories(target);
  const std::pair<const char*, std::string> expected[] = {{"report.txt", fixture::patternContent(31, 6000)},
                                                          {"report.txt:notes", fixture::patternContent(32, 20000)},
                                                          {"report.txt:tiny", "a small resident stream"}};
  for (const auto& [name, content] : expected) {
    const TFoundFile* file = session.find("C:\\", name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(file->Size, static_cast<std::int64_t>(content.size()));
    ASSERT_TRUE(UndeleteFoundFile(session.program, *file, false, target));
    EXPECT_EQ(test::digestOf("md5sum", UndeleteTargetPath(*file, false, target).string()),
              test::digestOfBytes("md5sum", content))
        << name;
  }
  // ":" is no character of a FAT or exFAT target: the stream's copy is "report.txt_notes".
  EXPECT_TRUE(std::filesystem::exists(target + "/report.txt_notes"));

  // A refused wipe must also leave the image as it was, which comparing digests of the whole image
  // shows.
  const std::string before = test::digestOf("sha256sum", image);
  EXPECT_FALSE(WipeFoundFile(session.program, *session.find("C:\\", "report.txt:notes")));
  EXPECT_EQ(test::digestOf("sha256sum", image), before);

  // The file's own wipe takes its streams off the list with it.
  MainLogic logic(session.program);
  // ViewIndex holds, for each visible row, an index into FoundFiles. ClickRow takes the row, not
  // that index.
  logic.set_folder_filter(0, 0, 0);
  for (std::int32_t row = 0; row < static_cast<std::int32_t>(session.program.catalogue.ViewIndex.size()); ++row)
    if (session.program.catalogue.FoundFiles[session.program.catalogue.ViewIndex[row]].Name == "report.txt")
      logic.ClickRow(row, 0, false);
  logic.WipeClick([] { return true; });
  // Only the row of "report.txt" was clicked, yet its two streams must go as well, which leaves
  // the view empty.
  EXPECT_EQ(session.find("C:\\", "report.txt:notes"), nullptr);
  EXPECT_EQ(session.find("C:\\", "report.txt:tiny"), nullptr);
  EXPECT_EQ(session.program.catalogue.ViewIndex.size(), 0u);
}

}  // namespace
}  // namespace nuvrel
