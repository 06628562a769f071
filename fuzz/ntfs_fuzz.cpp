// Scan, undelete and wipe on a mutated NTFS volume held in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dispatch/dispatch.h"

namespace {

class QuietServices final : public nuvrel::RunServices {
 public:
  void out_text(const std::string&, nuvrel::MsgKind, bool) override {}
  void set_progress_max(std::int64_t) override {}
  void set_progress_position(std::int64_t) override {}
  void set_file_count(const std::string&, std::int64_t) override {}
  void pump_messages() override {}
};

const std::filesystem::path& targetFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

constexpr std::size_t kMaxFilesPerInput = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 512) return 0;
  const int fd = ::memfd_create("volume", 0);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();

  QuietServices services;
  nuvrel::Program program(services);
  nuvrel::DriveInfo drive;
  drive.Letter = 'c';
  drive.Source = "/proc/self/fd/" + std::to_string(fd);
  drive.FileSystem = "NTFS";
  drive.TotalBytes = static_cast<std::int64_t>(size);
  program.catalogue.Drives.push_back(drive);
  program.catalogue.CurrentDrive = 0;

  nuvrel::ScanCurrentDrive(program);
  const auto found = program.catalogue.FoundFiles;
  for (std::size_t i = 0; i < found.size() && i < kMaxFilesPerInput; ++i) {
    program.RunTotal = found[i].Size;
    nuvrel::UndeleteFoundFile(program, found[i], i % 2 == 0, targetFolder());
    nuvrel::WipeFoundFile(program, found[i]);
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(targetFolder(), ec))
    std::filesystem::remove_all(entry.path(), ec);
  ::close(fd);
  return 0;
}
