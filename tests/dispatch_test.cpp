#include "dispatch/dispatch.h"

#include <gtest/gtest.h>

#include "platform/target_file.h"

namespace nuvrel {
namespace {

TEST(UndeleteTargetPath, StaysInsideTheTargetFolder) {
  struct Case {
    const char* path;
    const char* name;
    bool keep;
    const char* expected;
  };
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
  nul.Name = std::string("a\0b", 3);
  EXPECT_EQ(UndeleteTargetPath(nul, true, "/saved").string(), "/saved/a_b");
}

TEST(NumberedName, KeepsTheExtensionAndFits255Bytes) {
  EXPECT_EQ(platform::numberedName("report.txt", 0), "report.txt");
  EXPECT_EQ(platform::numberedName("report.txt", 2), "report (2).txt");
  EXPECT_EQ(platform::numberedName("archive.tar.gz", 1), "archive.tar (1).gz");
  EXPECT_EQ(platform::numberedName("README", 1), "README (1)");
  EXPECT_EQ(platform::numberedName(".hidden", 1), ".hidden (1)");
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "ä";  // 400 bytes
  const std::string cut = platform::numberedName(longName + ".txt", 3);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.substr(cut.size() - 8), " (3).txt");
  EXPECT_EQ(cut.substr(0, 246), longName.substr(0, 246));  // whole characters only
}

}  // namespace
}  // namespace nuvrel
