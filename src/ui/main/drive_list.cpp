#include "ui/main/drive_list.h"

#include <algorithm>
#include <cctype>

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

std::string DriveFileSystem(const std::string& systemName) {
  // Every name that contains "FAT" anywhere (exFAT too) is one of the FAT names.
  if (containsNoCase(systemName, "FAT32")) return "FAT32";
  if (containsNoCase(systemName, "FAT")) return "FAT";
  if (containsNoCase(systemName, "NTFS")) return "NTFS";
  return {};
}

void get_drives(Catalogue& catalogue, const std::vector<std::string>& attachedImages) {
  catalogue.Drives.clear();
  std::vector<std::string> sources = attachedImages;
  for (std::string& device : platform::listBlockVolumes()) sources.push_back(std::move(device));

  char letter = kFirstLetter;
  for (const std::string& source : sources) {
    if (letter > kLastLetter) break;
    const platform::SourceFacts facts = platform::probeSource(source);
    const std::int64_t sizeMB = facts.totalBytes < 0 ? -1 : facts.totalBytes / kMiB;
    if (sizeMB <= 0) continue;
    DriveInfo drive;
    drive.Letter = letter;
    drive.SizeMB = static_cast<double>(sizeMB);
    drive.Selected = letter == kFirstLetter ? 1 : 0;
    drive.FileSystem = DriveFileSystem(facts.fsName);
    drive.ClusterSize = facts.clusterSize;
    drive.TotalBytes = facts.totalBytes;
    drive.FreeBytes = facts.freeBytes;
    drive.Source = source;
    drive.MountPoint = facts.mountPoint;
    catalogue.Drives.push_back(std::move(drive));
    ++letter;
  }
}

std::string DriveVolumeFsName(const Catalogue& catalogue, char letter) {
  const DriveInfo* drive = catalogue.DriveByLetter(letter);
  return drive == nullptr ? std::string{} : platform::probeFsName(drive->Source);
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
