/*
 * Turns a text description into a volume image by driving the real file system tools. Parsing
 * collects settings and an ordered list of steps in a VolumeSpec; building creates a zero-filled
 * image of the full size, formats it and replays the steps. FAT steps work on the image file
 * through mtools, NTFS steps go through a mounted folder, and ext4 is formatted only. Every
 * external tool is started by run, which waits for it and throws ToolError on failure. The steps
 * must keep their order, because later files can land in space that earlier deletions freed.
 */
#include "volume_builder/volume_builder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace nuvrel::fixture {

// Shared by the first mount and the remount, so steps behave the same before and after a Remount.
constexpr const char* kNtfsMountOptions = "compression,streams_interface=windows";
namespace {

namespace fs = std::filesystem;

// A temporary folder removed when it goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "nuvrel-build-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string, and it
    // holds the real folder name only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw ToolError("cannot create a temporary folder");
    m_path = pattern;
  }
  // A copy would remove the same folder a second time, possibly while the other owner still uses
  // it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The error_code form does not report failures by throwing, which matters because this
    // destructor also runs while a ToolError unwinds the stack.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  [[nodiscard]] const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// A file that cannot be opened gives an empty string, so a missing log shortens an error message
// instead of replacing it.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so the test below also sees errors that appear only when the last
  // bytes reach the disk.
  out.close();
  if (!out) throw ToolError("cannot write " + path.string());
}

// Runs a tool without a shell, its output kept for the error message.
void run(const std::vector<std::string>& argv) {
  TempDir scratch;
  const std::string log = (scratch.path() / "output").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty standard input, a tool that asks a question gets end of file instead of waiting
  // for an answer.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the order they were added, so standard output already points to the log
  // here and both streams end up in one file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  std::vector<char*> args;
  // posix_spawnp wants pointers to non-const characters. They point into argv's strings, and the
  // list must end with a null pointer.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // mtools checks the geometry against a floppy table unless told not to,
  // and converts long names through the locale.
  std::vector<std::string> envStrings{"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  // This list replaces the caller's environment, so the user's locale and other variables do not
  // reach the tool. The pointers refer to envStrings, which must outlive the spawn.
  std::vector<char*> env;
  for (std::string& entry : envStrings) env.push_back(entry.data());
  env.push_back(nullptr);

  pid_t pid = 0;
  // The error number is the return value, not errno, which is why strerror gets rc.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw ToolError(argv[0] + ": cannot start (" + std::string(std::strerror(rc)) + "); is it installed?");
  int status = 0;
  // A signal can interrupt the wait; it is then repeated, so that the next step does not start
  // while this tool is still writing to the image.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as failure just like a nonzero exit code. The log is read here,
  // before scratch removes it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& arg : argv) command += arg + " ";
    throw ToolError(command + "failed: " + readFile(log));
  }
}

void makeEmptyImage(const std::string& imagePath, std::int64_t sizeBytes) {
  std::error_code ec;
  // The error is dropped because there is often no old image to remove.
  fs::remove(imagePath, ec);
  writeFile(imagePath, {});
  // Growing the empty file fills it with zero bytes, so nothing of an earlier image survives.
  fs::resize_file(imagePath, static_cast<std::uintmax_t>(sizeBytes));
}

void writeSparse(const fs::path& path, const VolumeOp& op) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(op.content.data(), static_cast<std::streamsize>(op.content.size()));
  // Seeking past the end writes nothing; the tail's write then extends the file over the gap,
  // which reads as zeros. With 4096 bytes of content and a hole of 65536, the tail starts at
  // 69632.
  out.seekp(static_cast<std::streamoff>(op.content.size() + static_cast<std::size_t>(op.holeBytes)));
  out.write(op.tail.data(), static_cast<std::streamsize>(op.tail.size()));
  out.close();
  if (!out) throw ToolError("cannot write " + path.string());
}

// "::" names the image given with -i, so "Docs/a.bin" becomes "::/Docs/a.bin".
std::string mtoolsPath(const std::string& path) { return "::/" + path; }

