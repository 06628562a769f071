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
#include "volume/buffer.h"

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

namespace {

// One volume to list: a whole source, or one partition of it.
struct Candidate {
  std::string source;
  bool attached = false;
  std::int32_t partition = 0;
  platform::SourceExtent extent;
  std::string fsName;
};

// The sources in list order, each whole disk replaced by its partitions that
// hold a file system an engine reads; notes on tables that could not be read.
std::vector<Candidate> candidates(const std::vector<std::string>& attachedImages, std::vector<std::string>& notes) {
  std::vector<std::string> sources = attachedImages;
  for (std::string& device : platform::listBlockVolumes()) sources.push_back(std::move(device));
  std::vector<Candidate> list;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const bool attached = i < attachedImages.size();
    const platform::PartitionTable table = platform::probePartitions(sources[i]);
    if (!table.problem.empty()) notes.push_back(" " + sources[i] + ": " + table.problem + ".");
    if (!table.present) {
      list.push_back({sources[i], attached, 0, {}, {}});
      continue;
    }
    for (const platform::PartitionFacts& partition : table.partitions)
      list.push_back({sources[i], attached, partition.number, partition.extent, partition.fsName});
  }
  return list;
}

}  // namespace

std::vector<std::string> get_drives(Catalogue& catalogue, const std::vector<std::string>& attachedImages) {
  catalogue.Drives.clear();
  std::vector<std::string> notes;
  char letter = kFirstLetter;
  for (const Candidate& candidate : candidates(attachedImages, notes)) {
    if (letter > kLastLetter) break;
    const bool partition = candidate.partition != 0;
    platform::SourceFacts facts;
    if (partition) {
      facts.fsName = candidate.fsName;
      facts.totalBytes = candidate.extent.length;
    } else {
      facts = platform::probeSource(candidate.source);
    }
    // Where the system names no file system (libblkid is undecided when a
    // second signature sits beside a valid boot sector), the engines judge.
    const FileSystemKind fileSystem = facts.fsName.empty()
                                          ? FileSystemFromBootSector(candidate.source, candidate.extent)
                                          : DriveFileSystem(facts.fsName);
    // Of a whole disk, only the partitions that an engine reads are drives.
    if (partition && !IsFat(fileSystem) && fileSystem != FileSystemKind::Ntfs) continue;
    if (!facts.sizesFromSystem) {
      DriveInfo probe;
      probe.Source = candidate.source;
      probe.Extent = candidate.extent;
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
    if (candidate.attached ? facts.totalBytes <= 0 : sizeMB <= 0) continue;
    DriveInfo drive;
    drive.Letter = letter;
    drive.SizeMB = static_cast<double>(sizeMB);
    drive.Selected = letter == kFirstLetter ? 1 : 0;
    drive.FileSystem = fileSystem;
    drive.ClusterSize = facts.clusterSize;
    drive.TotalBytes = facts.totalBytes;
    drive.FreeBytes = facts.freeBytes;
    drive.Source = candidate.source;
    drive.MountPoint = facts.mountPoint;
    drive.Partition = candidate.partition;
    drive.Extent = candidate.extent;
    drive.Identity = platform::identifySource(candidate.source);
    catalogue.Drives.push_back(std::move(drive));
    ++letter;
  }
  return notes;
}

std::string DriveVolumeFsName(const Catalogue& catalogue, char letter) {
  const DriveInfo* drive = catalogue.DriveByLetter(letter);
  if (drive == nullptr) return {};
  // A partition of a whole disk was named when the disk's table was read.
  if (drive->Partition != 0) return std::string(FileSystemName(drive->FileSystem));
  return platform::probeFsName(drive->Source);
}

std::string DriveRoot(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ":\\";
}

std::string DriveCaption(const DriveInfo& drive) {
  std::array<char, 64> size{};
  if (drive.SizeMB >= 1000) {
    std::snprintf(size.data(), size.size(), " (%.2f GB)", drive.SizeMB / 1024);
  } else {
    std::snprintf(size.data(), size.size(), " (%.2f MB)", drive.SizeMB);
  }
  return DriveRoot(drive.Letter) + " " + size.data();
}

std::string DriveSourceText(const DriveInfo& drive) {
  std::string text = drive.Source;
  if (drive.Partition != 0)
    text += ", partition " + std::to_string(drive.Partition) + " from sector " +
            std::to_string(drive.Extent.offset / TBuffer::kSectorBytes);
  if (!drive.MountPoint.empty()) text += ", mounted on " + drive.MountPoint;
  return text;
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
