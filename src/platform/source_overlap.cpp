#include "platform/source_overlap.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <vector>

namespace nuvrel::platform {
namespace {

namespace fs = std::filesystem;

std::string devName(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

std::string readFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The device a file system lives on, and the whole disk when that device is
// one of its partitions.
std::vector<dev_t> devicesUnder(dev_t device) {
  std::vector<dev_t> devices{device};
  std::error_code ec;
  const fs::path sys = fs::canonical("/sys/dev/block/" + devName(device), ec);
  if (!ec && fs::exists(sys / "partition")) {
    const std::string parent = readFirstLine(sys.parent_path() / "dev");
    unsigned maj = 0;
    unsigned min = 0;
    if (std::sscanf(parent.c_str(), "%u:%u", &maj, &min) == 2) devices.push_back(makedev(maj, min));
  }
  return devices;
}

// Whether the device is a loop device whose backing file is the source image.
bool loopBackedBy(dev_t device, const SourceIdentity& image) {
  const std::string backing = readFirstLine("/sys/dev/block/" + devName(device) + "/loop/backing_file");
  return !backing.empty() && identifySource(backing) == image;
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
  for (const dev_t device : devicesUnder(st.st_dev)) {
    if (source.blockDevice ? static_cast<std::uint64_t>(device) == source.device : loopBackedBy(device, source))
      return true;
  }
  return false;
}

}  // namespace nuvrel::platform