// mtools allocates FAT32 clusters after the FSInfo sector's next-free hint;
// without the hint it takes the lowest free cluster.
void forgetNextFreeHint(const std::string& imagePath) {
  // Opening for both reading and writing keeps the existing contents; output mode alone would
  // truncate the image.
  std::fstream image(imagePath, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char boot[512] = {};
  image.read(reinterpret_cast<char*>(boot), sizeof boot);
  // Both fields are 16-bit little-endian values of the FAT32 boot sector. With 512-byte sectors
  // and the FSInfo sector at 1, the hint lies at 512 + 492 = 1004.
  const unsigned bytesPerSector = boot[11] | (boot[12] << 8);
  const unsigned infoSector = boot[48] | (boot[49] << 8);
  constexpr std::streamoff kNextFree = 492;
  image.seekp(static_cast<std::streamoff>(infoSector) * bytesPerSector + kNextFree);
  // All ones means that the next free cluster is unknown. A failed read or seek leaves the stream
  // in a failed state, so the single test below covers every step.
  image.write("\xFF\xFF\xFF\xFF", 4);
  if (!image) throw ToolError("cannot reset the FSInfo hint of " + imagePath);
}

void buildFat(const VolumeSpec& spec, const std::string& imagePath) {
  const char* bits = spec.fs == FsKind::Fat12 ? "12" : spec.fs == FsKind::Fat16 ? "16" : "32";
  std::vector<std::string> mkfs{"mkfs.fat", "-F", bits, "-S", "512"};
  // mkfs.fat counts a cluster in sectors, so 4096 bytes become 8. The division relies on the fixed
  // "-S 512" above.
  if (spec.clusterBytes > 0) {
    mkfs.emplace_back("-s");
    mkfs.push_back(std::to_string(spec.clusterBytes / 512));
  }
  if (spec.rootEntries > 0) {
    mkfs.emplace_back("-r");
    mkfs.push_back(std::to_string(spec.rootEntries));
  }
  if (!spec.label.empty()) {
    mkfs.emplace_back("-n");
    mkfs.push_back(spec.label);
  }
  mkfs.push_back(imagePath);
  run(mkfs);

  TempDir scratch;
  std::set<std::string> made;
  for (const VolumeOp& op : spec.ops) {
    switch (op.kind) {
      case VolumeOp::Kind::Mkdir: {
        // mmd makes one level at a time.
        std::string prefix;
        std::istringstream parts(op.path);
        // "Docs/Old" yields "Docs" and then "Docs/Old". Empty parts from leading or doubled
        // slashes are skipped, and the set keeps a parent shared by several Mkdir steps from being
        // made twice.
        for (std::string part; std::getline(parts, part, '/');) {
          if (part.empty()) continue;
          prefix += (prefix.empty() ? "" : "/") + part;
          if (made.insert(prefix).second) run({"mmd", "-D", "o", "-i", imagePath, mtoolsPath(prefix)});
        }
        break;
      }
      case VolumeOp::Kind::File: {
        // mcopy copies from a host file, so the content passes through this one, which each File
        // step overwrites.
        const fs::path host = scratch.path() / "content";
        writeFile(host, op.content);
        if (spec.fs == FsKind::Fat32) forgetNextFreeHint(imagePath);
        run({"mcopy", "-D", "o", "-i", imagePath, host.string(), mtoolsPath(op.path)});
        break;
      }
      case VolumeOp::Kind::Delete:
        run({"mdel", "-i", imagePath, mtoolsPath(op.path)});
        break;
      case VolumeOp::Kind::Deltree:
        run({"mdeltree", "-i", imagePath, mtoolsPath(op.path)});
        break;
      case VolumeOp::Kind::SparseFile:
      case VolumeOp::Kind::CompressDir:
      case VolumeOp::Kind::Remount:
        throw ToolError("sparse files, compressed folders and remounts are NTFS only");
    }
  }
}

void buildNtfs(const VolumeSpec& spec, const std::string& imagePath) {
  // -F lets mkntfs format a regular file, and -f skips zeroing the volume, which is already all
  // zeros.
  std::vector<std::string> mkfs{"mkntfs", "-F", "-f", "-q"};
  // Unlike mkfs.fat, mkntfs takes the cluster size in bytes.
  if (spec.clusterBytes > 0) {
    mkfs.emplace_back("-c");
    mkfs.push_back(std::to_string(spec.clusterBytes));
  }
  if (!spec.label.empty()) {
    mkfs.emplace_back("-L");
    mkfs.push_back(spec.label);
  }
  mkfs.push_back(imagePath);
  run(mkfs);
  // Without steps there is nothing to mount, so such a volume needs no ntfs-3g.
  if (spec.ops.empty()) return;

  TempDir mount;
  // Files written into a folder marked compressed are compressed only with
  // compression; "name:stream" writes a named data stream of the file.
  run({"ntfs-3g", "-o", kNtfsMountOptions, imagePath, mount.path().string()});
  // Keeps the first error until the volume is unmounted, since letting the exception leave at once
  // would skip umount.
  std::string failure;
  try {
    for (const VolumeOp& op : spec.ops) {
      // op.path must be relative to the root: with a leading slash, the path operator would
      // discard the mount folder.
      const fs::path target = mount.path() / op.path;
      switch (op.kind) {
        case VolumeOp::Kind::Mkdir:
          fs::create_directories(target);
          break;
        case VolumeOp::Kind::File:
          writeFile(target, op.content);
          break;
        case VolumeOp::Kind::Delete:
          // fs::remove returns false for a missing file instead of failing, so a mistyped path has
          // to be caught here.
          if (!fs::remove(target)) throw ToolError("no such file to delete: " + op.path);
          break;
        case VolumeOp::Kind::Deltree:
          if (fs::remove_all(target) == 0) throw ToolError("no such folder to delete: " + op.path);
          break;
        case VolumeOp::Kind::SparseFile:
          writeSparse(target, op);
          break;
        case VolumeOp::Kind::CompressDir:
          fs::create_directories(target);
          // The "_be" form takes the value most significant byte first on any host. The folder
          // must be marked before files are written into it.
          run({"setfattr", "-n", "system.ntfs_attrib_be", "-v", "0x00000800", target.string()});
          break;
        case VolumeOp::Kind::Remount:
          // The same folder is mounted again, so the target paths of later steps stay valid.
          run({"umount", mount.path().string()});
          run({"ntfs-3g", "-o", kNtfsMountOptions, imagePath, mount.path().string()});
          break;
      }
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Runs after a failed step too. The destructor of mount deletes its folder recursively and would
  // reach into a volume still mounted there.
  run({"umount", mount.path().string()});
  if (!failure.empty()) throw ToolError("ntfs-3g step failed: " + failure);
}

// Splits a line at blanks. Quotes and "#" have a meaning only at the start of a token, so a#b
// stays one word; there is no escape for a quote inside quotes. A blank or comment line gives an
// empty list.
std::vector<std::string> tokens(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i])) != 0) {
      ++i;
    } else if (line[i] == '#') {
      break;
    } else if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) throw ToolError("unterminated quote in: " + std::string(line));
      // For "ab" in quotes at position 0, the closing quote is at 3 and the length is 3 - 0 - 1 =
      // 2. Empty quotes give an empty token.
      out.emplace_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && std::isspace(static_cast<unsigned char>(line[end])) == 0) ++end;
      out.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

