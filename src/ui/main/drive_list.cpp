#include "ui/main/drive_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "dispatch/dispatch.h"
#include "i18n/lang_text.h"
#include "platform/drives.h"

namespace nuvrel {
namespace {

constexpr char kFirstLetter = 'c';
constexpr char kLastLetter = 'z';
constexpr std::int64_t kMiB = 1048576;

bool containsNoCase(const std::string& text, std::string_view word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

}  // namespace

FileSystemKind DriveFileSystem(const std::string& systemName) {
  // exFAT has "FAT" in its name but is another file system, which no engine here reads.
  if (containsNoCase(systemName, "EXFAT")) return FileSystemKind::ExFat;
  if (containsNoCase(systemName, "FAT32")) return FileSystemKind::Fat32;
  if (containsNoCase(systemName, "FAT")) return FileSystemKind::Fat;
  if (containsNoCase(systemName, "NTFS")) return FileSystemKind::Ntfs;
  return FileSystemKind::None;
}

void get_drives(Catalogue& catalogue, const std::vector<std::string>& attachedImages) {
  catalogue.Drives.clear();
  std::vector<std::string> sources = attachedImages;
  for (std::string& device : platform::listBlockVolumes()) sources.push_back(std::move(device));

  char letter = kFirstLetter;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    if (letter > kLastLetter) break;
    platform::SourceFacts facts = platform::probeSource(source);
    // Where the system names no file system (libblkid is undecided when a
    // second signature sits beside a valid boot sector), the engines judge.
    const FileSystemKind fileSystem =
        facts.fsName.empty() ? FileSystemFromBootSector(source) : DriveFileSystem(facts.fsName);
    if (!facts.sizesFromSystem) {
      DriveInfo probe;
      probe.Source = source;
      probe.FileSystem = fileSystem;
      if (const std::optional<VolumeSpace> space = MeasureVolume(probe)) {
        facts.totalBytes = space->totalBytes;
        facts.freeBytes = space->freeBytes;
        facts.clusterSize = space->clusterSize;
      }
    }
    const std::int64_t sizeMB = facts.totalBytes < 0 ? -1 : facts.totalBytes / kMiB;
    // The 1 MiB rule leaves out empty removable drives; an image the user
    // names is listed whatever its size (a floppy image holds 160 KiB to 2.88 MiB).
    const bool attached = i < attachedImages.size();
    if (attached ? facts.totalBytes <= 0 : sizeMB <= 0) continue;
    DriveInfo drive;
    drive.Letter = letter;
    drive.SizeMB = static_cast<double>(sizeMB);
    drive.Selected = letter == kFirstLetter ? 1 : 0;
    drive.FileSystem = fileSystem;
    drive.ClusterSize = facts.clusterSize;
    drive.TotalBytes = facts.totalBytes;
    drive.FreeBytes = facts.freeBytes;
    drive.Source = source;
    drive.MountPoint = facts.mountPoint;
    drive.Identity = platform::identifySource(source);
    catalogue.Drives.push_back(std::move(drive));
    ++letter;
  }
}

std::string DriveVolumeFsName(const Catalogue& catalogue, char letter) {
  const DriveInfo* drive = catalogue.DriveByLetter(letter);
  return drive == nullptr ? std::string{} : platform::probeFsName(drive->Source);
}

std::string DriveCaption(const DriveInfo& drive) {
  std::array<char, 64> size{};
  if (drive.SizeMB >= 1000) {
    std::snprintf(size.data(), size.size(), " (%.2f GB)", drive.SizeMB / 1024);
  } else {
    std::snprintf(size.data(), size.size(), " (%.2f MB)", drive.SizeMB);
  }
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.Letter)))) + ":\\ " +
         size.data();
}

std::string FastSearchCaption(std::int32_t languageBase, std::size_t driveCount) {
  return i18n::LangText(languageBase, i18n::kTextFastSearch) + " (" + std::to_string(driveCount) + ")";
}

bool SourceReadable(const DriveInfo& drive) {
  const int fd = ::open(drive.Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void select_all_drives(Catalogue& catalogue) {
  for (DriveInfo& drive : catalogue.Drives) drive.Selected = 1;
}

void unselect_all_drives(Catalogue& catalogue) {
  for (DriveInfo& drive : catalogue.Drives) drive.Selected = 0;
}

void reverse_drive_selection(Catalogue& catalogue) {
  for (DriveInfo& drive : catalogue.Drives) drive.Selected = drive.Selected == 1 ? 0 : 1;
}

void toggle_drive(Catalogue& catalogue, std::size_t index) {
  if (index >= catalogue.Drives.size()) return;
  DriveInfo& drive = catalogue.Drives[index];
  drive.Selected = drive.Selected == 1 ? 0 : 1;
}

}  // namespace nuvrel
