#include "platform/source_overlap.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/drives.h"

namespace nuvrel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSysfsSector = 512;  // sysfs gives starts and sizes in 512-byte sectors

std::string devName(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

// "8:17" as a device number.
std::optional<dev_t> parseDevice(const std::string& text) {
  unsigned maj = 0;
  unsigned min = 0;
  if (std::sscanf(text.c_str(), "%u:%u", &maj, &min) != 2) return std::nullopt;
  return makedev(maj, min);
}

// A number in a sysfs file; -1 when there is none.
std::int64_t sysfsNumber(const fs::path& file) {
  const std::string line = readFirstLine(file);
  return line.empty() ? -1 : std::strtoll(line.c_str(), nullptr, 10);
}

SourceIdentity blockDevice(dev_t device) { return {static_cast<std::uint64_t>(device), 0, true, 0}; }

// Bytes of one file or block device.
struct Stretch {
  SourceIdentity object;
  std::int64_t offset = 0;
  std::int64_t length = -1;  // -1: to the object's end
  bool placed = true;        // false: somewhere in the object, where is not known
};

std::int64_t endOf(const Stretch& s) {
  constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();
  return s.length < 0 || s.offset > kNoEnd - s.length ? kNoEnd : s.offset + s.length;
}

bool overlap(const Stretch& a, const Stretch& b) {
  if (!a.object.sameFile(b.object)) return false;
  return !a.placed || !b.placed || (a.offset < endOf(b) && b.offset < endOf(a));
}

bool startTogether(const Stretch& a, const Stretch& b) {
  return a.object.sameFile(b.object) && a.placed && b.placed && a.offset == b.offset;
}

// Where an upper device's stretch lies in what the device is made of, the
// device starting there at `start` (negative: not known) and holding
// `deviceBytes` (negative: not known).
Stretch below(const Stretch& upper, const SourceIdentity& object, std::int64_t start, std::int64_t deviceBytes) {
  std::int64_t length = upper.length;
  if (length < 0 && deviceBytes >= 0) length = std::max<std::int64_t>(0, deviceBytes - upper.offset);
  return {object, std::max<std::int64_t>(0, start) + upper.offset, length, upper.placed && start >= 0};
}

// The stretch and every stretch it lies on, followed to the bottom: the
// whole disk of a partition, the backing file or device of a loop device,
// what a device-mapper or md device is made of (kpartx's partitions of a
// disk image, say).
std::vector<Stretch> stretchesUnder(const Stretch& top) {
  constexpr std::size_t kMostStretches = 64;
  std::vector<Stretch> found;
  std::vector<Stretch> pending{top};
  while (!pending.empty() && found.size() < kMostStretches) {
    const Stretch s = pending.back();
    pending.pop_back();
    if (!s.object.known()) continue;
    found.push_back(s);
    if (!s.object.blockDevice) continue;
    std::error_code ec;
    const fs::path sys = fs::canonical("/sys/dev/block/" + devName(static_cast<dev_t>(s.object.device)), ec);
    if (ec) continue;
    const std::int64_t sectors = sysfsNumber(sys / "size");
    const std::int64_t bytes = sectors < 0 ? -1 : sectors * kSysfsSector;
    if (fs::exists(sys / "partition", ec))
      if (const auto whole = parseDevice(readFirstLine(sys.parent_path() / "dev"))) {
        const std::int64_t start = sysfsNumber(sys / "start");
        pending.push_back(below(s, blockDevice(*whole), start < 0 ? -1 : start * kSysfsSector, bytes));
      }
    const std::string backing = readFirstLine(sys / "loop" / "backing_file");
    if (!backing.empty())
      pending.push_back(below(s, identifyByStat(backing), sysfsNumber(sys / "loop" / "offset"), bytes));
    for (const auto& slave : fs::directory_iterator(sys / "slaves", ec))
      if (const auto under = parseDevice(readFirstLine(slave.path() / "dev")))
        pending.push_back({blockDevice(*under), 0, -1, false});
  }
  return found;
}

bool hasOption(const std::string& options, std::string_view wanted) {
  std::istringstream items(options);
  std::string item;
  while (std::getline(items, item, ','))
    if (item == wanted) return true;
  return false;
}

// One line of /proc/self/mountinfo.
struct MountEntry {
  std::string root;    // the folder of the file system shown at the mount point
  std::string source;  // what it was mounted from: a device, an image for a FUSE driver, or a name
  MountFacts facts;
  // Only root can make a FUSE mount whose owner is root: any other user's
  // FUSE driver may name any device or image as its source.
  bool rootsFuseDriver = false;
};

// The value of one "key=value" option; empty when it is not there.
std::string optionValue(const std::string& options, std::string_view key) {
  std::istringstream items(options);
  std::string item;
  while (std::getline(items, item, ','))
    if (item.size() > key.size() && item.starts_with(key) && item[key.size()] == '=')
      return item.substr(key.size() + 1);
  return {};
}

bool fuseType(const std::string& type) { return type == "fuse" || type.starts_with("fuse."); }

std::vector<MountEntry> readMountTable() {
  std::vector<MountEntry> table;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, point, options;
    fields >> id >> parent >> devno >> root >> point >> options;
    const std::size_t dash = line.find(" - ");
    const std::optional<dev_t> device = parseDevice(devno);
    if (dash == std::string::npos || !device) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source, superOptions;
    tail >> type >> source >> superOptions;
    const bool readOnly = hasOption(options, "ro") || hasOption(superOptions, "ro");
    table.push_back({unescapeMountField(root),
                     unescapeMountField(source),
                     {unescapeMountField(point), readOnly, static_cast<std::uint64_t>(*device)},
                     fuseType(type) && optionValue(superOptions, "user_id") == "0"});
  }
  return table;
}

