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

// The file is read and changed only through descriptors of the one it was
// opened as: its name may be swapped for a link to another file (root's,
// say) at any moment, and a path would then lead there.
std::string reopenPath(int pathDescriptor) { return "/proc/self/fd/" + std::to_string(pathDescriptor); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A new descriptor of the file the O_PATH descriptor holds, checked to be that file.
int reopen(int pathDescriptor, const struct stat& seen, int flags) {
  const int fd = ::open(reopenPath(pathDescriptor).c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !sameFile(st, seen))) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

TipFacts FactsOf(int file, const struct stat& st) {
  TipFacts facts;
  facts.ntfsAttributes = NtfsAttributes(file);
  if (facts.ntfsAttributes) {
    facts.skip = (*facts.ntfsAttributes & (kAttrCompressed | kAttrEncrypted | kAttrSparse)) != 0;
    facts.readOnly = (*facts.ntfsAttributes & kAttrReadOnly) != 0;
    return facts;
  }
  facts.readOnly = (st.st_mode & S_IWUSR) == 0;
  // Some FUSE file systems count no blocks at all; only a file with fewer
  // blocks than its length is taken for a sparse one.
  facts.skip = st.st_blocks > 0 && st.st_blocks * 512 < st.st_size;
  int flags = 0;
  if (::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0)
    facts.skip = facts.skip || (static_cast<unsigned>(flags) & (FS_COMPR_FL | FS_ENCRYPT_FL)) != 0;
  return facts;
}

// The mode given back is the one seen on this very file, set-user-ID and
// set-group-ID bits included only when it had them.
bool SetReadOnly(int file, const struct stat& st, const TipFacts& facts, bool readOnly) {
  if (facts.ntfsAttributes)
    return SetNtfsAttributes(file, readOnly ? *facts.ntfsAttributes : (*facts.ntfsAttributes & ~kAttrReadOnly));
  return ::fchmod(file, readOnly ? st.st_mode & 07777 : (st.st_mode & 07777) | S_IWUSR) == 0;
}

// Gives the file back what writing its tip changed: the NTFS driver marks a
// written file for archiving, and a read-only one was made writable.
void RestoreAttributes(int held, const struct stat& st, const TipFacts& facts) {
  const Descriptor file(reopen(held, st, O_RDONLY));
  if (file.fd < 0) return;
  if (facts.ntfsAttributes) {
    if (NtfsAttributes(file.fd) != facts.ntfsAttributes) SetNtfsAttributes(file.fd, *facts.ntfsAttributes);
  } else if (facts.readOnly) {
    SetReadOnly(file.fd, st, facts, true);
  }
}

}  // namespace

void Cleaner::EraseClusterTips(const std::string& root, std::int32_t clusterSize, std::int64_t usedBytes) {
  m_tips = {clusterSize, usedBytes, 0, 0};
  startProgress();
  const LeaseBreakSignalIgnored leaseSignal;
  const Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (clusterSize > 0 && folder.fd >= 0 && ::fstat(folder.fd, &st) == 0)
    EraseTipsInFolder(folder.fd, root.ends_with('/') ? root : root + "/", st.st_dev);
  progress(100);
}

void Cleaner::EraseTipsInFolder(int folder, const std::string& shown, dev_t device) {
  // The listing gets its own descriptor: closedir closes it.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0)), &::closedir);
  if (!dir) return;
  while (!stopped()) {
    m_services.pump_messages();
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string name(static_cast<const char*>(entry->d_name));
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != device) continue;
    // Another file system mounted below the root is not this drive.
    if (S_ISDIR(st.st_mode)) {
      const Descriptor sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat opened {};
      if (sub.fd >= 0 && ::fstat(sub.fd, &opened) == 0 && sameFile(opened, st))
        EraseTipsInFolder(sub.fd, shown + name + "/", device);
    }
    if (!S_ISREG(st.st_mode)) continue;
    EraseTipOfFile(folder, name, shown + name, st);
    m_tips.bytesSeen += st.st_size;
    if (m_tips.filesHandled % 500 == 0 && m_tips.usedBytes > 0)
      progress(std::min<std::int64_t>(
          100, std::llround(static_cast<double>(m_tips.bytesSeen) * 100.0 / static_cast<double>(m_tips.usedBytes))));
  }
}

void Cleaner::EraseTipOfFile(int folder, const std::string& name, const std::string& path, const struct stat& listed) {
  const Descriptor held(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // Replaced since the folder was read: what now has the name is not looked at.
  if (held.fd < 0 || ::fstat(held.fd, &st) != 0 || !S_ISREG(st.st_mode) || !sameFile(st, listed)) return;
  TipFacts facts;
  {
    // Closed before the tip is written: a write lease is refused while any
    // other descriptor reads the file, this one too.
    const Descriptor reader(reopen(held.fd, st, O_RDONLY));
    if (reader.fd < 0) {
      log(i18n::kTextError, std::to_string(errno) + " " + path);
      return;
    }
    facts = FactsOf(reader.fd, st);
    if (facts.skip) {
      m_services.out_text(i18n::OwnText(m_languageBase, i18n::kOwnTipLeftAlone, {path}), MsgKind::Plain, false);
      return;
    }
    ++m_tips.filesHandled;
    // A file kept inside its record (NTFS) or its inode has no cluster and so
    // no tip; writing one would move it out into a cluster of its own.
    if (TipOf(st.st_size) == 0 || st.st_blocks * 512 < m_tips.clusterSize) return;
    if (facts.readOnly && !SetReadOnly(reader.fd, st, facts, false)) {
      log(i18n::kTextError, std::to_string(errno) + " " + path);
      return;
    }
  }
  EraseClusterTip(held.fd, st, path);
  RestoreAttributes(held.fd, st, facts);
}

std::int64_t Cleaner::TipOf(std::int64_t size) const {
  const std::int64_t tip = (size / m_tips.clusterSize + 1) * m_tips.clusterSize - size;
  return tip > 0 && tip < m_tips.clusterSize ? tip : 0;
}

void Cleaner::EraseClusterTip(int held, const struct stat& seen, const std::string& path) {
  const Descriptor file(reopen(held, seen, O_RDWR | O_SYNC));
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
