#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "cleaner/cleaner.h"
#include "cleaner/file_attributes.h"
#include "i18n/text_numbers.h"

namespace nuvrel::cleaner {
namespace {

constexpr std::int64_t kChunkClusters = 256;
constexpr std::int64_t kSmallPiece = 4096;
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

// The files of one free-space erasure. The two large ones lose their names
// as soon as they are open, so that the space returns even if the program
// dies; the small ones keep theirs (on NTFS each holds an MFT record) and
// are removed when this ends, on every path.
class FillFiles {
 public:
  FillFiles() = default;
  FillFiles(const FillFiles&) = delete;
  FillFiles& operator=(const FillFiles&) = delete;
  FillFiles(FillFiles&&) = delete;
  FillFiles& operator=(FillFiles&&) = delete;
  ~FillFiles() { release(); }

  // Opens a new file for the space and takes its name away at once; nothing
  // (errno set) when it cannot be made.
  static std::optional<WipeFile> openNameless(const std::string& path, int extraFlags) {
    WipeFile file;
    file.fd = ::open(path.c_str(), kOpenFlags | extraFlags, 0600);
    if (file.fd < 0) return std::nullopt;
    ::unlink(path.c_str());
    return file;
  }

  // Makes the file's writes bypass the cache where the file system allows
  // it, else has each pass forced to the disk. Asked after the file is made:
  // an open that asks for it is refused only after it has made the file.
  static void bypassCache(WipeFile& file) {
    const int flags = ::fcntl(file.fd, F_GETFL);
    file.syncEachPass = flags < 0 || ::fcntl(file.fd, F_SETFL, flags | O_DIRECT) != 0;
  }

  void hold(int fd) { m_descriptors.push_back(fd); }
  void keepName(const std::string& path) { m_names.push_back(path); }

  void release() {
    for (const int fd : m_descriptors) ::close(fd);
    m_descriptors.clear();
    for (const std::string& name : m_names) ::unlink(name.c_str());
    m_names.clear();
  }

 private:
  std::vector<int> m_descriptors;
  std::vector<std::string> m_names;
};

}  // namespace

bool Cleaner::EraseFreeSpace(const std::string& root) {
  struct statvfs space {};
  if (::statvfs(root.c_str(), &space) != 0 || space.f_bsize == 0) {
    log(i18n::kTextNoClusterSize, std::to_string(errno));
    return false;
  }
  const auto clusterBytes = static_cast<std::int64_t>(space.f_bsize);
  const auto available = static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
  const auto totalFree = static_cast<std::int64_t>(space.f_bfree) * static_cast<std::int64_t>(space.f_frsize);
  // Blocks this user may not fill (a quota, blocks kept for root) would keep what they hold.
  if (available != totalFree) {
    log(i18n::kTextQuotaPrevents);
    return false;
  }

  FillFiles files;
  std::optional<WipeFile> large = FillFiles::openNameless(root + "DELTEMP00000", 0);
  if (!large) {
    log(i18n::kTextCannotCreateCleanFile, std::to_string(errno));
    return false;
  }
  FillFiles::bypassCache(*large);
  files.hold(large->fd);
  startProgress();
  m_patterns.discard();

  // The large file grows by 256 clusters at a time until the disk is full.
  const std::int64_t chunk = clusterBytes * kChunkClusters;
  std::int64_t written = 0;
  std::int64_t writes = 0;
  while (!stopped()) {
    m_services.pump_messages();
    if (!WipeWrite(*large, chunk)) break;
    written += chunk;
    if (++writes % 10 == 0) progress(std::min<std::int64_t>(100, written * 100 / std::max<std::int64_t>(1, totalFree)));
  }

  // What is left is less than one chunk: the second file takes it in ever
  // smaller pieces, written through to the disk.
  if (!stopped()) {
    if (std::optional<WipeFile> second = FillFiles::openNameless(root + "DELTEMP00001", O_SYNC)) {
      files.hold(second->fd);
      FillWithShrinkingPieces(*second, chunk / 2);
    }
  }

  // Then small files until no new one can be made or holds a byte: on NTFS
  // each takes a free MFT record and keeps its bytes inside it.
  for (std::int64_t counter = 1; !stopped(); ++counter) {
    m_services.pump_messages();
    const std::string path = root + ZeroPadded(counter, 12);
    WipeFile small;
    small.fd = ::open(path.c_str(), kOpenFlags, 0600);
    if (small.fd < 0) break;
    files.keepName(path);
    MarkHidden(path);
    const bool wrote = FillWithShrinkingPieces(small, kSmallPiece);
    ::close(small.fd);
    if (!wrote) break;
  }

  files.release();
  progress(100);
  return true;
}

}  // namespace nuvrel::cleaner