std::int64_t parseSize(const std::string& text) {
  std::size_t used = 0;
  // stoll reports how many characters it used, and the rest is the unit: "64M" gives 64 and "M",
  // so 64 << 20 = 67108864. Text without a leading number throws the library's own exception, not
  // ToolError.
  std::int64_t value = std::stoll(text, &used);
  const std::string unit = text.substr(used);
  if (unit == "K") return value << 10;
  if (unit == "M") return value << 20;
  if (unit == "G") return value << 30;
  if (unit.empty()) return value;
  throw ToolError("bad size: " + text);
}

// The seed depends on the path alone, so adding or moving other lines leaves a file's bytes
// unchanged. The multiplication wraps modulo 2^64 by design of the unsigned type.
std::uint64_t pathSeed(const std::string& path) {
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

}  // namespace

VolumeSpec& VolumeSpec::mkdir(std::string path) {
  // The braces fill VolumeOp by position: kind, path, content, tail, holeBytes. Reordering those
  // fields would change these calls. Nothing is checked or run until buildVolume.
  ops.push_back({VolumeOp::Kind::Mkdir, std::move(path), {}, {}, 0});
  return *this;
}
VolumeSpec& VolumeSpec::file(std::string path, std::string content) {
  ops.push_back({VolumeOp::Kind::File, std::move(path), std::move(content), {}, 0});
  return *this;
}
VolumeSpec& VolumeSpec::remove(std::string path) {
  ops.push_back({VolumeOp::Kind::Delete, std::move(path), {}, {}, 0});
  return *this;
}
VolumeSpec& VolumeSpec::deltree(std::string path) {
  ops.push_back({VolumeOp::Kind::Deltree, std::move(path), {}, {}, 0});
  return *this;
}
VolumeSpec& VolumeSpec::sparseFile(std::string path, std::string head, std::int64_t holeBytes, std::string tail) {
  // The head travels in the content field, where writeSparse expects it.
  ops.push_back({VolumeOp::Kind::SparseFile, std::move(path), std::move(head), std::move(tail), holeBytes});
  return *this;
}
VolumeSpec& VolumeSpec::remount() {
  ops.push_back({VolumeOp::Kind::Remount, {}, {}, {}, 0});
  return *this;
}
VolumeSpec& VolumeSpec::compressDir(std::string path) {
  ops.push_back({VolumeOp::Kind::CompressDir, std::move(path), {}, {}, 0});
  return *this;
}

