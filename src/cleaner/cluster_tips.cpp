#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>
#include <string>

#include "cleaner/cleaner.h"
#include "cleaner/file_attributes.h"
#include "i18n/own_text.h"
#include "i18n/text_numbers.h"

namespace nuvrel::cleaner {
namespace {

constexpr const char* kNtfsCreationTime = "system.ntfs_crtime";

// A write lease makes the file ours alone while its tip is written: it is
// refused while any other process has the file open, and anyone who opens
// it meanwhile waits until it is released. The kernel announces such an
// opening with a signal whose default action would end the program.
class LeaseBreakSignalIgnored {
 public:
  LeaseBreakSignalIgnored() { ::sigaction(SIGIO, &kIgnore, &m_previous); }
  LeaseBreakSignalIgnored(const LeaseBreakSignalIgnored&) = delete;
  LeaseBreakSignalIgnored& operator=(const LeaseBreakSignalIgnored&) = delete;
  LeaseBreakSignalIgnored(LeaseBreakSignalIgnored&&) = delete;
  LeaseBreakSignalIgnored& operator=(LeaseBreakSignalIgnored&&) = delete;
  ~LeaseBreakSignalIgnored() { ::sigaction(SIGIO, &m_previous, nullptr); }

 private:
  static inline const struct sigaction kIgnore = [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    return action;
  }();
  struct sigaction m_previous {};
};

struct Descriptor {
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// What the walk needs to know of a file before its tip is touched.
struct TipFacts {
  bool skip = false;  // compressed, encrypted or sparse
  bool readOnly = false;
  std::optional<std::uint32_t> ntfsAttributes;
};

TipFacts FactsOf(const std::string& path, const struct stat& st) {
  TipFacts facts;
  facts.ntfsAttributes = NtfsAttributes(path);
  if (facts.ntfsAttributes) {
    facts.skip = (*facts.ntfsAttributes & (kAttrCompressed | kAttrEncrypted | kAttrSparse)) != 0;
    facts.readOnly = (*facts.ntfsAttributes & kAttrReadOnly) != 0;
    return facts;
  }
  facts.readOnly = (st.st_mode & S_IWUSR) == 0;
  // Some FUSE file systems count no blocks at all; only a file with fewer
  // blocks than its length is taken for a sparse one.
  facts.skip = st.st_blocks > 0 && st.st_blocks * 512 < st.st_size;
  const Descriptor probe(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  int flags = 0;
  if (probe.fd >= 0 && ::ioctl(probe.fd, FS_IOC_GETFLAGS, &flags) == 0)
    facts.skip = facts.skip || (static_cast<unsigned>(flags) & (FS_COMPR_FL | FS_ENCRYPT_FL)) != 0;
  return facts;
}

bool SetReadOnly(const std::string& path, const struct stat& st, const TipFacts& facts, bool readOnly) {
  if (facts.ntfsAttributes)
    return SetNtfsAttributes(path, readOnly ? *facts.ntfsAttributes : (*facts.ntfsAttributes & ~kAttrReadOnly));
  return ::chmod(path.c_str(), readOnly ? st.st_mode & 07777 : (st.st_mode & 07777) | S_IWUSR) == 0;
}

}  // namespace

void Cleaner::EraseClusterTips(const std::string& root, std::int32_t clusterSize, std::int64_t usedBytes) {
  m_tips = {clusterSize, usedBytes, 0, 0};
  startProgress();
  const LeaseBreakSignalIgnored leaseSignal;
  struct stat st {};
  if (clusterSize > 0 && ::lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) EraseTipsInFolder(root, st.st_dev);
  progress(100);
}

void Cleaner::EraseTipsInFolder(const std::string& folder, dev_t device) {
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(base.c_str()), &::closedir);
  if (!dir) return;
  while (!stopped()) {
    m_services.pump_messages();
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string name(static_cast<const char*>(entry->d_name));
    if (name == "." || name == "..") continue;
    const std::string path = base + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    // Another file system mounted below the root is not this drive.
    if (S_ISDIR(st.st_mode) && st.st_dev == device) EraseTipsInFolder(path + "/", device);
    if (!S_ISREG(st.st_mode) || st.st_dev != device) continue;
    EraseTipOfFile(path, st);
    m_tips.bytesSeen += st.st_size;
    if (m_tips.filesHandled % 500 == 0 && m_tips.usedBytes > 0)
      progress(std::min<std::int64_t>(
          100, std::llround(static_cast<double>(m_tips.bytesSeen) * 100.0 / static_cast<double>(m_tips.usedBytes))));
  }
}

void Cleaner::EraseTipOfFile(const std::string& path, const struct stat& st) {
  const TipFacts facts = FactsOf(path, st);
  if (facts.skip) {
    m_services.out_text(i18n::OwnText(m_languageBase, i18n::kOwnTipLeftAlone, {path}), MsgKind::Plain, false);
    return;
  }
  ++m_tips.filesHandled;
  // A file kept inside its record (NTFS) or its inode has no cluster and so
  // no tip; writing one would move it out into a cluster of its own.
  if (TipOf(st.st_size) == 0 || st.st_blocks * 512 < m_tips.clusterSize) return;
  if (facts.readOnly && !SetReadOnly(path, st, facts, false)) {
    log(i18n::kTextError, std::to_string(errno) + " " + path);
    return;
  }
  EraseClusterTip(path);
  // The NTFS driver marks a written file for archiving: all its attributes go back.
  if (facts.ntfsAttributes) {
    if (NtfsAttributes(path) != facts.ntfsAttributes) SetNtfsAttributes(path, *facts.ntfsAttributes);
  } else if (facts.readOnly) {
    SetReadOnly(path, st, facts, true);
  }
}

std::int64_t Cleaner::TipOf(std::int64_t size) const {
  const std::int64_t tip = (size / m_tips.clusterSize + 1) * m_tips.clusterSize - size;
  return tip > 0 && tip < m_tips.clusterSize ? tip : 0;
}

void Cleaner::EraseClusterTip(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDWR | O_SYNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || ::fcntl(file.fd, F_SETLEASE, F_WRLCK) != 0) {
    log(i18n::kTextError, std::to_string(errno) + " " + path);
    return;
  }
  std::array<std::uint8_t, 8> creationTime{};
  const bool hasCreationTime = ::fgetxattr(file.fd, kNtfsCreationTime, creationTime.data(), creationTime.size()) ==
                               static_cast<ssize_t>(creationTime.size());
  const std::int64_t size = st.st_size;
  if (const std::int64_t tip = TipOf(size); tip > 0) {
    WipeFile wiped{file.fd, size, false};
    WipeWrite(wiped, tip);
    // Cut back even when the disk filled up part way.
    if (::ftruncate(file.fd, size) != 0) log(i18n::kTextError, std::to_string(errno) + " " + path);
    const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
    ::futimens(file.fd, times.data());
    if (hasCreationTime) ::fsetxattr(file.fd, kNtfsCreationTime, creationTime.data(), creationTime.size(), 0);
  }
  ::fcntl(file.fd, F_SETLEASE, F_UNLCK);
}

}  // namespace nuvrel::cleaner
