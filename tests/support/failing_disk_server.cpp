// A failing disk for tests: a FUSE file system with one file, "disk", that
// serves an image file and fails or delays reads in the byte ranges given.
//
//   nuvrel-failing-disk IMAGE MOUNTPOINT [--fail FROM:LENGTH]... [--slow FROM:LENGTH:MS]...
//                       [--log FILE] [--gone FILE] [--fsname NAME]
//
// A read that touches a failing range fails with EIO as a whole, as a disk's
// read of a bad sector does; one that touches a slow range waits first. It
// is mounted with direct_io, so each read the program makes reaches here as
// it was made, not widened to pages. --log appends one line per read
// ("offset length ok|eio"); once the file --gone names exists, every read
// fails with ENODEV, as on a disk that was unplugged. Runs in the
// foreground until unmounted (fusermount3 -u MOUNTPOINT).
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Range {
  std::int64_t from = 0;
  std::int64_t length = 0;
  int millis = 0;

  [[nodiscard]] bool touches(std::int64_t offset, std::int64_t size) const {
    return offset < from + length && from < offset + size;
  }
};

struct Disk {
  int image = -1;
  std::int64_t size = 0;
  std::vector<Range> failing;
  std::vector<Range> slow;
  std::string logPath;
  std::string gonePath;
  std::mutex logLock;
};

Disk& disk() {
  static Disk d;
  return d;
}

constexpr const char* kName = "/disk";

void logRead(std::int64_t offset, std::size_t size, const char* result) {
  Disk& d = disk();
  if (d.logPath.empty()) return;
  const std::lock_guard<std::mutex> lock(d.logLock);
  std::ofstream(d.logPath, std::ios::app) << offset << ' ' << size << ' ' << result << '\n';
}

int getattr(const char* path, struct stat* st, fuse_file_info* /*fi*/) {
  std::memset(st, 0, sizeof(*st));
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kName) != 0) return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = disk().size;
  return 0;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/, fuse_file_info* /*fi*/,
            fuse_readdir_flags /*flags*/) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int open(const char* path, fuse_file_info* fi) {
  if (std::strcmp(path, kName) != 0) return -ENOENT;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  fi->direct_io = 1;
  return 0;
}

int read(const char* /*path*/, char* buffer, std::size_t size, off_t offset, fuse_file_info* /*fi*/) {
  Disk& d = disk();
  if (!d.gonePath.empty() && ::access(d.gonePath.c_str(), F_OK) == 0) {
    logRead(offset, size, "enodev");
    return -ENODEV;
  }
  for (const Range& r : d.slow)
    if (r.touches(offset, static_cast<std::int64_t>(size)))
      std::this_thread::sleep_for(std::chrono::milliseconds(r.millis));
  for (const Range& r : d.failing)
    if (r.touches(offset, static_cast<std::int64_t>(size))) {
      logRead(offset, size, "eio");
      return -EIO;
    }
  const ssize_t n = ::pread(d.image, buffer, size, offset);
  logRead(offset, size, n < 0 ? "error" : "ok");
  return n < 0 ? -errno : static_cast<int>(n);
}

bool parseRange(const char* text, bool withMillis, Range& range) {
  long long from = 0;
  long long length = 0;
  int millis = 0;
  const int wanted = withMillis ? 3 : 2;
  if (std::sscanf(text, "%lld:%lld:%d", &from, &length, &millis) != wanted) return false;
  range = {from, length, millis};
  return from >= 0 && length > 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: nuvrel-failing-disk IMAGE MOUNTPOINT [--fail FROM:LENGTH]... [--slow FROM:LENGTH:MS]... "
               "[--log FILE] [--gone FILE] [--fsname NAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  Disk& d = disk();
  // Readable by everyone, whoever runs the tests; fusermount3 allows that
  // only to root.
  std::string mountOptions = ::getuid() == 0 ? "ro,allow_other,default_permissions" : "ro";
  d.image = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (d.image < 0) {
    std::perror(argv[1]);
    return 1;
  }
  struct stat st {};
  ::fstat(d.image, &st);
  d.size = st.st_size;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    Range range;
    if (option == "--fail" && parseRange(value, false, range)) {
      d.failing.push_back(range);
    } else if (option == "--slow" && parseRange(value, true, range)) {
      d.slow.push_back(range);
    } else if (option == "--log") {
      d.logPath = value;
    } else if (option == "--gone") {
      d.gonePath = value;
    } else if (option == "--fsname") {
      mountOptions += std::string(",fsname=") + value;
    } else {
      return usage();
    }
  }
  fuse_operations operations{};
  operations.getattr = getattr;
  operations.readdir = readdir;
  operations.open = open;
  operations.read = read;
  // Foreground, one thread: reads come in the order they are made.
  std::vector<char*> fuseArgs{
      argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s"), const_cast<char*>("-o"), mountOptions.data()};
  return fuse_main(static_cast<int>(fuseArgs.size()), fuseArgs.data(), &operations, nullptr);
}
