#include "platform/drives.h"

#include <blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unordered_set>

#include "base/le_view.h"
#include "platform/device.h"

namespace nuvrel::platform {
namespace {

namespace fs = std::filesystem;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The name the system gives a file-system type: vfat by its FAT version.
std::string fsNameFromType(const std::string& type, const std::string& version) {
  if (type.empty()) return {};
  if (type == "vfat") return version.empty() ? "FAT" : upper(version);
  if (type == "ntfs") return "NTFS";
  if (type == "exfat") return "exFAT";
  return upper(type);
}

struct ProbeResult {
  bool opened = false;
  std::string type;
  std::string version;
  std::string usage;
};

// Reads the file-system signature of what the probe is set on.
ProbeResult probeSuperblocks(blkid_probe probe) {
  ProbeResult result;
  result.opened = true;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION | BLKID_SUBLKS_USAGE);
  blkid_probe_enable_partitions(probe, 0);
  if (blkid_do_safeprobe(probe) == 0) {
    const char* value = nullptr;
    if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0) result.type = value;
    if (blkid_probe_lookup_value(probe, "VERSION", &value, nullptr) == 0) result.version = value;
    if (blkid_probe_lookup_value(probe, "USAGE", &value, nullptr) == 0) result.usage = value;
  }
  return result;
}

// Through the program's own descriptor, so that a device opened for it after
// authentication is probed too.
ProbeResult probeWithBlkid(const std::string& path) {
  const int fd = openReadOnly(path);
  if (fd < 0) return {};
  ProbeResult result;
  blkid_probe probe = blkid_new_probe();
  if (probe != nullptr && blkid_probe_set_device(probe, fd, 0, 0) == 0) result = probeSuperblocks(probe);
  if (probe != nullptr) blkid_free_probe(probe);
  ::close(fd);
  return result;
}

