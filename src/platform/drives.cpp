#include "platform/drives.h"

#include <blkid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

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

ProbeResult probeWithBlkid(const std::string& path) {
  ProbeResult result;
  blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
  if (probe == nullptr) return result;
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
  blkid_free_probe(probe);
  return result;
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
    if (found.type.empty() || (!found.usage.empty() && found.usage != "filesystem")) continue;
    volumes.push_back(device);
  }
  return volumes;
}

std::string probeFsName(const std::string& path) {
  const ProbeResult found = probe(path);
  return fsNameFromType(found.type, found.version);
}

std::string mountPointOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
  const std::string wanted = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, mountPoint;
    fields >> id >> parent >> devno >> root >> mountPoint;
    if (devno == wanted && root == "/") return unescapeMountField(mountPoint);
  }
  return {};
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
