// Scans a FAT32 image of 50,000 files, half of them deleted, and prints the
// time beside `fls -r -d` (The Sleuth Kit) on the same image; then the same
// volume as partition 1 of a whole-disk image, read through its extent.
//
//   fat_scan_bench [IMAGE]    (default: /tmp/nuvrel-bench-fat32.img, made when missing)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench_util.h"
#include "dispatch/dispatch.h"
#include "dispatch/drive_list.h"
#include "platform/drives.h"

namespace {

using nuvrel::bench::run;
using nuvrel::bench::seconds;
using nuvrel::bench::secondsInFreshProcess;

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 25;

// Folders of 25 files each; the files named *.DEL are deleted afterwards.
void makeImage(const std::string& image) {
  const std::string tree = image + ".tree";
  std::filesystem::remove_all(tree);
  for (int d = 0; d < kFolders; ++d) {
    const std::string folder = tree + "/Folder number " + std::to_string(d);
    std::filesystem::create_directories(folder);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const char* extension = f % 2 == 0 ? ".del" : ".txt";
      std::ofstream(folder + "/document file " + std::to_string(f) + extension) << "content of file " << d << "/" << f;
    }
  }
  run("rm -f '" + image + "' && truncate -s 256M '" + image + "' && mkfs.fat -F 32 -s 1 '" + image + "' > /dev/null");
  run("cd '" + tree + "' && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + image + "' * ::/");
  run("MTOOLS_SKIP_CHECK=1 mdel -i '" + image + "' '::/Folder*/*.del'");
  std::filesystem::remove_all(tree);
}

// The volume copied into a disk image with an MBR, as partition 1 from sector 2048.
void makeDisk(const std::string& image, const std::string& disk) {
  const std::uintmax_t sectors = std::filesystem::file_size(image) / 512;
  run("rm -f '" + disk + "' && truncate -s " + std::to_string((sectors + 4096) * 512) + " '" + disk + "'");
  run("printf 'label: dos\\nstart=2048, size=" + std::to_string(sectors) + ", type=c\\n' | sfdisk -q '" + disk +
      "' > /dev/null");
  run("dd if='" + image + "' of='" + disk + "' bs=1M seek=1 conv=notrunc status=none");
}

double bestScanSeconds(const std::string& source) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round)
    best = std::min(best, secondsInFreshProcess([&] {
                      nuvrel::QuietRunServices services(true);
                      nuvrel::Program program(services);
                      nuvrel::get_drives(program.catalogue, {source});
                      program.catalogue.CurrentDrive = 0;
                      nuvrel::ScanCurrentDrive(program);
                      if (program.catalogue.FoundCount() == 0) std::abort();
                    }));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string image = argc > 1 ? argv[1] : "/tmp/nuvrel-bench-fat32.img";
  if (!std::filesystem::exists(image)) {
    std::printf("making %s (%d files) ...\n", image.c_str(), kFolders * kFilesPerFolder);
    makeImage(image);
  }
  const std::string fls = "fls -r -d '" + image + "' > /dev/null";
  run(fls);  // warm the page cache for both

  double bestFls = 1e9;
  for (int round = 0; round < 3; ++round) bestFls = std::min(bestFls, seconds([&] { run(fls); }));
  const double bestScan = bestScanSeconds(image);
  const std::string disk = image + ".disk";
  makeDisk(image, disk);
  run("cat '" + disk + "' > /dev/null");
  const double bestDisk = bestScanSeconds(disk);
  std::printf("fls -r -d:   %7.3f s\n", bestFls);
  std::printf("Nuvrel scan: %7.3f s  (%.1fx as fast as fls; each round in a fresh process)\n", bestScan,
              bestFls / bestScan);
  std::printf("Nuvrel scan of the same volume as partition 1 of a whole disk: %7.3f s (%+.0f %%)\n", bestDisk,
              (bestDisk / bestScan - 1) * 100);
  std::filesystem::remove(disk);
  return 0;
}
