#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/source_overlap.h"

namespace nuvrel::platform {

// What the system can tell about one volume source.
struct SourceFacts {
  std::string fsName;            // "FAT12", "FAT16", "FAT32", "NTFS", "exFAT", other types upper case, or ""
  std::int64_t totalBytes = -1;  // -1 when the size cannot be read
  std::int64_t freeBytes = 0;
  std::int32_t clusterSize = 0;
  std::string mountPoint;        // empty when not mounted
  bool sizesFromSystem = false;  // statvfs of the mount point gave the sizes
};

// The block devices of /sys/class/block that hold a file system, or a
// partition table whose partitions the kernel does not show (a loop device
// of a whole-disk image), in the kernel's order; optical drives, RAM disks,
// network block devices, loop devices without a backing file and empty
// devices are left out.
std::vector<std::string> listBlockVolumes();

// One partition of a whole disk or disk image.
struct PartitionFacts {
  std::int32_t number = 0;  // as the table numbers it: logical partitions from 5
  SourceExtent extent;      // in bytes from the start of the disk
  std::string fsName;       // as probeFsName names it; "" when nothing is found
};

// Why a partition table was read only in part or not at all.
enum class PartitionProblem {
  None,
  Unreadable,  // libblkid found a table but could not list its partitions
  ChainLoops,  // the chain of logical partitions leads back to itself; read up to there
};

// What the partition table at the start of a source holds, read by libblkid.
struct PartitionTable {
  bool present = false;
  std::vector<PartitionFacts> partitions;  // in table order; extended containers left out
  PartitionProblem problem = PartitionProblem::None;
};

// The partition table of a disk image or a whole-disk device. A block device
// that is a partition itself, or a whole disk whose partitions the kernel
// shows as devices of their own, has none to read here. A chain of logical
// partitions that leads back to itself ends where it first repeats.
PartitionTable probePartitions(const std::string& path);

// File-system name of a source: libblkid, or the udev database when the
// device cannot be opened for probing. "" when nothing is found.
std::string probeFsName(const std::string& path);

// Name, sizes and mount point of a source. Sizes come from statvfs when the
// volume is mounted, otherwise they are the source size with nothing free
// (the drive list then asks the volume's own structures).
SourceFacts probeSource(const std::string& path);

// The first line of a small file (a /sys attribute); "" when it cannot be read.
std::string readFirstLine(const std::filesystem::path& path);

// A field of /proc/self/mountinfo as it was before blanks and a few other
// characters were escaped as \ooo.
std::string unescapeMountField(const std::string& field);

// Mount point of a volume source (findMount); "" when none.
std::string mountPointOf(const std::string& path);

}  // namespace nuvrel::platform
