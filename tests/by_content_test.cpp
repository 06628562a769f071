// The search of the free space by content: cards quick-formatted with the
// real tools after real encoders' files were written to them, where no entry
// describes the files any more.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "dispatch/runs.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pictures and an archive from real encoders: name to bytes.
const std::map<std::string, std::string>& cameraFiles() {
  static const std::map<std::string, std::string> files = [] {
    const std::string folder = test::scratchDir() + "/by-content-files";
    fs::create_directories(folder);
    std::string commands = "cd " + quoted(folder);
    for (int i = 0; i < 6; ++i)
      commands += " && convert -seed " + std::to_string(i + 1) + " -size " + std::to_string(640 + 64 * i) +
                  "x480 plasma:fractal -quality 90 IMG_000" + std::to_string(i) + ".JPG";
    for (int i = 0; i < 2; ++i)
      commands += " && convert -seed " + std::to_string(20 + i) + " -size 300x200 plasma:fractal PIC_000" +
                  std::to_string(i) + ".PNG";
    commands += " && zip -q -X NOTES.ZIP IMG_0000.JPG PIC_0000.PNG";
    test::commandOutput(commands);
    std::map<std::string, std::string> bytes;
    for (const auto& entry : fs::directory_iterator(folder))
      bytes[entry.path().filename().string()] = bytesOf(entry.path().string());
    return bytes;
  }();
  return files;
}

// A card of a file system with the files in DCIM, written through the
// file system's own tools, then quick-formatted: the allocation map and the
// root are new, the clusters still hold the files.
enum class Card { Fat32, Ntfs, ExFat };

std::string formattedCard(Card kind, const std::string& name) {
  const std::string image = test::scratchDir() + "/" + name;
  const std::string point = test::scratchDir() + "/" + name + "-mount";
  const std::string files = test::scratchDir() + "/by-content-files/";
  (void)cameraFiles();
  const std::string format = kind == Card::Fat32  ? "mkfs.fat -F 32 " + quoted(image) + " >/dev/null"
                             : kind == Card::Ntfs ? "mkntfs -Q -F -f -q " + quoted(image) + " >/dev/null 2>&1"
                                                  : "mkfs.exfat " + quoted(image) + " >/dev/null";
  std::string commands = "rm -f " + quoted(image) + " && truncate -s 64M " + quoted(image) + " && " + format;
  if (kind == Card::Fat32) {
    commands += " && MTOOLS_SKIP_CHECK=1 mmd -i " + quoted(image) + " ::/DCIM";
    for (const auto& [file, bytes] : cameraFiles())
      commands += " && MTOOLS_SKIP_CHECK=1 mcopy -i " + quoted(image) + " " + quoted(files + file) + " ::/DCIM/" + file;
  } else {
    // exfat-fuse reads only block devices: the image goes through a loop device.
    const std::string device = kind == Card::Ntfs ? quoted(image) : "\"$device\"";
    const std::string mount = kind == Card::Ntfs ? "ntfs-3g " : "mount.exfat-fuse ";
    commands += " && mkdir -p " + quoted(point) +
                (kind == Card::ExFat ? " && device=$(losetup -f --show " + quoted(image) + ")" : "") + " && " + mount +
                device + " " + quoted(point) + " && mkdir " + quoted(point + "/DCIM") + " && cp " + quoted(files) +
                "* " + quoted(point + "/DCIM/") + " && umount " + quoted(point) +
                (kind == Card::ExFat ? " && losetup -d \"$device\"" : "");
  }
  commands += " && " + format;
  test::commandOutput(commands);
  return image;
}

std::string cardName(Card kind) {
  switch (kind) {
    case Card::Fat32:
      return "Fat32";
    case Card::Ntfs:
      return "Ntfs";
    case Card::ExFat:
      return "ExFat";
  }
  return {};
}

std::string formattedFat32Card(const std::string& name) { return formattedCard(Card::Fat32, name); }

struct Search {
  explicit Search(const std::string& image) : session({image}) {
    session.program.catalogue.Drives.at(0).Selected = 1;
    session.program.options.SearchByContent = true;
    scanned = Runs(session.program).Scan().anyRead();
  }
  // Every found file undeleted into a folder: its name to the bytes written.
  std::map<std::string, std::string> undeleteAll(const std::string& folder) {
    for (TFoundFile& file : session.program.catalogue.FoundFiles) file.Checked = 1;
    const RunOutcome run = Runs(session.program).Undelete(folder, [] { return false; });
    std::map<std::string, std::string> written;
    for (const RunOutcome::Copy& copy : run.copies)
      if (copy.complete) written[fs::path(copy.target).filename().string()] = bytesOf(copy.target);
    return written;
  }
  test::Session session;
  bool scanned = false;
};

