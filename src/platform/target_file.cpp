/*
 * Creates the files that receive recovered content, under names that are still free, and makes the
 * folder they go in when it is missing. A TargetFile starts in create, createInMemory or notMade,
 * takes bytes through write, and ends in close, discard or keepAsIncomplete. It holds the
 * descriptor, its own handle on the folder and the name in it, so renames and removals go through
 * that handle, while m_error keeps the last failure. The modification time has to be set while the
 * descriptor is open; afterwards the call does nothing.
 */
#include "platform/target_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace nuvrel::platform {
namespace {

constexpr std::size_t kNameMaxBytes = 255;
constexpr int kMaxAttempts = 10000;

// Shortens to at most max bytes without cutting a UTF-8 character.
std::string cutBytes(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  // s[end] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves back:
  // "aé" is 61 C3 A9, so with max 2 it goes from A9 to C3 and "a" is left.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace

std::string SafePathComponent(const std::string& name) {
  // Replaced whole, because the loop below would find no character to change in them.
  if (name == "." || name == "..") return std::string(name.size(), '_');
  std::string safe = name;
  // ":" joins a file and its stream's name; FAT and exFAT targets refuse it.
  for (char& c : safe)
    if (c == '/' || c == '\0' || c == ':') c = '_';
  return cutBytes(safe, kNameMaxBytes);
}

std::string suffixedName(const std::string& name, const std::string& suffix) {
  const std::size_t dot = name.rfind('.');
  // A dot in first place starts no extension: ".profile" with " (1)" becomes ".profile (1)".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  std::string stem = hasExtension ? name.substr(0, dot) : name;
  std::string extension = hasExtension ? name.substr(dot) : std::string{};
  // With at most 127 bytes here, a suffix of up to 128 keeps the next subtraction from going below
  // zero. A 300-byte name ending in ".txt" with " (2)" gets a stem of 255 - 4 - 4 = 247 bytes.
  extension = cutBytes(extension, kNameMaxBytes / 2);
  stem = cutBytes(stem, kNameMaxBytes - extension.size() - suffix.size());
  return stem + suffix + extension;
}

std::string numberedName(const std::string& name, int k) {
  return suffixedName(name, k == 0 ? std::string{} : " (" + std::to_string(k) + ")");
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
TargetFile::TargetFile(TargetFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_error(other.m_error),
      m_number(other.m_number),
      m_path(std::move(other.m_path)),
      m_folder(std::move(other.m_folder)),
      m_name(std::move(other.m_name)) {}

// Closes without removing: a file that was neither discarded nor renamed stays under its name.
TargetFile::~TargetFile() {
  if (m_fd >= 0) ::close(m_fd);
}

TargetFile TargetFile::create(const OutputFolder& folder, const std::string& name, int firstNumber) {
  TargetFile file;
  file.m_path = folder.pathOf(name);
  Result<OutputFolder> kept = folder.duplicate();
  if (!kept) return notMade(kept.failure());
  // Every numbered name taken: the reason, not "Success", when none is tried.
  file.m_error = EEXIST;
  // Negative numbers start at 0, the plain name. EEXIST moves on to the next number; a different
  // error ends the search.
  for (int k = std::max(firstNumber, 0); k < kMaxAttempts; ++k) {
    const std::string candidate = numberedName(name, k);
    Result<FileDescriptor> made = kept->createFile(candidate);
    if (made) {
      file.m_fd = made->release();
      file.m_path = kept->pathOf(candidate);
      file.m_name = candidate;
      file.m_number = k;
      // kept may be emptied here because the loop ends with this return. m_error still holds
      // EEXIST, so isOpen() and not error() tells success.
      file.m_folder = std::move(*kept);
      return file;
    }
    file.m_error = made.failure().systemError;
    if (file.m_error != EEXIST) break;
  }
  return file;
}

TargetFile TargetFile::notMade(const Failure& failure) {
  TargetFile file;
  file.m_error = failure.systemError;
  file.m_path = failure.subject;
  return file;
}

TargetFile TargetFile::createInMemory(const std::string& name, int& readBack) {
  TargetFile file;
  file.m_path = name;
  readBack = -1;
  file.m_fd = ::memfd_create("nuvrel-preview", MFD_CLOEXEC);
  if (file.m_fd < 0) {
    file.m_error = errno;
    return file;
  }
  // Both descriptors share one file offset: after writing it stands at the end, so a reader must
  // seek back or read at explicit offsets.
  readBack = ::fcntl(file.m_fd, F_DUPFD_CLOEXEC, 0);
  if (readBack < 0) {
    // errno is saved before close can change it.
    file.m_error = errno;
    ::close(std::exchange(file.m_fd, -1));
  }
  return file;
}

std::string TargetFile::errorText() const { return std::strerror(m_error); }

bool TargetFile::write(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(m_fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_error = errno;
      return false;
    }
    // Without this a zero return would repeat the loop with no progress.
    if (n == 0) {
      m_error = ENOSPC;
      return false;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void TargetFile::setModifiedTime(std::int64_t unixSeconds) {
  // Slot 0 is the access time, slot 1 the modification time. A later write would move the latter
  // again.
  const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{static_cast<time_t>(unixSeconds), 0}};
  if (m_fd >= 0) ::futimens(m_fd, times.data());
}

void TargetFile::discard() {
  if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
  // m_name follows a rename by keepAsIncomplete, so the file is removed under its current name.
  if (m_folder) ::unlinkat(m_folder->descriptor(), m_name.c_str(), 0);
}

bool TargetFile::keepAsIncomplete() {
  close();
  if (!m_folder) return false;
  const int at = m_folder->descriptor();
  const auto took = [&](const std::string& candidate) {
    m_name = candidate;
    m_path = m_folder->pathOf(candidate);
    return true;
  };
  // m_name stays the same until a rename succeeds, so tags do not pile up: "a.txt" tries "a
  // (incomplete).txt", then "a (incomplete 2).txt".
  for (int k = 1; k < kMaxAttempts; ++k) {
    const std::string tag = k == 1 ? " (incomplete)" : " (incomplete " + std::to_string(k) + ")";
    const std::string candidate = suffixedName(m_name, tag);
    // Never replaces a file: the name is taken only while nothing has it.
    if (::renameat2(at, m_name.c_str(), at, candidate.c_str(), RENAME_NOREPLACE) == 0) return took(candidate);
    if (errno == EEXIST) continue;
    if (errno != EINVAL) break;
    // A file system without the no-replace rename: look first, then rename.
    struct stat st {};
    // Not following links makes a dangling link count as a taken name too.
    if (::fstatat(at, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (::renameat(at, m_name.c_str(), at, candidate.c_str()) == 0) return took(candidate);
    break;
  }
  m_error = errno;
  return false;
}

bool TargetFile::close() {
  if (m_fd < 0) return true;
  // The number is forgotten even on failure: Linux has released it by then, and a second close
  // could hit a file opened since.
  const int rc = ::close(std::exchange(m_fd, -1));
  if (rc != 0) m_error = errno;
  return rc == 0;
}

TargetFolderOutcome MakeTargetFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  using Kind = TargetFolderOutcome::Kind;
  if (folder.empty()) return {Kind::NoneChosen, {}, {}};
  std::error_code error;
  if (fs::is_directory(folder, error)) return {Kind::Existed, {}, {}};
  fs::path whole = fs::absolute(folder, error);
  // "/a/b/" ends in an empty part. Uncut, its parent would be "/a/b", the missing folder itself,
  // and the result would be ParentMissing.
  if (!whole.has_filename()) whole = whole.parent_path();  // a trailing "/"
  const fs::path parent = whole.parent_path();
  if (!fs::is_directory(parent, error)) return {Kind::ParentMissing, parent, {}};
  if (!fs::create_directory(whole, error)) {
    // Something that is no folder holds the name.
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return {Kind::NotMade, {}, error.message()};
  }
  return {Kind::Made, {}, {}};
}

}  // namespace nuvrel::platform
