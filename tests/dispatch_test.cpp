/*
 * Covers the way from a found file to what the user gets: the target path built from its folder
 * and name, the preview of its text or picture, its content read into memory, and the numbered
 * names for files whose name is taken. Most cases are tables of input and expected result. The
 * read into memory needs a scanned volume, so that test scans a scratch copy of a FAT16 image and
 * compares the copy's digest from before the scan with the one at the end.
 */
#include "dispatch/dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dispatch/preview.h"
#include "platform/target_file.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

TEST(UndeleteTargetPath, StaysInsideTheTargetFolder) {
  struct Case {
    const char* path;
    const char* name;
    bool keep;
    const char* expected;
  };
  // The drive prefix is dropped and each folder is mapped by itself: two .. folders become __/__
  // and not two steps out of /saved, and a slash inside a name becomes an underscore, not a new
  // folder level.
  const Case cases[] = {
      {"C:\\A\\B\\", "name.txt", true, "/saved/A/B/name.txt"},
      {"C:\\A\\B\\", "name.txt", false, "/saved/name.txt"},
      {"C:\\", "root.txt", true, "/saved/root.txt"},
      {"C:\\..\\..\\etc\\", "passwd", true, "/saved/__/__/etc/passwd"},
      {"C:\\.\\x\\", "..", true, "/saved/_/x/__"},
      {"C:\\a/b\\", "c/d", true, "/saved/a_b/c_d"},
      {"C:\\\\\\twice\\", "n", true, "/saved/twice/n"},  // empty folder names vanish
  };
  for (const Case& c : cases) {
    TFoundFile file;
    file.Path = c.path;
    file.Name = c.name;
    EXPECT_EQ(UndeleteTargetPath(file, c.keep, "/saved").string(), c.expected) << c.path << c.name;
  }
  TFoundFile nul;
  nul.Path = "C:\\";
  // The length 3 is given because a std::string made from the bare literal would end at the NUL
  // and hold just a.
  nul.Name = std::string("a\0b", 3);
  EXPECT_EQ(UndeleteTargetPath(nul, true, "/saved").string(), "/saved/a_b");
}