// The bytes of each camera file that a list of recovered files holds, by name.
std::map<std::string, std::string> matched(const std::map<std::string, std::string>& recovered) {
  std::map<std::string, std::string> found;
  for (const auto& [name, bytes] : cameraFiles())
    for (const auto& [recoveredName, recoveredBytes] : recovered)
      if (recoveredBytes == bytes) found[name] = recoveredName;
  return found;
}

class QuickFormatted : public ::testing::TestWithParam<Card> {};

TEST_P(QuickFormatted, EveryFileComesBackByteExactWithItsType) {
  const std::string name = cardName(GetParam());
  Search search(formattedCard(GetParam(), "by-content-" + name + ".img"));
  ASSERT_TRUE(search.scanned);
  const auto& found = search.session.program.catalogue.FoundFiles;
  EXPECT_EQ(found.size(), cameraFiles().size()) << "nothing that is only part of another file is listed";
  std::set<std::int32_t> records;
  for (const TFoundFile& file : found) {
    records.insert(file.RecordNo);
    EXPECT_TRUE(file.ByContent);
    EXPECT_EQ(file.Path, "C:\\Found by content\\" + fs::path(file.Name).extension().string().substr(1) + "\\");
    // The same folders in the drive's folder tree, which the window's tree and filter show.
    const auto& folders = search.session.program.catalogue.Drives.at(0).Folders;
    const TFolderEntry* type = folders.find(file.ParentId);
    ASSERT_NE(type, nullptr) << file.Name;
    EXPECT_EQ(type->Name, fs::path(file.Name).extension().string().substr(1));
    const TFolderEntry* top = folders.find(type->ParentId);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Name, "Found by content");
    EXPECT_EQ(top->ParentId, kRootFolderId);
    EXPECT_EQ(file.Status, kStatusIntact) << file.Name << ": written whole on free clusters";
  }
  EXPECT_EQ(records.size(), found.size()) << "each has its own number in the list";
  const std::map<std::string, std::string> recovered = search.undeleteAll(test::scratchDir() + "/by-content-fat32-out");
  const std::map<std::string, std::string> byName = matched(recovered);
  EXPECT_EQ(byName.size(), cameraFiles().size());
  for (const auto& [name, recoveredName] : byName) {
    const std::string type = name.substr(name.size() - 3);
    std::string expected = recoveredName.substr(recoveredName.size() - 3);
    std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);
    EXPECT_EQ(expected, type) << name << " came back as " << recoveredName;
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, QuickFormatted, ::testing::Values(Card::Fat32, Card::Ntfs, Card::ExFat),
                         [](const auto& info) { return cardName(info.param); });

// A card written in small clusters, then formatted with clusters eight
// times larger: the old files begin at sector starts inside the new clusters,
// and two of them may share one.
TEST(ByContent, FilesOfAnOlderLayoutAreFoundAtTheirSectorStarts) {
  const std::string image = test::scratchDir() + "/by-content-relayout.img";
  const std::string files = test::scratchDir() + "/by-content-files/";
  std::string commands = "rm -f " + quoted(image) + " && truncate -s 64M " + quoted(image) +
                         " && mkfs.fat -F 16 -s 4 " + quoted(image) + " >/dev/null && MTOOLS_SKIP_CHECK=1 mmd -i " +
                         quoted(image) + " ::/DCIM";
  for (const auto& [file, bytes] : cameraFiles())
    commands += " && MTOOLS_SKIP_CHECK=1 mcopy -i " + quoted(image) + " " + quoted(files + file) + " ::/DCIM/" + file;
  test::commandOutput(commands + " && mkfs.fat -F 16 -s 32 " + quoted(image) + " >/dev/null");
  Search search(image);
  ASSERT_TRUE(search.scanned);
  const auto& found = search.session.program.catalogue.FoundFiles;
  EXPECT_EQ(found.size(), cameraFiles().size()) << "nothing that is only part of another file is listed";
  std::set<std::string> names;
  int insideClusters = 0;
  for (const TFoundFile& file : found) {
    names.insert(file.Name);
    if (file.StartInCluster != 0) ++insideClusters;
    EXPECT_EQ(file.StartInCluster % 512, 0) << file.Name;
  }
  EXPECT_EQ(names.size(), found.size()) << "each has its own name";
  EXPECT_GT(insideClusters, 0) << "the old clusters do not line up with the new ones";
  const auto byName = matched(search.undeleteAll(test::scratchDir() + "/by-content-relayout-out"));
  EXPECT_EQ(byName.size(), cameraFiles().size());
}

