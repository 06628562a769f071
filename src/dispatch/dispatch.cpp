#include "dispatch/dispatch.h"

#include "fat/fat_scan.h"
#include "fat/fat_undelete.h"
#include "fat/fat_wipe.h"
#include "ntfs/ntfs_scan.h"
#include "ntfs/ntfs_undelete.h"
#include "ntfs/ntfs_wipe.h"
#include "platform/target_file.h"

namespace nuvrel {
namespace {

bool isFat(const std::string& fileSystem) { return fileSystem == "FAT32" || fileSystem == "FAT"; }

// "C:\Documents\Old\" → "Documents/Old", each folder made safe.
std::filesystem::path relativeFolder(const std::string& path) {
  std::filesystem::path relative;
  const std::string folders = path.size() > 3 ? path.substr(3) : std::string{};
  std::size_t start = 0;
  while (start < folders.size()) {
    std::size_t end = folders.find('\\', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start) relative /= platform::SafePathComponent(folders.substr(start, end - start));
    start = end + 1;
  }
  return relative;
}

}  // namespace

bool ScanCurrentDrive(Program& program) {
  const DriveInfo* drive = program.catalogue.CurrentDriveInfo();
  if (drive == nullptr) return false;
  if (isFat(drive->FileSystem)) return fat::FatScan(program);
  if (drive->FileSystem == "NTFS") return ntfs::NtfsScan(program);
  return false;
}

std::filesystem::path UndeleteTargetPath(const TFoundFile& file, bool keepFolderStructure,
                                         const std::filesystem::path& targetFolder) {
  std::filesystem::path target = targetFolder;
  if (keepFolderStructure) target /= relativeFolder(file.Path);
  return target / platform::SafePathComponent(file.Name);
}

bool UndeleteFoundFile(Program& program, const TFoundFile& file, bool keepFolderStructure,
                       const std::filesystem::path& targetFolder) {
  const std::filesystem::path target = UndeleteTargetPath(file, keepFolderStructure, targetFolder);
  if (keepFolderStructure) {
    // A folder that cannot be made shows up as the target file's own error.
    std::error_code ignored;
    std::filesystem::create_directories(target.parent_path(), ignored);
  }
  if (isFat(file.FileSystem)) return fat::FatUndeleteFile(program, file, target.string());
  if (file.FileSystem == "NTFS") return ntfs::NtfsUndeleteFile(program, file, target.string());
  return false;
}

bool WipeFoundFile(Program& program, const TFoundFile& file) {
  if (isFat(file.FileSystem)) return fat::FatWipeFile(program, file);
  if (file.FileSystem == "NTFS") return ntfs::NtfsWipeFile(program, file);
  return false;
}

}  // namespace nuvrel