// A partition of /sys/class/block, or a whole disk with partitions there.
bool kernelShowsPartitions(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const fs::path sys =
      fs::path("/sys/dev/block") / (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
  std::error_code ec;
  if (fs::exists(sys / "partition", ec)) return true;
  const std::string name = fs::canonical(sys, ec).filename();
  for (const auto& entry : fs::directory_iterator(sys, ec))
    if (entry.path().filename().string().rfind(name, 0) == 0 && fs::exists(entry.path() / "partition", ec)) return true;
  return false;
}

constexpr std::int64_t kSector = 512;  // libblkid counts partitions in 512-byte sectors

// Whether the links between the boot records of an extended partition lead
// back to one already passed. libblkid stops at such a loop without a word;
// the user is told that the table is damaged there.
bool extendedChainLoops(int fd, std::int64_t extendedStart) {
  constexpr std::size_t kLinkEntry = 446 + 16;  // the second entry of a boot record: the link
  constexpr std::size_t kEntryType = 4;         // u8
  constexpr std::size_t kEntryStart = 8;        // u32, sectors from the extended partition's start
  constexpr std::size_t kSignature = 510;       // u16, 55h AAh
  constexpr int kMostRecords = 256;
  std::unordered_set<std::int64_t> passed;
  std::int64_t current = extendedStart;
  for (int step = 0; step < kMostRecords; ++step) {
    if (!passed.insert(current).second) return true;
    std::array<std::uint8_t, kSector> record{};
    if (::pread(fd, record.data(), record.size(), current * kSector) != static_cast<ssize_t>(record.size()))
      return false;
    const LeView view(record);
    if (view.u16(kSignature) != 0xAA55) return false;
    const std::uint8_t type = view.u8(kLinkEntry + kEntryType).value_or(0);
    if (type != 0x05 && type != 0x0F && type != 0x85) return false;
    current = extendedStart + view.u32(kLinkEntry + kEntryStart).value_or(0);
  }
  return true;
}

// A volume's own boot sector, which a damaged volume keeps when libblkid no
// longer recognises the rest of it: its 55h AAh and its code bytes must not
// be taken for a partition table.
bool volumeBootSector(int fd) {
  std::array<std::uint8_t, kSector> sector{};
  if (::pread(fd, sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size())) return false;
  const auto text = [&](std::size_t at, std::string_view word) {
    return std::equal(word.begin(), word.end(), sector.begin() + static_cast<std::ptrdiff_t>(at));
  };
  constexpr std::size_t kOemName = 3;
  constexpr std::size_t kFat16TypeName = 0x36;
  constexpr std::size_t kFat32TypeName = 0x52;
  return text(kOemName, "NTFS    ") || text(kOemName, "EXFAT   ") || text(kFat16TypeName, "FAT1") ||
         text(kFat32TypeName, "FAT32");
}

// The file system inside one partition, probed through the same descriptor.
std::string partitionFsName(int fd, const SourceExtent& extent) {
  blkid_probe probe = blkid_new_probe();
  if (probe == nullptr) return {};
  std::string name;
  if (blkid_probe_set_device(probe, fd, extent.offset, extent.length) == 0) {
    const ProbeResult found = probeSuperblocks(probe);
    name = fsNameFromType(found.type, found.version);
  }
  blkid_free_probe(probe);
  return name;
}

// udev keeps what it probed at boot in /run/udev/data/b<major>:<minor>.
ProbeResult probeWithUdev(const std::string& path) {
  ProbeResult result;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return result;
  std::ifstream in("/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("E:ID_FS_TYPE=", 0) == 0) result.type = line.substr(13);
    if (line.rfind("E:ID_FS_VERSION=", 0) == 0) result.version = line.substr(16);
    if (line.rfind("E:ID_FS_USAGE=", 0) == 0) result.usage = line.substr(14);
  }
  return result;
}

ProbeResult probe(const std::string& path) {
  ProbeResult result = probeWithBlkid(path);
  return result.opened ? result : probeWithUdev(path);
}

// A device the user may not open, and whose file system udev did not tell,
// may hold any volume: it is listed, locked, unless the kernel shows its
// partitions as devices of their own (those are listed instead).
bool lockedWithoutPartitions(const std::string& device, const fs::path& sys) {
  if (!sourceLocked(device)) return false;
  std::error_code ec;
  const std::string name = sys.filename();
  for (const auto& entry : fs::directory_iterator(sys, ec))
    if (entry.path().filename().string().rfind(name, 0) == 0 && fs::exists(entry.path() / "partition", ec))
      return false;
  return true;
}

bool leftOutByName(const std::string& name) {
  for (const char* prefix : {"sr", "ram", "zram", "nbd"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

std::string readFirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string unescapeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string> listBlockVolumes() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/block", ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());

  std::vector<std::string> volumes;
  for (const std::string& name : names) {
    if (leftOutByName(name)) continue;
    const fs::path sys = fs::path("/sys/class/block") / name;
    if (name.rfind("loop", 0) == 0 && readFirstLine(sys / "loop" / "backing_file").empty()) continue;
    const std::string sectors = readFirstLine(sys / "size");
    if (sectors.empty() || sectors == "0") continue;
    const std::string device = "/dev/" + name;
    const ProbeResult found = probe(device);
    const bool volume = !found.type.empty() && (found.usage.empty() || found.usage == "filesystem");
    if (volume || (found.type.empty() && (probePartitions(device).present || lockedWithoutPartitions(device, sys))))
      volumes.push_back(device);
  }
  return volumes;
}

PartitionTable probePartitions(const std::string& path) {
  PartitionTable table;
  if (kernelShowsPartitions(path)) return table;
  const int fd = openReadOnly(path);
  if (fd < 0) return table;
  if (volumeBootSector(fd)) {
    ::close(fd);
    return table;
  }
  blkid_probe probe = blkid_new_probe();
  if (probe == nullptr || blkid_probe_set_device(probe, fd, 0, 0) != 0) {
    if (probe != nullptr) blkid_free_probe(probe);
    ::close(fd);
    return table;
  }
  blkid_probe_enable_superblocks(probe, 0);
  blkid_probe_enable_partitions(probe, 1);
  blkid_partlist list = blkid_probe_get_partitions(probe);
  blkid_parttable root = list == nullptr ? nullptr : blkid_partlist_get_table(list);
  if (root != nullptr) {
    table.present = true;
    const int count = blkid_partlist_numof_partitions(list);
    if (count < 0) table.problem = PartitionProblem::Unreadable;
    for (int i = 0; i < count; ++i) {
      blkid_partition entry = blkid_partlist_get_partition(list, i);
      if (entry == nullptr) continue;
      if (blkid_partition_is_extended(entry) != 0) {
        if (extendedChainLoops(fd, blkid_partition_get_start(entry))) table.problem = PartitionProblem::ChainLoops;
        continue;
      }
      PartitionFacts partition{blkid_partition_get_partno(entry),
                               {blkid_partition_get_start(entry) * kSector, blkid_partition_get_size(entry) * kSector},
                               {}};
      partition.fsName = partitionFsName(fd, partition.extent);
      table.partitions.push_back(std::move(partition));
    }
  }
  blkid_free_probe(probe);
  ::close(fd);
  return table;
}

std::string probeFsName(const std::string& path) {
  const ProbeResult found = probe(path);
  return fsNameFromType(found.type, found.version);
}

std::string mountPointOf(const std::string& path) {
  const std::optional<MountFacts> mount = findMount(path);
  return mount ? mount->point : std::string();
}

SourceFacts probeSource(const std::string& path) {
  SourceFacts facts;
  facts.fsName = probeFsName(path);
  facts.mountPoint = mountPointOf(path);
  if (!facts.mountPoint.empty()) {
    struct statvfs sv {};
    if (::statvfs(facts.mountPoint.c_str(), &sv) == 0) {
      facts.totalBytes = static_cast<std::int64_t>(sv.f_blocks) * static_cast<std::int64_t>(sv.f_frsize);
      facts.freeBytes = static_cast<std::int64_t>(sv.f_bavail) * static_cast<std::int64_t>(sv.f_frsize);
      facts.clusterSize = static_cast<std::int32_t>(sv.f_bsize);
      facts.sizesFromSystem = true;
      return facts;
    }
  }
  facts.totalBytes = sourceSize(path);
  return facts;
}

}  // namespace nuvrel::platform