// A deleted file whose entry the scan finds is listed once, by its entry;
// the pictures inside the archive are not listed as files of their own.
TEST(ByContent, AFileTheScanFoundOrOneInsideAnotherIsNotListedAgain) {
  const std::string image = test::scratchDir() + "/by-content-deleted.img";
  const std::string files = test::scratchDir() + "/by-content-files/";
  (void)cameraFiles();
  test::commandOutput("rm -f " + quoted(image) + " && truncate -s 16M " + quoted(image) + " && mkfs.fat -F 16 " +
                      quoted(image) + " >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " + quoted(image) + " " +
                      quoted(files + "IMG_0001.JPG") + " " + quoted(files + "NOTES.ZIP") + " ::/ && " +
                      "MTOOLS_SKIP_CHECK=1 mdel -i " + quoted(image) + " ::/IMG_0001.JPG ::/NOTES.ZIP");
  Search search(image);
  std::vector<std::string> names;
  for (const TFoundFile& file : search.session.program.catalogue.FoundFiles)
    names.push_back(file.Path + file.Name + (file.ByContent ? " (by content)" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"C:\\_MG_0001.JPG", "C:\\_OTES.ZIP"}));
}

// Once a new file has taken the clusters, the found item is not copied (it
// would be the new file's bytes), and it is never wiped: it has no entries.
TEST(ByContent, AFileWhoseClustersWereTakenSinceIsNotCopiedAndNoneIsWiped) {
  const std::string image = formattedFat32Card("by-content-taken.img");
  Search search(image);
  ASSERT_FALSE(search.session.program.catalogue.FoundFiles.empty());
  const std::string filler = test::scratchDir() + "/by-content-filler.bin";
  std::ofstream(filler, std::ios::binary) << std::string(60 << 20, 'x');
  test::commandOutput("MTOOLS_SKIP_CHECK=1 mcopy -i " + quoted(image) + " " + quoted(filler) + " ::/FILLER.BIN");
  const std::string folder = test::scratchDir() + "/by-content-taken-out";
  EXPECT_TRUE(search.undeleteAll(folder).empty());
  EXPECT_TRUE(fs::is_empty(folder));
  const auto& lines = search.session.services.lines;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const auto& line) { return line.text.find("has changed since") != std::string::npos; }));
  const std::string before = bytesOf(image);
  for (TFoundFile& file : search.session.program.catalogue.FoundFiles) file.Checked = 1;
  const RunOutcome wiped = Runs(search.session.program).Wipe();
  EXPECT_EQ(wiped.done, 0);
  EXPECT_EQ(wiped.failed, 0) << "skipped, not failed";
  const std::string skippedLine = "Files found by their content are not wiped (ticked: " +
                                  std::to_string(search.session.program.catalogue.FoundFiles.size()) + ")";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const auto& line) { return line.text.find(skippedLine) != std::string::npos; }));
  EXPECT_TRUE(bytesOf(image) == before);
}

// PhotoRec, the tool users reach for after a format, on the same card:
// the search gives back at least every file it does, byte for byte.
TEST(ByContent, GivesBackAtLeastWhatPhotoRecDoes) {
  const std::string image = formattedFat32Card("by-content-peer.img");
  const std::string peerOut = test::scratchDir() + "/by-content-photorec";
  fs::remove_all(peerOut);
  fs::create_directories(peerOut);  // it makes only its own folder, out.1, in one that exists
  test::commandOutput("photorec /d " + quoted(peerOut + "/out") + " /cmd " + quoted(image) +
                      " partition_none,options,mode_ext2,fileopt,everything,enable,search >/dev/null 2>&1");
  std::map<std::string, std::string> peer;
  if (fs::exists(peerOut))
    for (const auto& entry : fs::recursive_directory_iterator(peerOut))
      if (entry.is_regular_file() && entry.path().extension() != ".xml")
        peer[entry.path().string()] = bytesOf(entry.path().string());
  const std::map<std::string, std::string> peerFound = matched(peer);
  ASSERT_GT(peerFound.size(), 0u) << "PhotoRec recovered nothing: is it installed?";
  Search search(image);
  const std::map<std::string, std::string> ours = matched(search.undeleteAll(test::scratchDir() + "/by-content-ours"));
  for (const auto& [name, peerName] : peerFound) EXPECT_EQ(ours.count(name), 1u) << name << " PhotoRec: " << peerName;
}

}  // namespace
}  // namespace nuvrel
