#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cleaner/cleaner.h"
#include "cleaner/file_attributes.h"
#include "i18n/text_numbers.h"
#include "ntfs/ntfs_volume.h"
#include "volume/program.h"

namespace nuvrel::cleaner {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFilesPerFolder = 3000;
constexpr std::int64_t kFilesPerQuery = 20;

// The temporary folders of one run; whatever is still listed is removed
// when the run ends, however it ends.
class TempFolders {
 public:
  TempFolders() = default;
  TempFolders(const TempFolders&) = delete;
  TempFolders& operator=(const TempFolders&) = delete;
  TempFolders(TempFolders&&) = delete;
  TempFolders& operator=(TempFolders&&) = delete;
  ~TempFolders() {
    for (const std::string& folder : m_folders) DeleteTree(folder);
  }

  void add(const std::string& folder) { m_folders.push_back(folder); }
  [[nodiscard]] const std::vector<std::string>& list() const { return m_folders; }
  void clear() { m_folders.clear(); }

 private:
  std::vector<std::string> m_folders;
};

// Whether a folder is what an interrupted run of this erasure leaves:
// nothing but empty files named by twelve digits.
bool IsLeftoverTempFolder(const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const bool digits =
        name.size() == 12 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || !entry.is_regular_file(error) || entry.file_size(error) != 0) return false;
  }
  return !error;
}

// Records below 24 belong to the file system. ntfs-3g keeps 24 to 63 for
// the MFT's own extension records and never gives them to a file, so they
// may stay free for good; drivers that do give them out take the lowest
// free record first, and have taken those before any above 63.
constexpr std::int64_t kFirstFileRecord = 64;

// Whether the MFT's bitmap marks every record a file may have had, below the count, in use.
bool NoFreeRecordBelow(const std::vector<std::uint8_t>& bitmap, std::int64_t records) {
  for (std::int64_t r = kFirstFileRecord; r < records; ++r) {
    const auto byte = static_cast<std::size_t>(r / 8);
    if (byte >= bitmap.size() || (bitmap[byte] & (1U << static_cast<unsigned>(r % 8))) == 0) return false;
  }
  return true;
}

}  // namespace

bool Cleaner::MakeTempFolder(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) {
    // An earlier run that was cut off left it; a folder of the user's of the same name is never touched.
    if (!IsLeftoverTempFolder(folder) || !DeleteTree(folder)) return false;
  }
  if (::mkdir(folder.c_str(), 0700) != 0) return false;
  MarkHidden(folder);
  return true;
}

bool Cleaner::EraseDirectoryEntries(const DriveInfo& drive, const std::string& root) {
  if (drive.FileSystem != FileSystemKind::Ntfs) {
    log(i18n::kTextNotNtfs);
    return false;
  }
  // The figures come from the volume itself; its reader logs nowhere.
  QuietRunServices quiet;
  Program reader(quiet);
  const std::optional<ntfs::MftValidData> start = ntfs::ReadMftValidData(reader.context, drive, false);
  if (!start || start->bytesPerRecord <= 0) {
    progress(100);
    return false;
  }
  const std::int64_t records = std::max<std::int64_t>(1, start->validDataLength / start->bytesPerRecord);
  // Every free record is taken after this many files at most; a driver that
  // has not written the grown MFT by then is asked to, and one that never
  // does ends the loop rather than filling the disk.
  const std::int64_t flushFrom = records + kFilesPerFolder;
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::int64_t validDataLength = start->validDataLength;
  bool consumed = false;

  TempFolders folders;
  startProgress();
  std::string folder;
  std::int64_t files = 0;
  std::int64_t folderCount = 0;
  do {
    m_services.pump_messages();
    if (files % kFilesPerFolder == 0) {
      folder = root + "TMPDIR" + ZeroPadded(folderCount++, 6);
      if (!MakeTempFolder(folder)) break;
      folders.add(folder);
    }
    const std::string path = folder + "/" + ZeroPadded(files, 12);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) break;
    ++files;
    if (files % 500 == 0) progress(std::min<std::int64_t>(50, files * kFilesPerFolder / records));
    ::close(fd);
    if (files % kFilesPerQuery == 0) {
      if (files > flushFrom && rootFd >= 0) ::syncfs(rootFd);
      // A driver may grow the MFT before it hands out the free records low
      // in it (ntfs-3g does, past the last record it gave): once it has
      // grown, the MFT's bitmap must also show none free below the start.
      const bool grown = validDataLength > start->validDataLength;
      const std::optional<ntfs::MftValidData> now = ntfs::ReadMftValidData(reader.context, drive, grown);
      if (!now || files > 2 * flushFrom) break;
      validDataLength = now->validDataLength;
      consumed = grown && (!now->recordBitmap || NoFreeRecordBelow(*now->recordBitmap, records));
    }
  } while (!consumed && !stopped());

  const std::int64_t reached = m_progress;
  const auto count = static_cast<std::int64_t>(folders.list().size());
  for (std::int64_t i = 1; i <= count; ++i) {
    const std::string& made = folders.list()[static_cast<std::size_t>(i - 1)];
    progress(reached + i * (100 - reached) / count);
    DeleteTree(made);
    m_services.pump_messages();
  }
  folders.clear();
  if (rootFd >= 0) ::close(rootFd);
  progress(100);
  return consumed;
}

}  // namespace nuvrel::cleaner
