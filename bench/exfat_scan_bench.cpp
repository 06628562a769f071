// Scans an exFAT image of 50,000 files, half of them deleted, and prints the
// time beside `fls -r -d` (The Sleuth Kit) on the same image.
//
//   exfat_scan_bench [IMAGE]    (default: /tmp/nuvrel-bench-exfat.img, made when missing)
//
// The image is made with mkfs.exfat and written through exfat-fuse on a loop
// device, so making it needs root.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "dispatch/dispatch.h"
#include "dispatch/drive_list.h"

namespace {

using nuvrel::bench::run;
using nuvrel::bench::seconds;
using nuvrel::bench::secondsInFreshProcess;

// 2,000 folders of 25 files each; the files named *.del are deleted afterwards.
void makeImage(const std::string& image) {
  const std::string mount = image + ".mnt";
  run("rm -f '" + image + "' && truncate -s 512M '" + image + "' && mkfs.exfat -c 4096 '" + image + "' > /dev/null");
  run("mkdir -p '" + mount + "'");
  run("loop=$(losetup --find --show '" + image + "') && mount.exfat-fuse \"$loop\" '" + mount +
      "' && python3 -c \"\nimport os, sys\nroot = sys.argv[1]\nfor d in range(2000):\n"
      "    folder = os.path.join(root, 'Folder number %d' % d)\n    os.mkdir(folder)\n    for f in range(25):\n"
      "        ext = '.del' if f % 2 == 0 else '.txt'\n"
      "        with open(os.path.join(folder, 'document file %d%s' % (f, ext)), 'w') as out:\n"
      "            out.write('content of file %d/%d' % (d, f))\nfor d in range(2000):\n    for f in range(0, 25, 2):\n"
      "        os.remove(os.path.join(root, 'Folder number %d' % d, 'document file %d.del' % f))\n\" '" +
      mount + "'; status=$?; umount '" + mount + "'; losetup -d \"$loop\"; exit $status");
  std::filesystem::remove(mount);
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
  const std::string image = argc > 1 ? argv[1] : "/tmp/nuvrel-bench-exfat.img";
  if (!std::filesystem::exists(image)) {
    std::printf("making %s (50000 files) ...\n", image.c_str());
    makeImage(image);
  }
  const std::string fls = "fls -r -d '" + image + "' > /dev/null";
  run(fls);  // warm the page cache for both
  double bestFls = 1e9;
  for (int round = 0; round < 3; ++round) bestFls = std::min(bestFls, seconds([&] { run(fls); }));
  const double bestScan = bestScanSeconds(image);
  std::printf("fls -r -d:   %7.3f s\n", bestFls);
  std::printf("Nuvrel scan: %7.3f s  (%.1fx as fast as fls; each round in a fresh process)\n", bestScan,
              bestFls / bestScan);
  return 0;
}
