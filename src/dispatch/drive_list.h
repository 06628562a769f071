#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device_unlock.h"
#include "volume/catalogue.h"

namespace nuvrel {

// DriveInfo::FreeBytes of a drive whose free space neither the system nor
// the volume's own structures tell.
inline constexpr std::int64_t kFreeBytesUnknown = -1;

// Something the drive list tells about one source: an attached image it does
// not list, or a partition table it read only in part.
struct DriveNote {
  enum class Kind {
    NoVolume,         // an attached image that holds no FAT, exFAT or NTFS volume
    ImageUnreadable,  // an attached image that does not open; error is errno
    PartitionTableUnreadable,
    PartitionChainLoops,
  };
  Kind kind;
  std::string source;
  int error = 0;

  // Whether the note is about an image the user named that is not listed.
  [[nodiscard]] bool refusesImage() const { return kind == Kind::NoVolume || kind == Kind::ImageUnreadable; }
};

// Rebuilds the drive table: the attached image files first, then the block
// devices that hold a file system. A whole disk or disk image with a
// partition table gives one drive per FAT or NTFS partition, read through
// its extent. Letters run from c in list order; only c is ticked. Sources
// past z are left out, and so are block devices under 1 MiB; attached images
// are listed whatever their size, but only when they hold a FAT, exFAT or
// NTFS volume (a partition table counts by its partitions). Returns notes on
// the attached images left out and on partition tables that could not be
// read in full.
std::vector<DriveNote> get_drives(Catalogue& catalogue, const std::vector<std::string>& attachedImages);

// A note as a log line in the language.
std::string DriveNoteText(std::int32_t languageBase, const DriveNote& note);

// The file-system name the system reports for the drive with this letter;
// "" when there is none or no such drive.
std::string DriveVolumeFsName(const Catalogue& catalogue, char letter);

// The drive table's file system for a system name: FAT32, FAT (FAT12 and
// FAT16), NTFS, exFAT, or none.
FileSystemKind DriveFileSystem(const std::string& systemName);

// A drive node's caption: "C:\\ " and the size, in GB from 1000 MiB on (but
// divided by 1024) and in MB below, two decimals with the locale's separator.
std::string DriveCaption(const DriveInfo& drive);

// Where a drive lives, for a hint: its source, the partition and its first
// sector when it is one, and its mount point.
std::string DriveSourceText(std::int32_t languageBase, const DriveInfo& drive);

// What a drive's volume says of its space, for a hint: its file system,
// cluster size and free space, each said to be unknown when it is; "" for a
// volume no engine reads.
std::string DriveSpaceText(std::int32_t languageBase, const DriveInfo& drive);

// The drive section's caption: "Fast Search (n)" in the language.
std::string FastSearchCaption(std::int32_t languageBase, std::size_t driveCount);

// Asks the system to open a locked drive's device (the desktop asks the user
// to authenticate), then reads what the drive holds as the list would have:
// its file system, sizes and identity. For Write, a read-write descriptor is
// asked whether or not the drive was locked for reading.
platform::Unlock UnlockDrive(DriveInfo& drive, platform::VolumeDevice::Access access);

// The log line on how an unlock ended.
std::string UnlockText(std::int32_t languageBase, const DriveInfo& drive, const platform::Unlock& unlock);

void select_all_drives(Catalogue& catalogue);
void unselect_all_drives(Catalogue& catalogue);
void reverse_drive_selection(Catalogue& catalogue);
// A click on drive node k toggles that drive.
void toggle_drive(Catalogue& catalogue, std::size_t index);

}  // namespace nuvrel
