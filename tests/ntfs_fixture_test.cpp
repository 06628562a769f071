#include <gtest/gtest.h>

#include <cstdlib>

#include "dispatch/dispatch.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

TEST(NtfsFixtures, Probe) {
  const char* name = std::getenv("PROBE");
  if (name == nullptr) name = "dftt-7-ntfs-undel.dd";
  test::Session session({test::fixtureImage(name)});
  ASSERT_TRUE(session.scan());
  const std::string target = test::scratchDir() + "/probe";
  std::filesystem::create_directories(target);
  for (const auto& f : session.program.catalogue.FoundFiles) {
    UndeleteFoundFile(session.program, f, false, target);
    std::printf("%d|%s|%s|%lld|%d|%f|%s\n", f.RecordNo, f.Path.c_str(), f.Name.c_str(), (long long)f.Size, f.Status,
                f.Modified, test::digestOf("md5sum", UndeleteTargetPath(f, false, target).string()).c_str());
  }
  for (const auto& l : session.services.lines) std::printf("LOG %s\n", l.text.c_str());
}

}  // namespace
}  // namespace nuvrel
