/*
 * Runs one fuzz input through scan, undelete and wipe as the only drive of a fresh catalogue. The
 * bytes are written to a memfd, and its /proc/self/fd path is the drive's source, so the
 * descriptor has to stay open until the last wipe is done. Undeleted files go to a temporary
 * folder that lasts for the whole process and is emptied after each input.
 */
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"

namespace nuvrel::fuzz {

// Scan, then undelete and wipe a few of the files found, on a volume held in
// memory (a memfd, so the engines read it through their own reader).
inline void runEngines(const std::uint8_t* data, std::size_t size, FileSystemKind fileSystem, std::int64_t totalBytes,
                       std::int64_t freeBytes) {
  // Made once per process: mkdtemp writes the unique name into the pattern in place, which is why
  // the string is not const.
  static const std::filesystem::path target = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  constexpr std::size_t kMaxFilesPerInput = 8;

  const int fd = ::memfd_create("volume", 0);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  QuietRunServices services;
  Program program(services);
  DriveInfo drive;
  drive.Letter = 'c';
  drive.Source = "/proc/self/fd/" + std::to_string(fd);
  drive.FileSystem = fileSystem;
  drive.TotalBytes = totalBytes;
  drive.FreeBytes = freeBytes;
  program.catalogue.Drives.push_back(drive);
  program.catalogue.CurrentDrive = 0;

  ScanCurrentDrive(program);
  // A copy, so that the loop does not depend on what the calls do to the catalogue's own list.
  const std::vector<TFoundFile> found(program.catalogue.FoundFiles.begin(), program.catalogue.FoundFiles.end());
  for (std::size_t i = 0; i < found.size() && i < kMaxFilesPerInput; ++i) {
    program.RunTotal = found[i].Size;
    (void)UndeleteFoundFile(program, found[i], i % 2 == 0, target);
    (void)WipeFoundFile(program, found[i]);
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(target, ec))
    std::filesystem::remove_all(entry.path(), ec);
  ::close(fd);
}

}  // namespace nuvrel::fuzz
