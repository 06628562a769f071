#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/recording_services.h"
#include "volume/program.h"

namespace nuvrel::test {

// A program with the given images attached as drives c, d, ... (and nothing
// else), ready to scan, undelete and wipe.
struct Session {
  explicit Session(const std::vector<std::string>& images);

  // Scans drive index i as the scan run does: its folder list emptied first.
  bool scan(std::size_t driveIndex = 0);
  // The found file with this path and name, or null.
  [[nodiscard]] const TFoundFile* find(const std::string& path, const std::string& name) const;
  [[nodiscard]] std::vector<std::string> foundPaths() const;  // "C:\Docs\a.txt" per record
  // Scans drive 0 and checks that it reads without an error line and finds
  // the names that fls finds among the deleted files with content.
  void expectScanAsFls(const std::string& image);

  RecordingServices services;
  Program program{services};
};

// Lists the images as drives c, d, ... of the catalogue, and only them (a
// whole-disk image gives one per partition), not the machine's block devices.
void AttachOnly(Catalogue& catalogue, const std::vector<std::string>& images);

// Hex digest of a file by a system tool: "md5sum" or "sha256sum".
std::string digestOf(const std::string& tool, const std::string& path);
// The same digest of bytes held in memory.
std::string digestOfBytes(const std::string& tool, const std::string& bytes);

// Copies a file to a new scratch path (for tests that write to images).
std::string copyToScratch(const std::string& path, const std::string& name);

}  // namespace nuvrel::test