std::string patternContent(std::uint64_t seed, std::size_t size) {
  std::string out(size, '\0');
  // Adding 1 keeps seed 0 from giving state 0, which xorshift could never leave. The size plays no
  // part, so a shorter file is a prefix of a longer one with the same seed.
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t i = 0; i < size; ++i) {
    // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // Takes the top byte of the product, where the multiplication mixes the bits best.
    out[i] = static_cast<char>((state * 0x2545F4914F6CDD1DULL) >> 56);
  }
  return out;
}

void buildVolume(const VolumeSpec& spec, const std::string& imagePath) {
  // The default size is 0, so a description without a size stops here, before any existing image
  // is removed.
  if (spec.sizeBytes <= 0) throw ToolError("a volume needs a size");
  makeEmptyImage(imagePath, spec.sizeBytes);
  switch (spec.fs) {
    case FsKind::Fat12:
    case FsKind::Fat16:
    case FsKind::Fat32:
      buildFat(spec, imagePath);
      break;
    case FsKind::Ntfs:
      buildNtfs(spec, imagePath);
      break;
    case FsKind::Ext4:
      // Steps are refused rather than ignored, so no image comes out lacking files its description
      // names.
      if (!spec.ops.empty()) throw ToolError("ext4 volumes take no steps");
      run({"mkfs.ext4", "-q", "-F", imagePath});
      break;
  }
}

// Settings may stand anywhere, and the last one of a kind wins; steps keep their order. Whether a
// step suits the file system is decided later: compressdir on FAT parses and then fails in
// buildFat.
VolumeSpec parseVolumeSpec(std::string_view description) {
  VolumeSpec spec;
  std::istringstream in{std::string(description)};
  int lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    const std::vector<std::string> t = tokens(line);
    if (t.empty()) continue;
    // n counts the leading word too, so need(3) asks for two arguments. It must come before t[1]
    // or t[2] is read.
    auto need = [&](std::size_t n) {
      if (t.size() < n) throw ToolError("line " + std::to_string(lineNo) + ": too few words: " + line);
    };
    const std::string& word = t[0];
    if (word == "filesystem") {
      need(2);
      static const std::pair<const char*, FsKind> kinds[] = {{"fat12", FsKind::Fat12},
                                                             {"fat16", FsKind::Fat16},
                                                             {"fat32", FsKind::Fat32},
                                                             {"ntfs", FsKind::Ntfs},
                                                             {"ext4", FsKind::Ext4}};
      bool known = false;
      for (const auto& [name, kind] : kinds)
        if (t[1] == name) spec.fs = kind, known = true;
      if (!known) throw ToolError("line " + std::to_string(lineNo) + ": unknown file system " + t[1]);
    } else if (word == "size") {
      need(2);
      spec.sizeBytes = parseSize(t[1]);
    } else if (word == "cluster") {
      need(2);
      spec.clusterBytes = static_cast<std::int32_t>(parseSize(t[1]));
    } else if (word == "rootentries") {
      need(2);
      spec.rootEntries = static_cast<std::int32_t>(parseSize(t[1]));
    } else if (word == "label") {
      need(2);
      spec.label = t[1];
    } else if (word == "mkdir") {
      need(2);
      spec.mkdir(t[1]);
    } else if (word == "file") {
      need(3);
      std::uint64_t seed = pathSeed(t[1]);
      // rfind with position 0 tests for a prefix; "seed=7" leaves "7" after its 5 characters.
      // Giving two files the same seed and size makes their contents identical.
      if (t.size() > 3 && t[3].rfind("seed=", 0) == 0) seed = std::stoull(t[3].substr(5));
      // The content is generated during parsing and stays in memory with the spec, so large files
      // cost their full size in RAM.
      spec.file(t[1], patternContent(seed, static_cast<std::size_t>(parseSize(t[2]))));
    } else if (word == "text") {
      need(3);
      spec.file(t[1], t[2]);
    } else if (word == "delete") {
      need(2);
      spec.remove(t[1]);
    } else if (word == "deltree") {
      need(2);
      spec.deltree(t[1]);
    } else if (word == "remount") {
      spec.remount();
    } else if (word == "compressdir") {
      need(2);
      spec.compressDir(t[1]);
    } else {
      throw ToolError("line " + std::to_string(lineNo) + ": unknown step " + word);
    }
  }
  return spec;
}

}  // namespace nuvrel::fixture
