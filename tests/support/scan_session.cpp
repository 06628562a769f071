/*
 * Drives the program's scan from tests and compares its results with those of system tools. A
 * Session attaches its images on construction; scan() then fills the catalogue's found files,
 * which find(), foundPaths() and expectScanAsFls() read. The digest and copy helpers work on plain
 * files, apart from any session.
 */
#include "support/scan_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dispatch/dispatch.h"
#include "dispatch/drive_list.h"
#include "support/test_volumes.h"

namespace nuvrel::test {

void AttachOnly(Catalogue& catalogue, const std::vector<std::string>& images) {
  get_drives(catalogue, images);
  auto& drives = catalogue.Drives;
  // Keeps a drive only if its Source equals one of the given strings exactly, so another spelling
  // of the same path would drop it.
  drives.erase(std::remove_if(drives.begin(), drives.end(),
                              [&](const DriveInfo& drive) {
                                return std::find(images.begin(), images.end(), drive.Source) == images.end();
                              }),
               drives.end());
}

Session::Session(const std::vector<std::string>& images) { AttachOnly(program.catalogue, images); }

bool Session::scan(std::size_t driveIndex) {
  // ScanCurrentDrive takes no index, so the drive must be chosen before the call.
  program.catalogue.CurrentDrive = static_cast<std::int32_t>(driveIndex);
  program.catalogue.ResetFolderList(program.catalogue.CurrentDrive);
  return ScanCurrentDrive(program);
}

// The first match wins. The pointer leads into the catalogue's own list, so use it before another
// scan changes that list.
const TFoundFile* Session::find(const std::string& path, const std::string& name) const {
  for (const TFoundFile& file : program.catalogue.FoundFiles)
    if (file.Path == path && file.Name == name) return &file;
  return nullptr;
}

std::vector<std::string> Session::foundPaths() const {
  std::vector<std::string> out;
  for (const TFoundFile& file : program.catalogue.FoundFiles) out.push_back(file.Path + file.Name);
  return out;
}

void Session::expectScanAsFls(const std::string& image) {
  EXPECT_TRUE(scan());
  std::vector<std::string> found;
  for (const TFoundFile& f : program.catalogue.FoundFiles) found.push_back(f.Name);
  // The expected names are sorted and the found ones are not, so order and duplicates count too.
  EXPECT_EQ(found, deletedFilesByFls(image));
  for (const auto& line : services.lines) EXPECT_NE(line.kind, MsgKind::Error) << line.text;
}

std::string digestOf(const std::string& tool, const std::string& path) {
  const std::string out = commandOutput(tool + " '" + path + "'");
  return out.substr(0, out.find(' '));
}

std::string digestOfBytes(const std::string& tool, const std::string& bytes) {
  // The tools read files, so the bytes are saved first; the counter gives each call its own,
  // digest-0, then digest-1.
  static int counter = 0;
  const std::string path = scratchDir() + "/digest-" + std::to_string(counter++);
  fixture::ByteImage image(bytes.size());
  image.bytes(0, bytes);
  image.save(path);
  return digestOf(tool, path);
}

std::string copyToScratch(const std::string& path, const std::string& name) {
  const std::string copy = scratchDir() + "/" + name;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

}  // namespace nuvrel::test
