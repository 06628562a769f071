// The disk cleaner's three actions on an NTFS volume mounted with ntfs-3g,
// side by side with a plain dd fill of the same free space:
//   cleaner_bench [MIB]        (default 128; root, ntfs-3g and mkntfs needed)
// Each action runs on a fresh copy of the same volume: a few thousand live
// files (for the tips) and as many deleted ones (for the directory entries).
#include <sys/statvfs.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_util.h"
#include "cleaner/cleaner.h"
#include "dispatch/drive_list.h"
#include "i18n/lang_text.h"

namespace {

namespace fs = std::filesystem;
using nuvrel::bench::run;
using nuvrel::bench::seconds;

double freeMiB(const std::string& folder) {
  struct statvfs space {};
  ::statvfs(folder.c_str(), &space);
  return static_cast<double>(space.f_bfree) * static_cast<double>(space.f_frsize) / (1 << 20);
}

struct Volume {
  std::string image;
  std::string mountPoint;
};

// A fresh copy of the prepared volume, mounted.
Volume mounted(const std::string& prepared, const std::string& work, const char* name) {
  Volume volume{work + "/" + name + ".ntfs", work + "/" + name};
  run("cp --sparse=always '" + prepared + "' '" + volume.image + "'");
  fs::create_directories(volume.mountPoint);
  run("ntfs-3g '" + volume.image + "' '" + volume.mountPoint + "'");
  return volume;
}

void unmount(const Volume& volume) { run("umount '" + volume.mountPoint + "'"); }

}  // namespace

int main(int argc, char** argv) {
  const int mebibytes = argc > 1 ? std::atoi(argv[1]) : 128;
  const std::string work = fs::temp_directory_path() / ("nuvrel-cleaner-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string prepared = work + "/prepared.ntfs";
  run("truncate -s " + std::to_string(mebibytes) + "M '" + prepared + "' && mkntfs -q -F -f '" + prepared +
      "' >/dev/null 2>&1");
  {
    const std::string folder = work + "/prepare";
    fs::create_directories(folder);
    run("ntfs-3g '" + prepared + "' '" + folder + "'");
    fs::create_directories(folder + "/live");
    fs::create_directories(folder + "/gone");
    for (int i = 0; i < 2000; ++i) {
      std::ofstream(folder + "/live/file" + std::to_string(i))
          << std::string(static_cast<std::size_t>(i * 37 % 9000 + 1), 'L');
      std::ofstream(folder + "/gone/file" + std::to_string(i))
          << std::string(static_cast<std::size_t>(i * 53 % 3000 + 1), 'G');
    }
    fs::remove_all(folder + "/gone");
    run("umount '" + folder + "'");
  }

  nuvrel::QuietRunServices services;
  std::atomic<bool> stop{false};
  nuvrel::cleaner::Cleaner cleaner(services, stop, nuvrel::i18n::kEnglishBase);

  Volume volume = mounted(prepared, work, "dd");
  const double freeSpace = freeMiB(volume.mountPoint);
  const double dd = seconds([&] {
    // dd ends with "No space left on device" when the volume is full.
    run("dd if=/dev/zero of='" + volume.mountPoint + "/fill' bs=1M status=none 2>/dev/null; rm '" + volume.mountPoint +
        "/fill'");
  });
  unmount(volume);

  volume = mounted(prepared, work, "free");
  const double freeTime = seconds([&] { cleaner.EraseFreeSpace(volume.mountPoint + "/"); });
  unmount(volume);

  volume = mounted(prepared, work, "entries");
  nuvrel::Catalogue catalogue;
  nuvrel::get_drives(catalogue, {volume.image});
  const double entries =
      seconds([&] { cleaner.EraseDirectoryEntries(catalogue.Drives.front(), volume.mountPoint + "/"); });
  unmount(volume);

  volume = mounted(prepared, work, "tips");
  const double tips = seconds([&] { cleaner.EraseClusterTips(volume.mountPoint + "/", 4096, 1); });
  unmount(volume);

  std::printf("NTFS through ntfs-3g, %d MiB volume, %.1f MiB free, 2000 live files, 2000 deleted\n", mebibytes,
              freeSpace);
  std::printf("%-40s %8.2f s  %7.1f MiB/s\n", "dd if=/dev/zero bs=1M fill, then rm", dd, freeSpace / dd);
  std::printf("%-40s %8.2f s  %7.1f MiB/s  %.2fx dd\n", "free space (3 passes, then removed)", freeTime,
              freeSpace / freeTime, freeTime / dd);
  std::printf("%-40s %8.2f s\n", "directory entries", entries);
  std::printf("%-40s %8.2f s\n", "cluster tips (2000 files)", tips);
  fs::remove_all(work);
  return 0;
}
