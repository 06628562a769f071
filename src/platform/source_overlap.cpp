#include "platform/source_overlap.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/drives.h"

namespace nuvrel::platform {
namespace {

namespace fs = std::filesystem;

std::string devName(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

// "8:17" in a sysfs "dev" file as a device number.
std::optional<dev_t> deviceInFile(const fs::path& file) {
  unsigned maj = 0;
  unsigned min = 0;
  if (std::sscanf(readFirstLine(file).c_str(), "%u:%u", &maj, &min) != 2) return std::nullopt;
  return makedev(maj, min);
}

// Every device a file system's device stands on, followed to the bottom:
// itself, the whole disk of a partition, what a device-mapper or md device is
// made of (kpartx's partitions of a disk image, say), and the block device
// behind a loop device (a partition mounted with -o loop,offset=).
std::vector<dev_t> devicesUnder(dev_t device) {
  constexpr std::size_t kMostDevices = 64;
  std::vector<dev_t> devices;
  std::vector<dev_t> pending{device};
  while (!pending.empty() && devices.size() < kMostDevices) {
    const dev_t d = pending.back();
    pending.pop_back();
    if (std::find(devices.begin(), devices.end(), d) != devices.end()) continue;
    devices.push_back(d);
    std::error_code ec;
    const fs::path sys = fs::canonical("/sys/dev/block/" + devName(d), ec);
    if (ec) continue;
    if (fs::exists(sys / "partition", ec))
      if (const auto whole = deviceInFile(sys.parent_path() / "dev")) pending.push_back(*whole);
    for (const auto& slave : fs::directory_iterator(sys / "slaves", ec))
      if (const auto under = deviceInFile(slave.path() / "dev")) pending.push_back(*under);
    const std::string backing = readFirstLine(sys / "loop" / "backing_file");
    struct stat st {};
    if (!backing.empty() && ::stat(backing.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) pending.push_back(st.st_rdev);
  }
  return devices;
}

// Whether the device is a loop device whose backing file is the source image.
bool loopBackedBy(dev_t device, const SourceIdentity& image) {
  const std::string backing = readFirstLine("/sys/dev/block/" + devName(device) + "/loop/backing_file");
  return !backing.empty() && identifySource(backing).sameFile(image);
}

// What a mounted file system was mounted from (a device, or an image file for
// a FUSE file system such as ntfs-3g), as /proc/self/mountinfo says.
std::vector<std::string> mountSourcesOf(dev_t device) {
  std::vector<std::string> sources;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id;
    std::string parent;
    std::string devno;
    fields >> id >> parent >> devno;
    if (devno != devName(device)) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    std::string mountSource;
    tail >> type >> mountSource;
    sources.push_back(unescapeMountField(mountSource));
  }
  return sources;
}

// Whether a device is the source, a partition of it, or a loop device (or a
// partition of one) backed by the source image.
bool deviceShowsSource(dev_t device, const SourceIdentity& source) {
  for (const dev_t d : devicesUnder(device))
    if (source.blockDevice ? static_cast<std::uint64_t>(d) == source.device : loopBackedBy(d, source)) return true;
  return false;
}

}  // namespace

bool FolderLiesOnSource(const fs::path& folder, const SourceIdentity& source) {
  if (!source.known()) return false;
  std::error_code ec;
  fs::path existing = fs::absolute(folder, ec);
  struct stat st {};
  while (::stat(existing.c_str(), &st) != 0) {
    if (!existing.has_relative_path()) return false;
    existing = existing.parent_path();
  }
  if (deviceShowsSource(st.st_dev, source)) return true;
  // A FUSE file system has a device number of its own: what it was mounted from tells.
  for (const std::string& mounted : mountSourcesOf(st.st_dev)) {
    const SourceIdentity identity = identifySource(mounted);
    if (identity.sameFile(source) ||
        (identity.blockDevice && deviceShowsSource(static_cast<dev_t>(identity.device), source)))
      return true;
  }
  return false;
}

}  // namespace nuvrel::platform
