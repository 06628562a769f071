#include "platform/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace nuvrel::platform {
namespace {

constexpr mode_t kFileMode = 0644;
// Folders get what the umask leaves, as mkdir(1) makes them.
constexpr mode_t kFolderMode = 0777;
constexpr int kTemporaryAttempts = 100;

// A path held only to be named in: *at calls work on it, and a folder the
// user may write to but not list opens too.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

Failure failed(int error, const std::string& subject) { return Failure{Fault::TargetFailed, error, subject}; }

// Writes every byte; 0, or the system's error (ENOSPC for a write that took nothing).
int writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes the bytes to the file and closes it; 0, or the system's error.
int writeAndClose(FileDescriptor file, std::span<const std::uint8_t> bytes, bool durable) {
  int error = writeAll(file.get(), bytes);
  if (error == 0 && durable && ::fdatasync(file.get()) != 0) error = errno;
  if (::close(file.release()) != 0 && error == 0) error = errno;
  return error;
}

// ".nuvrel-1f3a9c04.tmp": short, so that it fits beside any name, and
// hidden, for it lives only until the rename.
std::string temporaryName(std::mt19937& random) {
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), ".nuvrel-%08x.tmp", static_cast<unsigned>(random()));
  return name.data();
}

// A folder opened without following a link fails on a link with ENOTDIR,
// even when it leads to a folder; the user is told ELOOP, as for a file.
int linkAsLoop(int at, const std::string& name, int error) {
  struct stat st {};
  const bool link =
      error == ENOTDIR && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  return link ? ELOOP : error;
}

bool isFolderName(const std::string& name) { return name.empty() || name == "." || name == ".."; }

// Opened without following a last link: ELOOP for one. The open may not
// wait (a pipe planted there would block it), and what is open must be a
// regular file (EINVAL otherwise).
Result<FileDescriptor> openRegular(const OutputFolder& folder, const std::string& name, int access) {
  FileDescriptor file(
      ::openat(folder.descriptor(), name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return failed(errno, folder.pathOf(name));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return failed(errno, folder.pathOf(name));
  if (!S_ISREG(st.st_mode)) return failed(EINVAL, folder.pathOf(name));
  return file;
}

}  // namespace

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (m_fd >= 0) ::close(m_fd);
}

int FileDescriptor::release() { return std::exchange(m_fd, -1); }

Result<OutputFolder> OutputFolder::open(const std::filesystem::path& folder) {
  const std::filesystem::path opened = folder.empty() ? std::filesystem::path(".") : folder;
  FileDescriptor fd(::open(opened.c_str(), kFolderFlags));
  if (fd.get() < 0) return failed(errno, folder.string());
  return OutputFolder(std::move(fd), folder);
}

Result<OutputFolder> OutputFolder::below(const std::filesystem::path& relative) const {
  Result<OutputFolder> current = duplicate();
  if (!current) return current;
  for (const std::filesystem::path& part : relative) {
    const std::string name = part.string();
    // Only names of the folder's own: nothing above it, nothing from the root.
    if (isFolderName(name) || part.has_root_directory()) return failed(EINVAL, current->pathOf(name));
    const int at = current->descriptor();
    if (::mkdirat(at, name.c_str(), kFolderMode) != 0 && errno != EEXIST) return failed(errno, current->pathOf(name));
    FileDescriptor next(::openat(at, name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (next.get() < 0) return failed(linkAsLoop(at, name, errno), current->pathOf(name));
    current = OutputFolder(std::move(next), current->m_path / name);
  }
  return current;
}

Result<OutputFolder> OutputFolder::duplicate() const {
  FileDescriptor fd(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
  if (fd.get() < 0) return failed(errno, m_path.string());
  return OutputFolder(std::move(fd), m_path);
}

std::string OutputFolder::pathOf(const std::string& name) const { return (m_path / name).string(); }

Result<FileDescriptor> OutputFolder::createFile(const std::string& name) const {
  if (isFolderName(name)) return failed(EISDIR, pathOf(name));
  FileDescriptor file(
      ::openat(m_fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (file.get() < 0) return failed(errno, pathOf(name));
  return file;
}

Result<FileDescriptor> OutputFolder::openRegularFile(const std::string& name) const {
  return openRegular(*this, name, O_WRONLY);
}

Result<std::string> OutputFolder::readRegularFile(const std::string& name) const {
  Result<FileDescriptor> file = openRegular(*this, name, O_RDONLY);
  if (!file) return file.failure();
  std::string text;
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t n = ::read(file->get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno, pathOf(name));
    if (n == 0) return text;
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

Result<> OutputFolder::writeNewFile(const std::string& name, std::span<const std::uint8_t> bytes) const {
  Result<FileDescriptor> file = createFile(name);
  if (!file) return file.failure();
  if (const int error = writeAndClose(std::move(*file), bytes, false); error != 0) {
    ::unlinkat(m_fd.get(), name.c_str(), 0);
    return failed(error, pathOf(name));
  }
  return Done{};
}

Result<> OutputFolder::replaceFile(const std::string& name, std::span<const std::uint8_t> bytes) const {
  if (isFolderName(name)) return failed(EISDIR, pathOf(name));
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string temporary = temporaryName(random);
    Result<FileDescriptor> file = createFile(temporary);
    if (!file && file.failure().systemError == EEXIST) continue;
    if (!file) return failed(file.failure().systemError, pathOf(name));
    // The new file is whole on the disk before it takes the name.
    int error = writeAndClose(std::move(*file), bytes, true);
    if (error == 0 && ::renameat(m_fd.get(), temporary.c_str(), m_fd.get(), name.c_str()) != 0) error = errno;
    if (error == 0) return Done{};
    ::unlinkat(m_fd.get(), temporary.c_str(), 0);
    return failed(error, pathOf(name));
  }
  return failed(EEXIST, pathOf(name));
}

Result<> OutputFolder::removeFile(const std::string& name) const {
  if (::unlinkat(m_fd.get(), name.c_str(), 0) != 0 && errno != ENOENT) return failed(errno, pathOf(name));
  return Done{};
}

Result<FileInFolder> OpenFolderOf(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (isFolderName(name)) return failed(EISDIR, file.string());
  Result<OutputFolder> folder = OutputFolder::open(file.parent_path());
  if (!folder) return folder.failure();
  return FileInFolder{std::move(*folder), name};
}

}  // namespace nuvrel::platform