// A text's first bytes in whatever encoding it was written, as UTF-8; a
// character cut by the end of what was read is left out; bytes that are no
// text give none.
TEST(Preview, TextInItsEncoding) {
  // Literals are split after \x9F because the hex escape would take the e that follows as another
  // digit. The bytes 3D D8 are the first half of a surrogate pair, so little-endian input that
  // ends there yields just h.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"plain\tline\r\n", "plain\tline\r\n"},
      {"\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"Gr\xC3\xBC\xC3", "Gr\xC3\xBC"},
      {std::string("\xFF\xFEh\0\xE9\0", 6), "h\xC3\xA9"},
      {std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8), "h\xF0\x9F\x98\x80"},
      {std::string("h\0i\0!\0", 6), "hi!"},
      {std::string("\0h\0i", 4), "hi"},
      {std::string("\xFF\xFEh\0\x3D\xD8", 6), "h"},
      {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {std::string(200, '\x01'), std::nullopt},
      {"PK\x03\x04\x14\0\0\0\x08\0", std::nullopt},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(PreviewText(bytes), text) << bytes;
}

TEST(Preview, PicturesByExtensionAndTheBytesReadIntoMemory) {
  // Capitals in an extension make no difference, and jpg without a dot is a whole name, not an
  // extension.
  const std::pair<const char*, PreviewKind> kinds[] = {
      {"holiday.jpeg", PreviewKind::Picture}, {"IMG_1.JPG", PreviewKind::Picture},
      {"shot.Png", PreviewKind::Picture},     {"anim.gif", PreviewKind::Picture},
      {"old.bmp", PreviewKind::Picture},      {"report.doc", PreviewKind::NotAvailable},
      {"README", PreviewKind::NotAvailable},  {"jpg", PreviewKind::NotAvailable},
      {"notes.TXT", PreviewKind::Text},       {"data.csv", PreviewKind::Text},
      {"index.html", PreviewKind::Text},      {"main.cpp", PreviewKind::Text},
  };
  for (const auto& [name, kind] : kinds) {
    TFoundFile file;
    file.Name = name;
    EXPECT_EQ(PreviewFoundFile(file), kind) << name;
  }

  fixture::VolumeSpec spec{fixture::FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("photo.jpg", fixture::patternContent(9, 70000)).remove("photo.jpg");
  const std::string image = test::copyToScratch(test::volumeImage("preview.img", spec), "preview-copy.img");
  const std::string before = test::digestOf("sha256sum", image);
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  ASSERT_EQ(session.program.catalogue.FoundCount(), 1);
  const TFoundFile& found = session.program.catalogue.FoundFiles[0];

  // The copy is made in memory: a file of the same name where the program
  // runs is neither replaced nor removed, and nothing is logged.
  const auto cwd = std::filesystem::current_path();
  // found.Name is relative, so from here on it names a file in the scratch folder, whose four
  // bytes would show an overwrite.
  std::filesystem::current_path(test::scratchDir());
  { std::ofstream(found.Name) << "mine"; }
  // The scan's own lines go first, so the check below sees just what the reads log.
  session.services.lines.clear();
  const auto bytes = ReadFoundFile(session.program, found, kPreviewMaxBytes);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), fixture::patternContent(9, 70000));
  EXPECT_FALSE(ReadFoundFile(session.program, found, 69999));  // above the cap: not read
  EXPECT_TRUE(session.services.lines.empty());
  EXPECT_EQ(std::filesystem::file_size(found.Name), 4u);
  int readBack = -1;
  platform::TargetFile memory = platform::TargetFile::createInMemory(found.Name, readBack);
  ASSERT_TRUE(memory.isOpen());
  // A file in memory has no place on disk to be kept at, and discarding it must leave the one of
  // the same name alone.
  EXPECT_FALSE(memory.keepAsIncomplete());
  memory.discard();
  ::close(readBack);
  EXPECT_EQ(std::filesystem::file_size(found.Name), 4u);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(test::digestOf("sha256sum", image), before);
}

// A run that took every numbered name says why the next file has none.
TEST(TargetFile, NoFreeNumberedNameIsAnErrorWithItsReason) {
  const std::string path = test::scratchDir() + "/numbers exhausted.txt";
  const Result<platform::OutputFolder> folder = platform::OutputFolder::open(test::scratchDir());
  ASSERT_TRUE(folder);
  // Numbering that starts at 10000 is already past its end, so create fails although no such file
  // exists.
  const platform::TargetFile target = platform::TargetFile::create(*folder, "numbers exhausted.txt", 10000);
  EXPECT_FALSE(target.isOpen());
  EXPECT_EQ(target.errorText(), std::strerror(EEXIST));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(NumberedName, KeepsTheExtensionAndFits255Bytes) {
  EXPECT_EQ(platform::numberedName("report.txt", 0), "report.txt");
  EXPECT_EQ(platform::numberedName("report.txt", 2), "report (2).txt");
  EXPECT_EQ(platform::numberedName("archive.tar.gz", 1), "archive.tar (1).gz");
  EXPECT_EQ(platform::numberedName("README", 1), "README (1)");
  EXPECT_EQ(platform::numberedName(".hidden", 1), ".hidden (1)");
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "ä";  // 400 bytes
  // The suffix with its blank takes 8 of the 255 bytes and leaves 247; each ä takes 2, so 246
  // bytes, or 123 letters, stay.
  const std::string cut = platform::numberedName(longName + ".txt", 3);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.substr(cut.size() - 8), " (3).txt");
  EXPECT_EQ(cut.substr(0, 246), longName.substr(0, 246));  // whole characters only
}

}  // namespace
}  // namespace nuvrel
