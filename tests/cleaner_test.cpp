// The disk cleaner on real mounts: NTFS through ntfs-3g (FUSE) on images made
// by mkntfs, ext4 on loop devices, and tmpfs with a size limit. Every proof
// unmounts the volume and reads its raw bytes or scans it again.

#include "cleaner/cleaner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/dispatch.h"
#include "dispatch/drive_list.h"
#include "i18n/lang_text.h"
#include "i18n/text_numbers.h"
#include "platform/device.h"
#include "platform/drives.h"
#include "platform/source_overlap.h"
#include "support/failing_disk.h"
#include "support/locked_device.h"
#include "support/recording_services.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using cleaner::CleanChoice;
using cleaner::CleanEnd;
using cleaner::Cleaner;

std::string text(std::int32_t number) { return i18n::LangText(i18n::kEnglishBase, number); }

std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

// A file's distinctive content: numbered lines that say whose they are.
std::string markedLines(const std::string& marker, int lines) {
  std::string content;
  for (int i = 0; i < lines; ++i) content += marker + " line " + std::to_string(i) + " of a deleted file\n";
  return content;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::set<std::string> listing(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

std::int64_t freeBytes(const std::string& folder) {
  struct statvfs space {};
  EXPECT_EQ(::statvfs(folder.c_str(), &space), 0);
  return static_cast<std::int64_t>(space.f_bfree) * static_cast<std::int64_t>(space.f_frsize);
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string newImage(const std::string& name, int mebibytes) {
  const std::string image = test::scratchDir() + "/" + name;
  test::commandOutput("rm -f " + shellQuoted(image) + " && truncate -s " + std::to_string(mebibytes) + "M " +
                      shellQuoted(image));
  return image;
}

std::string newNtfs(const std::string& name, int mebibytes) {
  const std::string image = newImage(name, mebibytes);
  test::commandOutput("mkntfs -q -F -f " + shellQuoted(image) + " >/dev/null 2>&1");
  return image;
}

// A volume mounted for the scope of a test, unmounted at its end.
class Mount {
 public:
  // ntfs-3g on an image ("ro" for a read-only mount).
  static Mount ntfs(const std::string& image, const std::string& options = "") {
    Mount mount(image);
    test::commandOutput("ntfs-3g " + (options.empty() ? "" : "-o " + options + " ") + shellQuoted(image) + " " +
                        shellQuoted(mount.m_point));
    return mount;
  }
  // A kernel file system on the image through a loop device.
  static Mount loop(const std::string& image) {
    Mount mount(image);
    test::commandOutput("mount -o loop " + shellQuoted(image) + " " + shellQuoted(mount.m_point));
    return mount;
  }
  // exfat-fuse, which wants a block device: the image through a loop device.
  static Mount exfat(const std::string& image) {
    Mount mount(image);
    mount.m_loop = test::commandOutput("losetup --find --show " + shellQuoted(image));
    mount.m_loop.erase(mount.m_loop.find_last_not_of('\n') + 1);
    test::commandOutput("mount.exfat-fuse " + mount.m_loop + " " + shellQuoted(mount.m_point));
    return mount;
  }
  static Mount tmpfs(const std::string& name, const std::string& size) {
    Mount mount(name);
    test::commandOutput("mount -t tmpfs -o size=" + size + " nuvrel-test " + shellQuoted(mount.m_point));
    return mount;
  }
  // ramfs never fills up, and refuses unbuffered writes.
  static Mount ramfs(const std::string& name) {
    Mount mount(name);
    test::commandOutput("mount -t ramfs nuvrel-test " + shellQuoted(mount.m_point));
    return mount;
  }

  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  Mount(Mount&& other) noexcept
      : m_point(std::move(other.m_point)), m_loop(std::move(other.m_loop)), m_mounted(other.m_mounted) {
    other.m_mounted = false;
    other.m_loop.clear();
  }
  Mount& operator=(Mount&&) = delete;
  ~Mount() { unmount(); }

  void unmount() {
    if (m_mounted) test::commandOutput("umount " + shellQuoted(m_point));
    m_mounted = false;
    if (!m_loop.empty()) test::commandOutput("losetup -d " + m_loop);
    m_loop.clear();
  }
  [[nodiscard]] const std::string& point() const { return m_point; }
  [[nodiscard]] std::string root() const { return m_point + "/"; }

 private:
  explicit Mount(const std::string& source)
      : m_point(test::scratchDir() + "/mnt-" + fs::path(source).filename().string()), m_mounted(true) {
    fs::create_directories(m_point);
  }
  std::string m_point;
  std::string m_loop;  // the loop device it set up, detached after
  bool m_mounted;
};

// Whether the drive's source is the image, or a loop device backed by it.
bool driveShowsImage(const DriveInfo& drive, const std::string& image) {
  if (drive.Source == image) return true;
  const std::string name = fs::path(drive.Source).filename();
  const std::string backing = platform::readFirstLine("/sys/class/block/" + name + "/loop/backing_file");
  return !backing.empty() && platform::identifyByStat(backing).sameFile(platform::identifyByStat(image));
}

// The drive an image gives, as the drive list makes it now: the image
// itself, or for a file system the engines do not read (ext4), which is not
// listed as an image, the loop device it is mounted through.
DriveInfo driveOf(const std::string& image) {
  Catalogue catalogue;
  get_drives(catalogue, {image});
  for (const DriveInfo& drive : catalogue.Drives)
    if (driveShowsImage(drive, image)) return drive;
  ADD_FAILURE() << image << " is not listed";
  return {};
}

struct CleanRun {
  test::RecordingServices services;
  std::atomic<bool> stop{false};
  Cleaner cleaner{services, stop, i18n::kEnglishBase};

  explicit CleanRun(int stopAtPump = -1) {
    services.stopAtPump = stopAtPump;
    services.stopFlag = &stop;
  }
};

// What a run leaves at the root: never a temporary file or folder. A FUSE
// driver removes a file that was removed while open when it handles the
// file's release, which the kernel sends just after the last close.
void expectNothingLeftBehind(const std::set<std::string>& before, const std::string& root) {
  for (int wait = 0; wait < 100 && listing(root) != before; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(listing(root), before);
}

// The NTFS proof: deleted files with known content, small ones (kept inside
// their MFT records) and large ones, and a live file whose slack holds old
// bytes. After the three actions nothing of them is found by a scan or in
// the raw image, and the live file is as it was.
TEST(CleanerProof, NtfsThroughNtfs3gLeavesNothingOfTheDeletedFiles) {
  const std::string image = newNtfs("proof.ntfs", 64);
  const std::string keepContent = markedLines("NUVREL-KEEP", 200).substr(0, 5000);
  {
    Mount mount = Mount::ntfs(image);
    fs::create_directories(mount.root() + "Docs");
    for (int i = 0; i < 40; ++i)
      writeFile(mount.root() + "Docs/secret" + std::to_string(i) + ".txt",
                "NUVREL-SMALL " + std::to_string(i) + " kept inside its record\n");
    for (int i = 0; i < 4; ++i)
      writeFile(mount.root() + "big" + std::to_string(i) + ".log", markedLines("NUVREL-BIG", 40000));
    writeFile(mount.root() + "keep.txt", keepContent);
    writeFile(mount.root() + "whole.bin", std::string(8192, 'W'));
    fs::remove_all(mount.root() + "Docs");
    for (int i = 0; i < 4; ++i) fs::remove(mount.root() + "big" + std::to_string(i) + ".log");
  }
  // Old bytes in the slack of keep.txt's last cluster, as a file that once
  // was longer leaves them.
  {
    std::string raw = readAll(image);
    const std::size_t at = raw.find(keepContent);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at % 4096, 0U);
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at + 5000));
    const std::string old = "NUVREL-SLACK";
    for (std::size_t n = 5000; n + old.size() <= 8192; n += old.size()) out << old;
  }
  const std::string before = readAll(image);
  ASSERT_EQ(occurrences(before, "NUVREL-SMALL"), 40U);
  ASSERT_GE(occurrences(before, "NUVREL-BIG"), 100000U);
  ASSERT_GT(occurrences(before, "NUVREL-SLACK"), 200U);
  {
    test::Session session({image});
    ASSERT_TRUE(session.scan());
    ASSERT_GE(session.program.catalogue.FoundFiles.size(), 44U);
  }

  Mount mount = Mount::ntfs(image);
  const std::set<std::string> rootBefore = listing(mount.point());
  const struct stat keepBefore = statOf(mount.root() + "keep.txt");
  const struct stat wholeBefore = statOf(mount.root() + "whole.bin");
  CleanRun run;
  EXPECT_EQ(run.cleaner.Run(driveOf(image), {true, true, true}), CleanEnd::Ok);
  EXPECT_EQ(run.services.texts(),
            (std::vector<std::string>{text(i18n::kTextEraseEntries), text(i18n::kTextOk), text(i18n::kTextEraseTips),
                                      text(i18n::kTextOk), text(i18n::kTextEraseFree), text(i18n::kTextOk)}));
  expectNothingLeftBehind(rootBefore, mount.point());
  const struct stat keepAfter = statOf(mount.root() + "keep.txt");
  EXPECT_EQ(keepAfter.st_size, 5000);
  EXPECT_EQ(keepAfter.st_mtim.tv_sec, keepBefore.st_mtim.tv_sec);
  EXPECT_EQ(keepAfter.st_mtim.tv_nsec, keepBefore.st_mtim.tv_nsec);
  EXPECT_EQ(readAll(mount.root() + "keep.txt"), keepContent);
  EXPECT_EQ(statOf(mount.root() + "whole.bin").st_mtim.tv_sec, wholeBefore.st_mtim.tv_sec);
  mount.unmount();

  const std::string after = readAll(image);
  const std::size_t small = occurrences(after, "NUVREL-SMALL");
  const std::size_t big = occurrences(after, "NUVREL-BIG");
  const std::size_t slack = occurrences(after, "NUVREL-SLACK");
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  std::size_t survivors = 0;
  for (const TFoundFile& found : session.program.catalogue.FoundFiles) {
    const bool oldName = found.Name.starts_with("secret") || found.Name.starts_with("big");
    const auto content = ReadFoundFile(session.program, found, 1 << 24);
    const std::string bytes = content ? std::string(content->begin(), content->end()) : std::string();
    if (oldName || bytes.find("NUVREL-") != std::string::npos) ++survivors;
  }
  std::printf(
      "NTFS proof, %zu found files scanned: %zu deleted files survive by name or content; raw image holds "
      "%zu small-file, %zu large-file and %zu slack markers\n",
      session.program.catalogue.FoundFiles.size(), survivors, small, big, slack);
  EXPECT_EQ(survivors, 0U);
  EXPECT_EQ(small, 0U);
  EXPECT_EQ(big, 0U);
  EXPECT_EQ(slack, 0U);
}

// exFAT through exfat-fuse gets what FAT gets: cluster tips and free space
// (directory entries are NTFS's alone). Afterwards no deleted file's bytes
// are left in the raw image, and the scan reads none back.
TEST(CleanerProof, ExFatThroughExfatFuseLeavesNothingOfTheDeletedFiles) {
  const std::string image = newImage("proof.exfat", 32);
  test::commandOutput("mkfs.exfat -c 4096 " + shellQuoted(image));
  {
    Mount mount = Mount::exfat(image);
    fs::create_directories(mount.root() + "DCIM");
    for (int i = 0; i < 20; ++i)
      writeFile(mount.root() + "DCIM/secret" + std::to_string(i) + ".jpg", markedLines("NUVREL-SMALL", 10 + i * 7));
    writeFile(mount.root() + "keep.txt", markedLines("KEEP", 30));
    fs::remove_all(mount.root() + "DCIM");
    const DriveInfo drive = driveOf(image);
    ASSERT_EQ(drive.FileSystem, FileSystemKind::ExFat);
    ASSERT_EQ(drive.ClusterSize, 4096);
    CleanRun run;
    EXPECT_EQ(run.cleaner.Run(drive, {false, true, true}), CleanEnd::Ok);
    EXPECT_EQ(run.services.texts(), (std::vector<std::string>{text(i18n::kTextEraseTips), text(i18n::kTextOk),
                                                              text(i18n::kTextEraseFree), text(i18n::kTextOk)}));
    EXPECT_EQ(readAll(mount.root() + "keep.txt"), markedLines("KEEP", 30));
  }
  EXPECT_EQ(occurrences(readAll(image), "NUVREL-SMALL"), 0U);
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  for (const TFoundFile& found : session.program.catalogue.FoundFiles) {
    const auto content = ReadFoundFile(session.program, found, 1 << 24);
    EXPECT_EQ(content ? std::string(content->begin(), content->end()).find("NUVREL-") : std::string::npos,
              std::string::npos)
        << found.Name;
  }
}

// ntfs-3g hands out records past the last one it gave, growing the MFT,
// before it comes back to the free ones below: records freed in the same
// mount session are overwritten all the same.
TEST(CleanerEntries, RecordsFreedInTheSameMountSessionAreOverwritten) {
  const std::string image = newNtfs("entries.ntfs", 16);
  Mount mount = Mount::ntfs(image);
  fs::create_directories(mount.root() + "Docs");
  for (int i = 0; i < 50; ++i)
    writeFile(mount.root() + "Docs/secret" + std::to_string(i), "NUVREL-RECORD " + std::to_string(i) + "\n");
  writeFile(mount.root() + "kept.txt", "kept");
  fs::remove_all(mount.root() + "Docs");
  CleanRun run;
  EXPECT_EQ(run.cleaner.Run(driveOf(image), {true, false, false}), CleanEnd::Ok);
  mount.unmount();
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  for (const TFoundFile& found : session.program.catalogue.FoundFiles) EXPECT_FALSE(found.Name.starts_with("secret"));
  EXPECT_EQ(occurrences(readAll(image), "NUVREL-RECORD"), 0U);
}

// The cluster tips on NTFS: lengths, times and attributes come back, a
// read-only file is erased and read-only again, a sparse file is skipped.
TEST(CleanerTips, NtfsFilesKeepLengthTimesAndAttributes) {
  const std::string image = newNtfs("tips.ntfs", 16);
  Mount mount = Mount::ntfs(image);
  const std::string root = mount.root();
  writeFile(root + "odd.txt", markedLines("ODD", 200).substr(0, 5000));
  writeFile(root + "whole.bin", std::string(8192, 'W'));
  writeFile(root + "locked.txt", markedLines("LOCKED", 10));
  writeFile(root + "inside.txt", "kept inside its MFT record");
  test::commandOutput("setfattr -n system.ntfs_attrib_be -v 0x00000021 " + shellQuoted(root + "locked.txt"));
  test::commandOutput("truncate -s 1M " + shellQuoted(root + "holes.bin") + " && printf x >> " +
                      shellQuoted(root + "holes.bin"));
  const std::string attributes = "getfattr -n system.ntfs_attrib_be -e hex ";
  const std::string creation = "getfattr -n system.ntfs_crtime -e hex ";
  struct Before {
    std::string name, content, attributes, creation;
    struct stat st;
  };
  std::vector<Before> files;
  for (const std::string name : {"odd.txt", "whole.bin", "locked.txt", "holes.bin", "inside.txt"})
    files.push_back({name, readAll(root + name), test::commandOutput(attributes + shellQuoted(root + name)),
                     test::commandOutput(creation + shellQuoted(root + name)), statOf(root + name)});
  ASSERT_NE(files[3].attributes.find("0x00000220"), std::string::npos) << "ntfs-3g made holes.bin sparse";

  const std::int64_t freeBefore = freeBytes(mount.point());
  CleanRun run;
  run.cleaner.EraseClusterTips(root, 4096, 1 << 20);
  // A file kept inside its record has no tip and stays there.
  EXPECT_EQ(freeBytes(mount.point()), freeBefore);
  for (const Before& file : files) {
    SCOPED_TRACE(file.name);
    const struct stat st = statOf(root + file.name);
    EXPECT_EQ(st.st_size, file.st.st_size);
    EXPECT_EQ(st.st_mtim.tv_sec, file.st.st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, file.st.st_mtim.tv_nsec);
    EXPECT_EQ(st.st_atim.tv_sec, file.st.st_atim.tv_sec);
    EXPECT_EQ(readAll(root + file.name), file.content);
    EXPECT_EQ(test::commandOutput(attributes + shellQuoted(root + file.name)), file.attributes);
    EXPECT_EQ(test::commandOutput(creation + shellQuoted(root + file.name)), file.creation);
  }
  EXPECT_EQ(run.services.texts(),
            std::vector<std::string>{" Compressed, encrypted or sparse, left as it is: " + root + "holes.bin"});
}

// A stop in the middle of each action ends it at once, says so, and leaves
// no temporary file or folder and no space taken.
TEST(CleanerStop, EachActionStoppedMidwayLeavesNothingBehind) {
  struct Case {
    const char* name;
    CleanChoice choice;
    int stopAtPump;
    std::int32_t result;  // entries that stop before the MFT grew report errors, as designed
    bool keepsFreeSpace;  // directory entries grow the MFT for good
  };
  const Case cases[] = {
      {"entries", {true, false, false}, 5, i18n::kTextFinishedWithErrors, false},
      {"tips", {false, true, false}, 3, i18n::kTextInterrupted, true},
      {"free space", {false, false, true}, 60, i18n::kTextInterrupted, true},
  };
  const std::string image = newNtfs("stop.ntfs", 24);
  Mount mount = Mount::ntfs(image);
  for (int i = 0; i < 20; ++i) writeFile(mount.root() + "f" + std::to_string(i), markedLines("F", i * 50 + 1));
  const std::set<std::string> rootBefore = listing(mount.point());
  std::int64_t freeBefore = freeBytes(mount.point());
  const DriveInfo drive = driveOf(image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CleanRun run(c.stopAtPump);
    EXPECT_NE(run.cleaner.Run(drive, c.choice), CleanEnd::Ok);
    EXPECT_TRUE(run.stop);
    ASSERT_EQ(run.services.texts().size(), 2U);
    EXPECT_EQ(run.services.texts()[1], text(c.result));
    expectNothingLeftBehind(rootBefore, mount.point());
    if (c.keepsFreeSpace) EXPECT_EQ(freeBytes(mount.point()), freeBefore);
    freeBefore = freeBytes(mount.point());
  }
}

// Nothing is written to a drive that is not mounted, or mounted read-only;
// and on a drive that is not NTFS the directory entries are refused.
TEST(CleanerRefuses, UnmountedReadOnlyAndNotNtfs) {
  const std::string image = newNtfs("refuse.ntfs", 16);
  const std::string digest = test::digestOf("sha256sum", image);
  const CleanChoice all{true, true, true};
  {
    CleanRun run;
    EXPECT_EQ(run.cleaner.Run(driveOf(image), all), CleanEnd::Refused);
    ASSERT_EQ(run.services.texts().size(), 1U);
    EXPECT_NE(run.services.texts()[0].find("C: is not mounted"), std::string::npos);
  }
  {
    Mount mount = Mount::ntfs(image, "ro");
    CleanRun run;
    EXPECT_EQ(run.cleaner.Run(driveOf(image), all), CleanEnd::Refused);
    ASSERT_EQ(run.services.texts().size(), 1U);
    EXPECT_NE(run.services.texts()[0].find("is mounted read-only on " + mount.point()), std::string::npos);
  }
  EXPECT_EQ(test::digestOf("sha256sum", image), digest);

  const std::string ext4 = newImage("not-ntfs.ext4", 16);
  test::commandOutput("mkfs.ext4 -q -m 0 " + shellQuoted(ext4));
  Mount mount = Mount::loop(ext4);
  const std::set<std::string> rootBefore = listing(mount.point());
  CleanRun run;
  EXPECT_EQ(run.cleaner.Run(driveOf(ext4), {true, false, false}), CleanEnd::FinishedWithErrors);
  EXPECT_EQ(run.services.texts(), (std::vector<std::string>{text(i18n::kTextEraseEntries), text(i18n::kTextNotNtfs),
                                                            text(i18n::kTextFinishedWithErrors)}));
  expectNothingLeftBehind(rootBefore, mount.point());
}

// The cleaner writes only through the drive's own mount: a file system
// mounted over its mount point since then is left as it is.
TEST(CleanerRefuses, AMountPointCoveredByAnotherMount) {
  const std::string image = newNtfs("covered.ntfs", 16);
  Mount mount = Mount::ntfs(image);
  const DriveInfo drive = driveOf(image);
  Mount cover = Mount::tmpfs("covered.ntfs", "4m");
  ASSERT_EQ(cover.point(), mount.point());
  writeFile(cover.root() + "other.txt", markedLines("OTHER", 100).substr(0, 5000));
  const struct stat otherBefore = statOf(cover.root() + "other.txt");
  const std::int64_t freeBefore = freeBytes(cover.point());
  const std::string digest = test::digestOf("sha256sum", image);
  CleanRun run;
  EXPECT_EQ(run.cleaner.Run(drive, {true, true, true}), CleanEnd::Refused);
  ASSERT_EQ(run.services.texts().size(), 1U);
  EXPECT_NE(run.services.texts()[0].find("another mount covers"), std::string::npos) << run.services.texts()[0];
  EXPECT_EQ(listing(cover.point()), std::set<std::string>{"other.txt"});
  EXPECT_EQ(statOf(cover.root() + "other.txt").st_ctim.tv_nsec, otherBefore.st_ctim.tv_nsec);
  EXPECT_EQ(freeBytes(cover.point()), freeBefore);
  EXPECT_EQ(test::digestOf("sha256sum", image), digest);
}

// /dev/fuse as desktops have it: every user may start a FUSE driver.
class FuseForEveryone {
 public:
  FuseForEveryone() {
    ::stat("/dev/fuse", &m_before);
    ::chmod("/dev/fuse", 0666);
  }
  FuseForEveryone(const FuseForEveryone&) = delete;
  FuseForEveryone& operator=(const FuseForEveryone&) = delete;
  ~FuseForEveryone() { ::chmod("/dev/fuse", m_before.st_mode & 07777); }

 private:
  struct stat m_before {};
};

// Another user's FUSE driver may name the drive as its source: the cleaner
// would then write, as root, into a file system that user controls.
TEST(CleanerRefuses, AnotherUsersFuseMountNamingTheDrive) {
  const std::string image = newNtfs("named.ntfs", 16);
  const std::string served = newImage("served.img", 1);
  fs::permissions(served, fs::perms::others_read, fs::perm_options::add);
  for (fs::path folder = test::scratchDir(); folder.has_relative_path(); folder = folder.parent_path())
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  const FuseForEveryone fuse;
  const test::FailingDisk foreign(served, {}, {}, {test::kNobody, image});
  EXPECT_FALSE(platform::findMount(image));
  // The same driver counts where being careful is what matters: nothing is
  // written to a volume that may be mounted.
  EXPECT_TRUE(platform::findMountOver(image));
  CleanRun run;
  EXPECT_EQ(run.cleaner.Run(driveOf(image), {false, true, false}), CleanEnd::Refused);
  ASSERT_EQ(run.services.texts().size(), 1U);
  EXPECT_NE(run.services.texts()[0].find("C: is not mounted"), std::string::npos) << run.services.texts()[0];
}

// Holds the first opening of a file until its name has been given to a
// link, as another user racing the cleaner could.
class SwapOnFirstOpen {
 public:
  SwapOnFirstOpen(const std::string& file, const std::string& linkTarget)
      : m_fanotify(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY)) {
    EXPECT_GE(m_fanotify, 0) << "fanotify";
    EXPECT_EQ(::fanotify_mark(m_fanotify, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()), 0);
    m_watcher = std::thread([this, file, linkTarget] { answer(file, linkTarget); });
  }
  SwapOnFirstOpen(const SwapOnFirstOpen&) = delete;
  SwapOnFirstOpen& operator=(const SwapOnFirstOpen&) = delete;
  ~SwapOnFirstOpen() {
    m_done = true;
    m_watcher.join();
    ::close(m_fanotify);
  }
  [[nodiscard]] bool swapped() const { return m_swapped; }

 private:
  void answer(const std::string& file, const std::string& linkTarget) {
    fanotify_event_metadata event{};
    while (!m_done) {
      pollfd ready{m_fanotify, POLLIN, 0};
      if (::poll(&ready, 1, 20) != 1 || ::read(m_fanotify, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
        continue;
      if (!m_swapped) {
        const std::string link = file + ".link";
        m_swapped = ::symlink(linkTarget.c_str(), link.c_str()) == 0 && ::rename(link.c_str(), file.c_str()) == 0;
      }
      const fanotify_response allow{event.fd, FAN_ALLOW};
      EXPECT_EQ(::write(m_fanotify, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
      ::close(event.fd);
    }
  }
  int m_fanotify;
  std::atomic<bool> m_swapped{false};
  std::atomic<bool> m_done{false};
  std::thread m_watcher;
};

// A read-only set-user-ID file of another user is swapped for a link to
// root's file while the tips pass looks at it: the link's target keeps its
// mode and content, whatever the pass gives back.
TEST(CleanerTips, AFileSwappedForALinkLeavesTheLinksTargetAlone) {
  Mount mount = Mount::tmpfs("swapped", "4m");
  const std::string root = mount.root();
  const std::string precious = test::scratchDir() + "/root-only/precious";
  fs::create_directories(fs::path(precious).parent_path());
  writeFile(precious, "root's own file\n");
  ::chmod(precious.c_str(), 0644);
  const std::string victim = root + "victim";
  writeFile(victim, markedLines("VICTIM", 200).substr(0, 5000));
  ASSERT_EQ(::chown(victim.c_str(), test::kNobody, test::kNobody), 0);
  ASSERT_EQ(::chmod(victim.c_str(), 04555), 0);
  {
    const SwapOnFirstOpen race(victim, precious);
    CleanRun run;
    run.cleaner.EraseClusterTips(root, 4096, 1 << 20);
    EXPECT_TRUE(race.swapped());
  }
  EXPECT_EQ(statOf(precious).st_mode & 07777, 0644U);
  EXPECT_EQ(readAll(precious), "root's own file\n");
}

// Free space on kernel file systems: a tmpfs that fills up part way through
// a chunk ends normally; ext4 on a loop device is filled and keeps nothing of
// a deleted file; where statvfs shows blocks free that this user cannot fill
// (kept for root), the quota check refuses before anything is written.
TEST(CleanerFreeSpace, FullDiskEndsNormallyAndQuotaRefuses) {
  {
    Mount mount = Mount::tmpfs("full", "3333k");
    writeFile(mount.root() + "kept.txt", "kept");
    const std::set<std::string> rootBefore = listing(mount.point());
    const std::int64_t freeBefore = freeBytes(mount.point());
    CleanRun run;
    EXPECT_TRUE(run.cleaner.EraseFreeSpace(mount.root()));
    EXPECT_TRUE(run.services.texts().empty());
    EXPECT_EQ(run.services.progressPositions.back(), 100);
    expectNothingLeftBehind(rootBefore, mount.point());
    EXPECT_EQ(freeBytes(mount.point()), freeBefore);
  }
  {
    // A file system that takes no unbuffered writes: every pass is synced
    // instead. ramfs never fills up, so a stop ends the fill.
    Mount mount = Mount::ramfs("unbuffered");
    CleanRun run(8);
    EXPECT_TRUE(run.cleaner.EraseFreeSpace(mount.root()));
    EXPECT_TRUE(run.services.texts().empty());
    expectNothingLeftBehind({}, mount.point());
  }
  {
    // ext4 keeps clusters for its own use that statvfs counts as free; with
    // none kept, the free space is all the user's and the fill reaches it.
    const std::string image = newImage("free.ext4", 64);
    test::commandOutput("mkfs.ext4 -q -m 0 " + shellQuoted(image));
    Mount mount = Mount::loop(image);
    std::string device = test::commandOutput("findmnt -n -o SOURCE " + shellQuoted(mount.point()));
    device.erase(device.find_last_not_of('\n') + 1);
    test::commandOutput("echo 0 > /sys/fs/ext4/" + fs::path(device).filename().string() + "/reserved_clusters");
    writeFile(mount.root() + "gone.txt", markedLines("NUVREL-EXT4", 200000));
    test::commandOutput("sync");
    fs::remove(mount.root() + "gone.txt");
    test::commandOutput("sync");
    ASSERT_GT(occurrences(readAll(image), "NUVREL-EXT4"), 190000U);
    const std::set<std::string> rootBefore = listing(mount.point());
    const std::int64_t freeBefore = freeBytes(mount.point());
    CleanRun run;
    EXPECT_EQ(run.cleaner.Run(driveOf(image), {false, false, true}), CleanEnd::Ok);
    expectNothingLeftBehind(rootBefore, mount.point());
    EXPECT_EQ(freeBytes(mount.point()), freeBefore);
    mount.unmount();
    const std::string raw = readAll(image);
    std::printf("ext4 free space: %zu deleted-content markers left in the raw image\n",
                occurrences(raw, "NUVREL-EXT4"));
    EXPECT_EQ(occurrences(raw, "NUVREL-EXT4"), 0U);
  }
  {
    const std::string image = newImage("quota.ext4", 16);
    test::commandOutput("mkfs.ext4 -q -m 5 " + shellQuoted(image));
    Mount mount = Mount::loop(image);
    const std::int64_t freeBefore = freeBytes(mount.point());
    CleanRun run;
    EXPECT_FALSE(run.cleaner.EraseFreeSpace(mount.root()));
    EXPECT_EQ(run.services.texts(), std::vector<std::string>{text(i18n::kTextQuotaPrevents)});
    EXPECT_EQ(freeBytes(mount.point()), freeBefore);
  }
}

// The cluster tips on ext4: a read-only file is erased and keeps its mode,
// times and content; a file of whole blocks, and one that another program
// has open, are not touched.
TEST(CleanerTips, Ext4KeepsModeTimesAndContent) {
  const std::string image = newImage("tips.ext4", 16);
  test::commandOutput("mkfs.ext4 -q -m 0 -b 4096 " + shellQuoted(image));
  Mount mount = Mount::loop(image);
  const std::string root = mount.root();
  writeFile(root + "odd.txt", markedLines("ODD", 200).substr(0, 5000));
  fs::create_directories(root + "sub");
  writeFile(root + "sub/whole.bin", std::string(8192, 'W'));
  ::chmod((root + "odd.txt").c_str(), 0444);
  writeFile(root + "busy.log", markedLines("BUSY", 200).substr(0, 5000));
  const struct stat odd = statOf(root + "odd.txt");
  const struct stat whole = statOf(root + "sub/whole.bin");
  const struct stat busy = statOf(root + "busy.log");
  // Another program has it open: its tip is left alone, as cutting it back
  // could drop what that program appends meanwhile.
  std::ifstream holder(root + "busy.log");
  CleanRun run;
  const DriveInfo drive = driveOf(image);
  ASSERT_EQ(drive.ClusterSize, 4096);
  EXPECT_EQ(run.cleaner.Run(drive, {false, true, false}), CleanEnd::Ok);
  const struct stat oddAfter = statOf(root + "odd.txt");
  EXPECT_EQ(oddAfter.st_mode, odd.st_mode);
  EXPECT_EQ(oddAfter.st_size, 5000);
  EXPECT_EQ(oddAfter.st_mtim.tv_nsec, odd.st_mtim.tv_nsec);
  EXPECT_EQ(readAll(root + "odd.txt"), markedLines("ODD", 200).substr(0, 5000));
  EXPECT_EQ(statOf(root + "sub/whole.bin").st_ctim.tv_nsec, whole.st_ctim.tv_nsec);
  EXPECT_EQ(statOf(root + "busy.log").st_ctim.tv_nsec, busy.st_ctim.tv_nsec);
  EXPECT_EQ(run.services.texts(),
            (std::vector<std::string>{text(i18n::kTextEraseTips), text(i18n::kTextError) + "11 " + root + "busy.log",
                                      text(i18n::kTextOk)}));
}

}  // namespace
}  // namespace nuvrel
