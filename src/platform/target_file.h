#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/output_folder.h"

namespace nuvrel::platform {

// A newly created file that receives recovered content. It never replaces a
// file: when the name is taken, "name (1).ext", "name (2).ext", ... is used.
// It is made, renamed and removed only through its folder's descriptor,
// never through a link.
class TargetFile {
 public:
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;
  TargetFile(TargetFile&& other) noexcept;
  TargetFile& operator=(TargetFile&&) = delete;
  ~TargetFile();

  // firstNumber skips the names before "name (firstNumber).ext" (a run that
  // took them already need not try each again).
  static TargetFile create(const OutputFolder& folder, const std::string& name, int firstNumber = 0);
  // No file, for the failure that kept it from being made (its folder could
  // not be made or opened): its error and path are the failure's.
  static TargetFile notMade(const Failure& failure);
  // An anonymous file in memory, for content that is only looked at (a
  // preview): nothing reaches a disk, least of all the volume it comes from.
  // readBack gets a second descriptor of it that outlives close(); the
  // caller closes that one. Not open when the system refuses one.
  static TargetFile createInMemory(const std::string& name, int& readBack);

  [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
  // The path actually created, and the number in its name (0 for none).
  [[nodiscard]] const std::string& path() const { return m_path; }
  [[nodiscard]] int number() const { return m_number; }
  // The system's message for the last failure.
  [[nodiscard]] std::string errorText() const;
  [[nodiscard]] int error() const { return m_error; }

  // Writes every byte; false on an error or a short write (a full disk).
  bool write(const void* data, std::size_t length);
  // The open descriptor, for copies made inside the kernel.
  [[nodiscard]] int descriptor() const { return m_fd; }
  // Gives the file a modification time (seconds since 1970, UTC); the access time stays.
  void setModifiedTime(std::int64_t unixSeconds);
  // Closes the file; false when the system reports a late write error.
  bool close();
  // Closes and removes the file: what was written is no result.
  void discard();
  // Closes the file and renames it "name (incomplete).ext" (or "name
  // (incomplete 2).ext", ...), so that a copy with missing parts is never
  // taken for a whole one; false when it could not be renamed.
  bool keepAsIncomplete();

 private:
  TargetFile() = default;
  int m_fd = -1;
  int m_error = 0;
  int m_number = 0;
  std::string m_path;
  // The folder it lies in and its name there; no folder for a file in
  // memory, which m_path only names: there is nothing to remove or rename.
  std::optional<OutputFolder> m_folder;
  std::string m_name;
};

// What became of a target folder that was asked for.
struct TargetFolderOutcome {
  enum class Kind { Existed, Made, NoneChosen, ParentMissing, NotMade };
  Kind kind = Kind::Existed;
  std::filesystem::path parent;  // ParentMissing: the folder it belongs in
  std::string error;             // NotMade: the system's reason
};

// Makes a missing target folder when the folder it belongs in exists: a new
// account has no documents folder yet. A whole missing path is not made: it
// would land on whatever disk holds its first existing folder, not on the
// drive the user meant (a stick that is not plugged in). An empty path is
// no folder (it would mean wherever the program was started).
TargetFolderOutcome MakeTargetFolder(const std::filesystem::path& folder);

// Makes the target of a copy once the source has been checked.
using TargetMaker = std::function<TargetFile()>;

// A folder or file name from a volume made into one safe component of a
// path here: "/", ":" and NUL become "_", "." and ".." become "_" and "__", and
// it is cut to 255 bytes. Nothing from a volume can thus leave the target folder.
std::string SafePathComponent(const std::string& name);

// The name with a suffix before its extension: "report.txt", " (2)" → "report (2).txt".
std::string suffixedName(const std::string& name, const std::string& suffix);

// The free name for the k-th attempt: "report.txt" → "report (2).txt". The
// name is shortened, never inside a UTF-8 character, to fit 255 bytes.
std::string numberedName(const std::string& name, int k);

}  // namespace nuvrel::platform
