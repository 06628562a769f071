/*
 * Plays one history of writes and deletions on FAT12, FAT16 and FAT32 volumes and checks scan,
 * undelete and wipe against it. makePlan records the operations and, beside them, which files must
 * be found deleted and which stay live. The fixture turns the plan into an image before each test,
 * and the tests compare the catalogue with the two lists, so a file added to the plan has to go
 * into the right one. The wipe test changes a scratch copy and compares it byte by byte with the
 * untouched image.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "dispatch/dispatch.h"
#include "fat/fat_layout.h"
#include "fat/fat_wipe.h"
#include "i18n/lang_text.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

struct Flavour {
  const char* name;
  FsKind fs;
  std::int64_t bytes;
  std::int32_t clusterBytes;
};

// The type of a FAT follows from its number of clusters: below 4085 it is FAT12, below 65525
// FAT16, above that FAT32. These volumes have at most 2048, 16384 and 131072 clusters, so a change
// of size or cluster size must stay within the range of its type.
const Flavour kFlavours[] = {
    {"fat12", FsKind::Fat12, 8 << 20, 4096},
    {"fat16", FsKind::Fat16, 32 << 20, 2048},
    {"fat32", FsKind::Fat32, 64 << 20, 512},
};

struct Written {
  std::string folder;  // "Docs/Old" or ""
  std::string name;
  std::string content;
  std::string foundName;  // an 8.3-only name loses its first byte on deletion
};

// The files of the test volume by what becomes of them.
struct Plan {
  VolumeSpec spec;
  std::vector<Written> intactDeleted;  // deleted, clusters never reused
  std::vector<Written> live;
};

// "Docs/Old" becomes "C:\Docs\Old\" and "" becomes "C:\". The closing backslash is needed, as
// found paths are compared in that form.
std::string windowsPath(const std::string& folder) {
  std::string path = "C:\\";
  for (char c : folder) path += c == '/' ? '\\' : c;
  return folder.empty() ? path : path + "\\";
}

// The order of the operations decides which clusters and directory entries a file gets. Moving a
// line can change the statuses and offsets that the tests expect.
Plan makePlan(const Flavour& f) {
  Plan plan;
  plan.spec = VolumeSpec{f.fs, f.bytes, f.clusterBytes, "", {}};
  VolumeSpec& s = plan.spec;
  const std::size_t c = static_cast<std::size_t>(f.clusterBytes);
  s.mkdir("Docs/Old/Deep").mkdir("Gone/Sub").mkdir("Frag").mkdir("Run");
  // Written before the other files, so that its clusters are the lowest ones free once it is
  // deleted.
  s.file("Docs/sacrifice.bin", patternContent(1, 2 * c));
  // Writes a file and notes what to expect of it in one step. SHORT.TXT fits an 8.3 name in
  // capitals and has no long-name entries to restore its first letter from; the other deleted
  // files have them and keep their names.
  const auto add = [&](std::vector<Written>& list, const std::string& folder, const std::string& name,
                       std::string content) {
    s.file(folder.empty() ? name : folder + "/" + name, content);
    list.push_back({folder, name, std::move(content), name == "SHORT.TXT" ? "_HORT.TXT" : name});
  };
  add(plan.intactDeleted, "Docs/Old", "report with spaces.txt", patternContent(2, 5000));
  add(plan.intactDeleted, "Docs", "Ünïcödé naïve.txt", patternContent(3, 1234));
  add(plan.intactDeleted, "Docs", "SHORT.TXT", "x");
  s.file("empty.txt", "");
  // Sizes around the cluster limit: exactly one cluster, then one byte more, which needs a second
  // cluster for that byte.
  add(plan.intactDeleted, "Docs/Old", "One cluster.bin", patternContent(4, c));
  add(plan.intactDeleted, "Docs/Old", "One cluster and one.bin", patternContent(5, c + 1));
  add(plan.intactDeleted, "Docs/Old/Deep", "Many clusters.bin", patternContent(6, 40 * c + 17));
  // Long enough to need many sectors of the FAT: with 512-byte clusters it takes 6446 of them, and
  // one FAT32 sector describes 128.
  add(plan.intactDeleted, "", "Big file.bin", patternContent(7, 3300000));
  add(plan.live, "Docs", "live.txt", patternContent(8, 100));
  add(plan.live, "Docs/Old", "keep.doc", patternContent(9, 3000));
  add(plan.intactDeleted, "Gone/Sub", "File a.txt", patternContent(10, 700));
  add(plan.intactDeleted, "Gone", "File b.txt", patternContent(11, 1500));
  // A directory whose first cluster holds "." and "..", then 13 short entries,
  // so that the next long-name run starts in the cluster's last entry (with
  // 512-byte clusters) and goes on in the next cluster.
  for (int i = 0; i < 13; ++i) s.file("Run/F" + std::to_string(i) + ".TXT", "k");
  // 2 + 13 = 15 entries come before this name, so its run starts at byte 15 * 32 = 480.
  add(plan.intactDeleted, "Run", "straddling long name.txt", patternContent(12, 900));
  // Fragmented: F takes A's cluster, then C's beyond the live B.
  s.file("Frag/Frag a.bin", patternContent(13, c));
  // Stays live between two files that get deleted, and so splits the free space that Frag f.bin is
  // written to.
  add(plan.live, "Frag", "Frag b.bin", patternContent(14, 2 * c));
  s.file("Frag/Frag c.bin", patternContent(15, c));
  s.remove("Frag/Frag a.bin").remove("Frag/Frag c.bin");
  // One and a half clusters need two, the one before Frag b.bin and the one after it. Deletion
  // clears the chain, so nothing on the volume says any more where the second part lies.
  add(plan.intactDeleted, "Frag", "Frag f.bin", patternContent(16, c + c / 2));
  s.remove("Frag/Frag f.bin");
  // Files in Gone are left to the deltree at the end, and Frag f.bin is deleted already.
  for (const Written& w : plan.intactDeleted)
    if (w.folder.rfind("Gone", 0) != 0 && w.folder != "Frag")
      s.remove(w.folder.empty() ? w.name : w.folder + "/" + w.name);
  s.remove("Docs/sacrifice.bin").remove("empty.txt");
  // Written after the deletions: takes the lowest free cluster, sacrifice.bin's first.
  add(plan.live, "", "reuse.bin", patternContent(17, 10));
  // Comes last, so that no later write can take the clusters of Gone and Sub, whose entries the
  // scan has to read.
  s.deltree("Gone");
  return plan;
}

class FatEngine : public ::testing::TestWithParam<Flavour> {
 protected:
  void SetUp() override {
    plan = makePlan(GetParam());
    // The flavour is part of the file name, so the three volumes do not share one image.
    image = test::volumeImage(std::string("engine-") + GetParam().name + ".img", plan.spec);
  }
  Plan plan;
  std::string image;
};

TEST_P(FatEngine, ScanListsDeletedFilesWithNamesPathsAndTimes) {
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  for (const Written& w : plan.intactDeleted) {
    const TFoundFile* file = session.find(windowsPath(w.folder), w.foundName);
    ASSERT_NE(file, nullptr) << windowsPath(w.folder) << w.foundName;
    EXPECT_EQ(file->Size, static_cast<std::int64_t>(w.content.size())) << w.name;
    EXPECT_GT(file->Modified, 40000) << w.name;  // after 2009
    EXPECT_GT(file->Created, 40000) << w.name;
    // FAT12 and FAT16 are listed as one kind; FAT32 has its own.
    EXPECT_EQ(file->FileSystem, GetParam().fs == FsKind::Fat32 ? FileSystemKind::Fat32 : FileSystemKind::Fat);
    EXPECT_EQ(file->DriveLetter, 'c');
  }
  for (const Written& w : plan.live) EXPECT_EQ(session.find(windowsPath(w.folder), w.foundName), nullptr) << w.name;
  EXPECT_EQ(session.find("C:\\", "empty.txt"), nullptr);  // size 0: nothing to recover
  const TFoundFile* sacrifice = session.find("C:\\Docs\\", "sacrifice.bin");
  ASSERT_NE(sacrifice, nullptr);
  // reuse.bin needs one cluster and took the first of the two. The status is 0 all the same, not
  // 50 as for Frag f.bin, whose first cluster is still free.
  EXPECT_EQ(sacrifice->Status, 0);
  EXPECT_EQ(session.find("C:\\Docs\\Old\\", "report with spaces.txt")->Status, 100);
  EXPECT_EQ(session.find("C:\\Docs\\Old\\Deep\\", "Many clusters.bin")->Status, 100);
  // Frag f.bin: 1.5 clusters assumed as 2; its first is free, the next is Frag b.bin's.
  EXPECT_EQ(session.find("C:\\Frag\\", "Frag f.bin")->Status, 50);
  // Also listed: sacrifice.bin and Frag c.bin (Frag f.bin took the directory
  // slots of Frag a.bin); nothing else.
  EXPECT_NE(session.find("C:\\Frag\\", "Frag c.bin"), nullptr);
  EXPECT_EQ(session.program.catalogue.FoundCount(), static_cast<std::int32_t>(plan.intactDeleted.size()) + 2);

  // The folder list holds exactly the folders on found files' paths.
  std::map<std::string, std::string> parents;
  for (const TFolderEntry& folder : session.program.catalogue.Drives[0].Folders.entries()) parents[folder.Name] = "";
  std::vector<std::string> names;
  // The map serves to sort the names, so the comparison does not depend on the order in which the
  // scan met the folders.
  for (const auto& [name, unused] : parents) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Deep", "Docs", "Frag", "Gone", "Old", "Run", "Sub"}));
  for (const TFolderEntry& folder : session.program.catalogue.Drives[0].Folders.entries())
    EXPECT_EQ(folder.Deleted, folder.Name == "Gone" || folder.Name == "Sub" ? 1 : 0) << folder.Name;

  if (GetParam().fs == FsKind::Fat32) {
    const TFoundFile* straddling = session.find("C:\\Run\\", "straddling long name.txt");
    EXPECT_EQ(straddling->EntryOffset, 480);  // the last entry of a 512-byte cluster
  }
}

TEST_P(FatEngine, UndeleteGivesTheOriginalBytesWithAndWithoutFolders) {
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const std::string kept = test::scratchDir() + "/" + GetParam().name + "-kept";
  const std::string flat = test::scratchDir() + "/" + GetParam().name + "-flat";
  fs::create_directories(kept);
  fs::create_directories(flat);
  for (const Written& w : plan.intactDeleted) {
    const TFoundFile* file = session.find(windowsPath(w.folder), w.foundName);
    ASSERT_NE(file, nullptr);
    // The caller sets the total and clears the counter; undelete adds the bytes it has copied,
    // which must come to the file's size.
    session.program.RunTotal = file->Size;
    session.program.RunDone = 0;
    // With true the folders of the found path are recreated below the target, with false the file
    // goes straight into it. All recovered names in the plan must therefore differ, or the flat
    // copy would get a number added.
    ASSERT_TRUE(UndeleteFoundFile(session.program, *file, true, kept)) << w.name;
    EXPECT_EQ(session.program.RunDone, file->Size);
    ASSERT_TRUE(UndeleteFoundFile(session.program, *file, false, flat)) << w.name;
    const std::string expected = test::digestOfBytes("sha256sum", w.content);
    const std::string folder = w.folder.empty() ? "" : w.folder + "/";
    // Frag f.bin is in this list too. Its digest can match only if the copy steps over the
    // clusters of the live Frag b.bin and goes on in the free one behind them.
    EXPECT_EQ(test::digestOf("sha256sum", kept + "/" + folder + w.foundName), expected) << w.name;
    EXPECT_EQ(test::digestOf("sha256sum", flat + "/" + w.foundName), expected) << w.name;
    // The copy keeps the found file's modification time (the tests run in UTC).
    struct stat st {};
    ASSERT_EQ(::stat((flat + "/" + w.foundName).c_str(), &st), 0);
    // Times are days since 1899-12-30, and 25569 is 1970-01-01 in that count: day 39507 gives
    // 13938 * 86400 = 1204243200 seconds. The fraction of a day is not exact in a double, so the
    // product is rounded.
    EXPECT_EQ(st.st_mtime, std::llround((file->Modified - 25569) * 86400)) << w.name;
    EXPECT_EQ(session.services.lines.back().text, i18n::LangText(i18n::kEnglishBase, 74) + flat + "/" + w.foundName);
  }
}

TEST_P(FatEngine, UndeleteNeverReplacesAFile) {
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  const TFoundFile* file = session.find("C:\\Docs\\", "_HORT.TXT");
  ASSERT_NE(file, nullptr);
  const std::string target = test::scratchDir() + "/" + GetParam().name + "-twice";
  fs::create_directories(target);
  std::ofstream(target + "/_HORT.TXT") << "a live document";
  ASSERT_TRUE(UndeleteFoundFile(session.program, *file, false, target));
  // The second call must step over both the existing document and the first copy, which is why
  // "(2)" follows "(1)".
  ASSERT_TRUE(UndeleteFoundFile(session.program, *file, false, target));
  EXPECT_EQ(test::commandOutput("cat '" + target + "/_HORT.TXT'"), "a live document");
  EXPECT_EQ(test::commandOutput("cat '" + target + "/_HORT (1).TXT'"), "x");
  EXPECT_EQ(test::commandOutput("cat '" + target + "/_HORT (2).TXT'"), "x");
  EXPECT_EQ(session.services.lines.back().text, " Undeleted successfully: " + target + "/_HORT (2).TXT");
}

// Bytes that differ between two files of one size.
std::vector<std::size_t> changedBytes(const std::string& a, const std::string& b) {
  const std::string x = test::commandOutput("cat '" + a + "'"), y = test::commandOutput("cat '" + b + "'");
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
    if (x[i] != y[i]) changed.push_back(i);
  return changed;
}

TEST_P(FatEngine, WipeMarksOnlyTheEntriesAndTheFileIsGone) {
  const std::string copy = test::copyToScratch(image, std::string("wipe-") + GetParam().name + ".img");
  test::Session session({copy});
  ASSERT_TRUE(session.scan());
  // Three entries: two long-name entries and the short one.
  const TFoundFile victim = *session.find("C:\\Run\\", "straddling long name.txt");
  // Both are copies of the catalogue entries, so the positions used after the wipe are those found
  // before it.
  const TFoundFile other = *session.find("C:\\Docs\\", "_HORT.TXT");

  std::uint8_t sector0[512];
  std::ifstream(copy, std::ios::binary).read(reinterpret_cast<char*>(sector0), 512);
  const fat::FatLayout layout(fat::FatBootSector::decode(std::span<const std::uint8_t, 512>(sector0)),
                              session.program.catalogue.Drives[0].FileSystem,
                              session.program.catalogue.Drives[0].TotalBytes);
  ASSERT_TRUE(WipeFoundFile(session.program, victim));
  ASSERT_TRUE(WipeFoundFile(session.program, other));
  EXPECT_EQ(session.services.lines.back().text, " Wiped successfully: _HORT.TXT");

  // Every changed byte lies in a wiped entry's name, cluster or size fields.
  TBuffer fatReader(session.program.words, session.program.catalogue.Drives[0], 2, fat::FatVolumeSectors);
  // Gives the byte offset in the image of each entry in a run, beginning at the file's first
  // entry, which is a long-name one where the file has any.
  const auto entryStarts = [&](const TFoundFile& f, int entries) {
    std::vector<std::int64_t> starts;
    auto cluster = static_cast<std::uint32_t>(f.EntryCluster);
    std::int64_t offset = f.EntryOffset;
    for (int i = 0; i < entries; ++i) {
      starts.push_back(layout.ClusterOffset(cluster) + offset);
      offset += 32;
      // A run that reaches the end of a cluster goes on at the start of the next one in the chain.
      // On the FAT32 volume the victim does so after its first entry: 480 + 32 = 512. Cluster 0 is
      // the fixed root area, which has no chain to follow.
      if (cluster != 0 && offset == layout.ClusterBytes()) {
        cluster = fat::NextCluster(cluster, false, fatReader, layout);
        offset = 0;
      }
    }
    return starts;
  };
  std::vector<std::int64_t> starts = entryStarts(victim, 3);
  for (std::int64_t s : entryStarts(other, 1)) starts.push_back(s);
  const auto changed = changedBytes(image, copy);
  // Without a change the loop below would check nothing and pass.
  EXPECT_FALSE(changed.empty());
  for (std::size_t byte : changed) {
    const bool inEntry = std::any_of(starts.begin(), starts.end(), [&](std::int64_t s) {
      const auto rel = static_cast<std::int64_t>(byte) - s;
      // Bytes 0 to 10 are the name, 20 and 21 the high half of the first cluster, 26 to 31 its low
      // half and the size. The attributes and times between them must stay, as must the FATs and
      // the file contents.
      return rel >= 0 && rel < 32 && (rel <= 10 || rel == 20 || rel == 21 || rel >= 26);
    });
    EXPECT_TRUE(inEntry) << "byte " << byte << " changed outside the wiped entries";
  }

  // A new session reads the copy from disk again, so the result does not rest on the old
  // catalogue.
  test::Session again({copy});
  ASSERT_TRUE(again.scan());
  EXPECT_EQ(again.find("C:\\Run\\", "straddling long name.txt"), nullptr);
  EXPECT_EQ(again.find("C:\\Docs\\", "_HORT.TXT"), nullptr);
  EXPECT_NE(again.find("C:\\Docs\\Old\\", "report with spaces.txt"), nullptr);
  EXPECT_EQ(again.program.catalogue.FoundCount(), session.program.catalogue.FoundCount() - 2);
}

// The flavour's name becomes the suffix of the test names, so it must be unique and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Flavours, FatEngine, ::testing::ValuesIn(kFlavours),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvrel
