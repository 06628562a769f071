#include "dispatch/drive_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "base/text.h"
#include "dispatch/dispatch.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"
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
  // exFAT has "FAT" in its name but is another file system, with an engine of its own.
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

std::optional<DriveNote::Kind> partitionNote(platform::PartitionProblem problem) {
  switch (problem) {
    case platform::PartitionProblem::None:
      return std::nullopt;
    case platform::PartitionProblem::Unreadable:
      return DriveNote::Kind::PartitionTableUnreadable;
    case platform::PartitionProblem::ChainLoops:
      return DriveNote::Kind::PartitionChainLoops;
  }
  return std::nullopt;
}

// errno of opening a source for reading; 0 when it opens.
int openError(const std::string& source) {
  const int fd = platform::openReadOnly(source);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// The sources in list order, each whole disk replaced by its partitions;
// notes on tables that could not be read, and on attached images that do
// not open (those give no candidate).
std::vector<Candidate> candidates(const std::vector<std::string>& attachedImages, std::vector<DriveNote>& notes) {
  std::vector<std::string> sources = attachedImages;
  for (std::string& device : platform::listBlockVolumes()) sources.push_back(std::move(device));
  std::vector<Candidate> list;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const bool attached = i < attachedImages.size();
    if (attached) {
      if (const int error = openError(sources[i]); error != 0) {
        notes.push_back({DriveNote::Kind::ImageUnreadable, sources[i], error});
        continue;
      }
    }
    const platform::PartitionTable table = platform::probePartitions(sources[i]);
    if (const auto kind = partitionNote(table.problem)) notes.push_back({*kind, sources[i]});
    if (!table.present) {
      list.push_back({sources[i], attached, 0, {}, {}});
      continue;
    }
    if (attached && table.partitions.empty()) notes.push_back({DriveNote::Kind::NoVolume, sources[i]});
    for (const platform::PartitionFacts& partition : table.partitions)
      list.push_back({sources[i], attached, partition.number, partition.extent, partition.fsName});
  }
  return list;
}

// What the system and the volume's own structures tell of a drive's file
// system and space.
void readVolumeFacts(DriveInfo& drive, platform::SourceFacts facts) {
  // Where the system names no file system (libblkid is undecided when a
  // second signature sits beside a valid boot sector), the engines judge.
  drive.FileSystem =
      facts.fsName.empty() ? FileSystemFromBootSector(drive.Source, drive.Extent) : DriveFileSystem(facts.fsName);
  if (!facts.sizesFromSystem) {
    facts.freeBytes = kFreeBytesUnknown;
    if (const std::optional<VolumeSpace> space = MeasureVolume(drive)) {
      facts.totalBytes = space->totalBytes;
      facts.freeBytes = space->freeBytes.value_or(kFreeBytesUnknown);
      facts.clusterSize = space->clusterSize;
    }
  }
  drive.SizeMB = static_cast<double>(facts.totalBytes < 0 ? -1 : facts.totalBytes / kMiB);
  drive.ClusterSize = facts.clusterSize;
  drive.TotalBytes = facts.totalBytes;
  drive.FreeBytes = facts.freeBytes;
  drive.MountPoint = facts.mountPoint;
}

// The drive a candidate gives, without its letter; nothing when it holds no
// file system to list (of a whole disk, only the partitions an engine reads
// are drives).
std::optional<DriveInfo> driveOf(const Candidate& candidate) {
  const bool partition = candidate.partition != 0;
  platform::SourceFacts facts;
  if (partition) {
    facts.fsName = candidate.fsName;
    facts.totalBytes = candidate.extent.length;
  } else {
    facts = platform::probeSource(candidate.source);
  }
  DriveInfo drive;
  drive.Source = candidate.source;
  drive.Partition = candidate.partition;
  drive.Extent = candidate.extent;
  readVolumeFacts(drive, facts);
  if (partition && EngineFor(drive.FileSystem) == nullptr) return std::nullopt;
  if (candidate.attached && drive.FileSystem == FileSystemKind::None) return std::nullopt;
  // The 1 MiB rule leaves out empty removable drives; an image the user
  // names is listed whatever its size (a floppy image holds 160 KiB to 2.88 MiB).
  if (candidate.attached ? drive.TotalBytes <= 0 : drive.SizeMB <= 0) return std::nullopt;
  drive.Identity = platform::identifySource(candidate.source);
  drive.Locked = platform::sourceLocked(candidate.source);
  return drive;
}

}  // namespace

std::vector<DriveNote> get_drives(Catalogue& catalogue, const std::vector<std::string>& attachedImages) {
  catalogue.Drives.clear();
  std::vector<DriveNote> notes;
  // Attached images with a volume or partition looked at, and those that gave a drive.
  std::set<std::string> judged;
  std::set<std::string> listed;
  char letter = kFirstLetter;
  for (const Candidate& candidate : candidates(attachedImages, notes)) {
    if (letter > kLastLetter) break;
    if (candidate.attached) judged.insert(candidate.source);
    std::optional<DriveInfo> drive = driveOf(candidate);
    if (!drive) continue;
    if (candidate.attached) listed.insert(candidate.source);
    drive->Letter = letter;
    drive->Selected = letter == kFirstLetter ? 1 : 0;
    catalogue.Drives.push_back(std::move(*drive));
    ++letter;
  }
  for (const std::string& image : attachedImages)
    if (judged.contains(image) && !listed.contains(image)) notes.push_back({DriveNote::Kind::NoVolume, image});
  return notes;
}

std::string DriveNoteText(std::int32_t languageBase, const DriveNote& note) {
  switch (note.kind) {
    case DriveNote::Kind::NoVolume:
      return i18n::OwnText(languageBase, i18n::kOwnNoVolumeInImage, {note.source});
    case DriveNote::Kind::ImageUnreadable:
      return i18n::OwnText(languageBase, i18n::kOwnImageUnreadable, {note.source, std::strerror(note.error)});
    case DriveNote::Kind::PartitionTableUnreadable:
      return i18n::OwnText(languageBase, i18n::kOwnPartitionTableUnreadable, {note.source});
    case DriveNote::Kind::PartitionChainLoops:
      return i18n::OwnText(languageBase, i18n::kOwnPartitionChainLoops, {note.source});
  }
  return {};
}

std::string DriveVolumeFsName(const Catalogue& catalogue, char letter) {
  const DriveInfo* drive = catalogue.DriveByLetter(letter);
  if (drive == nullptr) return {};
  // A partition of a whole disk was named when the disk's table was read.
  if (drive->Partition != 0) return std::string(FileSystemName(drive->FileSystem));
  return platform::probeFsName(drive->Source);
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

std::string DriveSourceText(std::int32_t languageBase, const DriveInfo& drive) {
  std::string text = drive.Source;
  if (drive.Partition != 0)
    text +=
        i18n::OwnText(languageBase, i18n::kOwnDrivePartition,
                      {std::to_string(drive.Partition), std::to_string(drive.Extent.offset / TBuffer::kSectorBytes)});
  if (!drive.MountPoint.empty()) text += i18n::OwnText(languageBase, i18n::kOwnDriveMountedOn, {drive.MountPoint});
  return text;
}

std::string DriveSpaceText(std::int32_t languageBase, const DriveInfo& drive) {
  if (drive.FileSystem == FileSystemKind::None) return {};
  const std::string fileSystem(FileSystemName(drive.FileSystem));
  const std::string cluster = std::to_string(drive.ClusterSize);
  if (drive.ClusterSize <= 0) return i18n::OwnText(languageBase, i18n::kOwnDriveSpaceUnknown, {fileSystem});
  if (drive.FreeBytes == kFreeBytesUnknown)
    return i18n::OwnText(languageBase, i18n::kOwnDriveFreeUnknown, {fileSystem, cluster});
  return i18n::OwnText(languageBase, i18n::kOwnDriveSpace, {fileSystem, cluster, SizeText(drive.FreeBytes)});
}

std::string FastSearchCaption(std::int32_t languageBase, std::size_t driveCount) {
  return i18n::LangText(languageBase, i18n::kTextFastSearch) + " (" + std::to_string(driveCount) + ")";
}

platform::Unlock UnlockDrive(DriveInfo& drive, platform::VolumeDevice::Access access) {
  const bool wasLocked = drive.Locked;
  platform::Unlock unlock{platform::Unlock::Kind::Opened, {}};
  // A wipe reads the volume again before each write: a locked drive needs both.
  if (wasLocked) unlock = platform::unlockDevice(drive.Source, platform::VolumeDevice::Access::Read);
  if (unlock.opened() && access == platform::VolumeDevice::Access::Write)
    unlock = platform::unlockDevice(drive.Source, access);
  if (!unlock.opened() || !wasLocked) return unlock;
  drive.Locked = false;
  // Nothing of the drive could be read when the list was made: its first
  // sector's digest, file system and space are read now. The device number
  // it had then must still be the one opened.
  const platform::SourceIdentity now = platform::identifySource(drive.Source);
  if (!drive.Identity.known() || drive.Identity.sameFile(now)) drive.Identity = now;
  platform::SourceFacts facts;
  if (drive.Partition != 0) {
    facts.fsName = std::string(FileSystemName(drive.FileSystem));
    facts.totalBytes = drive.Extent.length;
  } else {
    facts = platform::probeSource(drive.Source);
  }
  readVolumeFacts(drive, facts);
  return unlock;
}

std::string UnlockText(std::int32_t languageBase, const DriveInfo& drive, const platform::Unlock& unlock) {
  if (unlock.opened())
    return i18n::OwnText(languageBase, i18n::kOwnDriveUnlocked, {DriveRoot(drive.Letter), drive.Source});
  return i18n::OwnText(languageBase, i18n::kOwnDriveStaysLocked,
                       {DriveRoot(drive.Letter), drive.Source, unlock.reason});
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