// Which mounts' own word for their source is believed.
enum class NamedSources {
  Any,        // to be careful: a mount that may lie on the volume is taken for one
  RootsFuse,  // to act through a mount: only a FUSE driver root started says truly where it reads
};

// Every stretch the file system with this device number lies on: its block
// device's, and for a FUSE file system those of the image or device that its
// mounts name (ntfs-3g names the image, or the loop device of it).
std::vector<Stretch> fileSystemStretches(std::uint64_t device, const std::vector<MountEntry>& table,
                                         NamedSources believed) {
  std::vector<Stretch> stretches = stretchesUnder({blockDevice(static_cast<dev_t>(device))});
  for (const MountEntry& entry : table) {
    if (entry.facts.device != device || !entry.source.starts_with('/')) continue;
    if (believed == NamedSources::RootsFuse && !entry.rootsFuseDriver) continue;
    const std::vector<Stretch> named = stretchesUnder({identifyByStat(entry.source)});
    stretches.insert(stretches.end(), named.begin(), named.end());
  }
  return stretches;
}

// The first mount whose file system meets the volume as `meets` asks, among
// the mounts of a file system's root alone when rootOnly is set.
template <typename Meets>
std::optional<MountFacts> firstMount(const std::string& source, SourceExtent extent, bool rootOnly,
                                     NamedSources believed, Meets meets) {
  const std::vector<Stretch> volume = stretchesUnder({identifyByStat(source), extent.offset, extent.length});
  if (volume.empty()) return std::nullopt;
  const std::vector<MountEntry> table = readMountTable();
  for (const MountEntry& entry : table) {
    if (rootOnly && entry.root != "/") continue;
    for (const Stretch& mounted : fileSystemStretches(entry.facts.device, table, believed))
      for (const Stretch& part : volume)
        if (meets(mounted, part)) return entry.facts;
  }
  return std::nullopt;
}

}  // namespace

std::optional<MountFacts> findMount(const std::string& source, SourceExtent extent) {
  return firstMount(source, extent, true, NamedSources::RootsFuse, startTogether);
}

std::optional<MountFacts> findMountOver(const std::string& source, SourceExtent extent) {
  return firstMount(source, extent, false, NamedSources::Any, overlap);
}

bool FolderLiesOnSource(const fs::path& folder, const SourceIdentity& source) {
  if (!source.known()) return false;
  std::error_code ec;
  fs::path existing = fs::absolute(folder, ec);
  struct stat st {};
  while (::stat(existing.c_str(), &st) != 0) {
    if (!existing.has_relative_path()) return false;
    existing = existing.parent_path();
  }
  const std::vector<Stretch> stretches = fileSystemStretches(st.st_dev, readMountTable(), NamedSources::Any);
  return std::any_of(stretches.begin(), stretches.end(), [&](const Stretch& s) { return s.object.sameFile(source); });
}

}  // namespace nuvrel::platform
