/*
 * Supplies test images and runs the shell commands that make or examine them. All images go into
 * one scratch folder, created at the first scratchDir() call and deleted with its contents at
 * exit. Built volumes and unpacked fixtures are remembered by name, so tests asking for the same
 * name share one file.
 */
#include "support/test_volumes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

namespace nuvrel::test {
namespace {

namespace fs = std::filesystem;

struct Scratch {
  Scratch() {
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string and afterwards
    // holds the real path.
    std::string pattern = (fs::temp_directory_path() / "nuvrel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
    path = pattern;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

const std::string& scratchDir() {
  static Scratch scratch;
  return scratch.path;
}

std::string volumeImage(const std::string& name, const fixture::VolumeSpec& spec) {
  // Only the name is the key: a second call with the same name and another spec returns the first
  // image.
  static std::map<std::string, std::string> built;
  auto it = built.find(name);
  if (it != built.end()) return it->second;
  const std::string path = scratchDir() + "/" + name;
  fixture::buildVolume(spec, path);
  return built[name] = path;
}

std::string byteImage(const std::string& name, const fixture::ByteImage& image) {
  const std::string path = scratchDir() + "/" + name;
  image.save(path);
  return path;
}

std::string fixtureImage(const std::string& name) {
  static std::map<std::string, std::string> unpacked;
  auto it = unpacked.find(name);
  if (it != unpacked.end()) return it->second;
  const std::string path = scratchDir() + "/" + name;
  commandOutput("gunzip -c '" NUVREL_FIXTURES_DIR "/" + name + ".gz' > '" + path + "'");
  return unpacked[name] = path;
}

std::vector<std::string> deletedFilesByFls(const std::string& image) {
  std::vector<std::string> names;
  std::istringstream lines(commandOutput("fls -r -d -p -l '" + image + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    // type and address, name, four times, size, ...
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
    // Field 0 is the type, 1 the name, 2 to 5 the times and 6 the size, so a line needs seven
    // fields before the size can be read. Folders and empty files are passed over.
    if (fields.size() < 7 || fields[0].rfind("r/r", 0) != 0 || std::stoll(fields[6]) == 0) continue;
    names.push_back(fields[1]);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string commandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  std::array<char, 4096> chunk{};
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) out.append(chunk.data(), n);
  // Releasing the pointer lets pclose run here for the exit status without a second close; the
  // deleter serves only when reading throws.
  const int status = ::pclose(pipe.release());
  if (status != 0) throw std::runtime_error(command + " failed with status " + std::to_string(status));
  return out;
}

}  // namespace nuvrel::test
