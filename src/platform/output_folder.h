#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

#include "base/result.h"

namespace nuvrel::platform {

// An open file descriptor, closed with its owner.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();

  [[nodiscard]] int get() const { return m_fd; }
  // Hands the descriptor to the caller, who closes it.
  [[nodiscard]] int release();

 private:
  int m_fd = -1;
};

// A folder that the program writes into, held open: every name below it is
// reached through its descriptor, one name at a time, and never through a
// symbolic link, so that another user who may write there cannot send what
// is written anywhere else (into a folder only root may write to, say). The
// folder's own path is the user's choice and is followed as it is; each
// failure is TargetFailed with the system's error and the path it concerns.
class OutputFolder {
 public:
  // Opens the folder the user named.
  static Result<OutputFolder> open(const std::filesystem::path& folder);

  // The folder at a relative path below, each folder made when missing.
  [[nodiscard]] Result<OutputFolder> below(const std::filesystem::path& relative) const;
  // A second descriptor of the same folder.
  [[nodiscard]] Result<OutputFolder> duplicate() const;

  // A new file of that name (mode 0644 and the umask) open for writing;
  // EEXIST when anything holds the name, a link included.
  [[nodiscard]] Result<FileDescriptor> createFile(const std::string& name) const;
  // The regular file of that name open for writing, as an earlier run left it.
  [[nodiscard]] Result<FileDescriptor> openRegularFile(const std::string& name) const;
  // The bytes of the regular file of that name (ENOENT when there is none).
  [[nodiscard]] Result<std::string> readRegularFile(const std::string& name) const;
  // A new file of that name holding the bytes; nothing is left of it when they could not all be written.
  [[nodiscard]] Result<> writeNewFile(const std::string& name, std::span<const std::uint8_t> bytes) const;
  // The file of that name replaced whole: the bytes go into a new file of a
  // name of its own here, which is then renamed over the name, so a run that
  // fails leaves the old file and a link of that name is replaced, never
  // followed.
  [[nodiscard]] Result<> replaceFile(const std::string& name, std::span<const std::uint8_t> bytes) const;
  // Takes the name out of the folder: a link itself, never what it leads to;
  // a name that is not there is no failure.
  [[nodiscard]] Result<> removeFile(const std::string& name) const;

  [[nodiscard]] int descriptor() const { return m_fd.get(); }
  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
  // The path of a name in the folder, for what the user reads.
  [[nodiscard]] std::string pathOf(const std::string& name) const;

 private:
  OutputFolder(FileDescriptor fd, std::filesystem::path path) : m_fd(std::move(fd)), m_path(std::move(path)) {}

  FileDescriptor m_fd;
  std::filesystem::path m_path;
};

// A file the user named: the folder it lies in, open, and its name there.
struct FileInFolder {
  OutputFolder folder;
  std::string name;
};
// Opens the folder of a file the user named (the current folder for a bare
// name); EISDIR when the path names no file in it (it ends in "/", "." or "..").
Result<FileInFolder> OpenFolderOf(const std::filesystem::path& file);

}  // namespace nuvrel::platform
