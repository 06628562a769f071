// NTFS scan of a volume with 200,000 files, 100,000 of them deleted, of 0 to
// 9,000 bytes (about 40% with their data outside the record), beside
// ntfsundelete --scan and fls -r -d: the engine alone and nuvrel-cli's whole
// run, each round in a fresh process as a user's run is. Then the undelete
// of a 1 GiB file beside cp of a file of the same size.
//
//   ntfs_bench [scan|undelete]    (images are made in /tmp when missing)
//   ntfs_bench engine IMAGE      (the engine's scan of that image alone)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "dispatch/dispatch.h"
#include "dispatch/drive_list.h"

namespace {

using nuvrel::bench::run;
using nuvrel::bench::seconds;
using nuvrel::bench::secondsInFreshProcess;

namespace fs = std::filesystem;

constexpr int kFolders = 400;
constexpr int kFilesPerFolder = 500;  // 200,000 files, every other one deleted
constexpr std::int64_t kBigFile = std::int64_t{1} << 30;

// Mounts the image with ntfs-3g for the work, then unmounts it.
void withMounted(const std::string& image, const std::function<void(const fs::path&)>& work) {
  const fs::path mount = image + ".mnt";
  fs::create_directories(mount);
  run("ntfs-3g '" + image + "' '" + mount.string() + "'");
  work(mount);
  run("umount '" + mount.string() + "'");
  fs::remove(mount);
}

void makeScanImage(const std::string& image) {
  run("rm -f '" + image + "' && truncate -s 2G '" + image + "' && mkntfs -F -f -q '" + image + "' 2>/dev/null");
  withMounted(image, [](const fs::path& mount) {
    for (int d = 0; d < kFolders; ++d) {
      const fs::path folder = mount / ("Folder " + std::to_string(d));
      fs::create_directory(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        // Two in five files are too large for their record.
        const int size = f % 5 < 2 ? 1000 + (d * 37 + f * 53) % 8000 : (d * 31 + f * 7) % 700;
        std::ofstream(folder / ("document " + std::to_string(f) + ".txt"))
            << std::string(static_cast<std::size_t>(size), static_cast<char>('a' + f % 26));
      }
    }
  });
  withMounted(image, [](const fs::path& mount) {
    for (int d = 0; d < kFolders; ++d)
      for (int f = 0; f < kFilesPerFolder; f += 2)
        fs::remove(mount / ("Folder " + std::to_string(d)) / ("document " + std::to_string(f) + ".txt"));
  });
}

void makeUndeleteImage(const std::string& image) {
  run("rm -f '" + image + "' && truncate -s 1200M '" + image + "' && mkntfs -F -f -q '" + image + "' 2>/dev/null");
  withMounted(image, [](const fs::path& mount) {
    std::ofstream out(mount / "big.bin", std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 13 + 5);
    for (std::int64_t done = 0; done < kBigFile; done += static_cast<std::int64_t>(block.size()))
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  });
  withMounted(image, [](const fs::path& mount) { fs::remove(mount / "big.bin"); });
}

void benchScan() {
  const std::string image = "/tmp/nuvrel-bench-ntfs-scan-mixed.img";
  if (!fs::exists(image)) {
    std::printf("making %s (%d files, half deleted) ...\n", image.c_str(), kFolders * kFilesPerFolder);
    makeScanImage(image);
  }
  const std::string undelete = "ntfsundelete --scan --force '" + image + "' > /dev/null 2>&1";
  const std::string fls = "fls -r -d '" + image + "' > /dev/null";
  run(fls);  // warm the page cache
  const std::string cli = std::string(NUVREL_CLI) + " scan '" + image + "' --format csv > /dev/null 2>&1";
  double bestScan = 1e9, bestCli = 1e9, bestUndelete = 1e9, bestFls = 1e9;
  for (int round = 0; round < 3; ++round) {
    bestUndelete = std::min(bestUndelete, seconds([&] { std::system(undelete.c_str()); }));
    bestFls = std::min(bestFls, seconds([&] { run(fls); }));
    bestCli = std::min(bestCli, seconds([&] { std::system(cli.c_str()); }));
    bestScan = std::min(bestScan, secondsInFreshProcess([&] {
                          nuvrel::QuietRunServices services(true);
                          nuvrel::Program program(services);
                          nuvrel::get_drives(program.catalogue, {image});
                          program.catalogue.CurrentDrive = 0;
                          nuvrel::ScanCurrentDrive(program);
                          if (program.catalogue.FoundCount() < kFolders * kFilesPerFolder / 2 - 1000) std::abort();
                        }));
  }
  std::printf("ntfsundelete --scan: %7.3f s\n", bestUndelete);
  std::printf("fls -r -d:           %7.3f s\n", bestFls);
  std::printf("Nuvrel scan:         %7.3f s  (%.1fx ntfsundelete, %.1fx fls; goal: 2x ntfsundelete)\n", bestScan,
              bestUndelete / bestScan, bestFls / bestScan);
  std::printf("nuvrel-cli scan:     %7.3f s  (%.1fx ntfsundelete; the whole run, csv to /dev/null)\n", bestCli,
              bestUndelete / bestCli);
}

void benchUndelete() {
  const std::string image = "/tmp/nuvrel-bench-ntfs-big.img";
  if (!fs::exists(image)) {
    std::printf("making %s (a deleted 1 GiB file) ...\n", image.c_str());
    makeUndeleteImage(image);
  }
  const std::string plain = "/tmp/nuvrel-bench-1g-plain.bin";
  if (!fs::exists(plain)) run("head -c 1073741824 /dev/urandom > " + plain);
  const fs::path target = "/tmp/nuvrel-bench-undelete";
  nuvrel::QuietRunServices services(true);
  nuvrel::Program program(services);
  nuvrel::get_drives(program.catalogue, {image});
  program.catalogue.CurrentDrive = 0;
  nuvrel::ScanCurrentDrive(program);
  const nuvrel::TFoundFile* big = nullptr;
  for (const auto& f : program.catalogue.FoundFiles)
    if (f.Name == "big.bin") big = &f;
  if (big == nullptr) {
    std::fprintf(stderr, "big.bin not found\n");
    std::exit(1);
  }
  run("cat '" + image + "' > /dev/null && cat " + plain + " > /dev/null");
  double bestCopy = 1e9, bestUndelete = 1e9;
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(target);
    fs::create_directories(target);
    bestCopy = std::min(bestCopy, seconds([&] { run("cp " + plain + " " + target.string() + "/copy.bin"); }));
    bestUndelete = std::min(bestUndelete, secondsInFreshProcess([&] {
                              program.RunTotal = big->Size;
                              program.RunDone = 0;
                              if (!nuvrel::UndeleteFoundFile(program, *big, false, target)) std::abort();
                            }));
  }
  fs::remove_all(target);
  const double mib = static_cast<double>(kBigFile) / (1 << 20);
  std::printf("cp:              %7.0f MiB/s\n", mib / bestCopy);
  std::printf("Nuvrel undelete: %7.0f MiB/s  (%.0f%% of cp)\n", mib / bestUndelete, 100.0 * bestCopy / bestUndelete);
}

}  // namespace

// The engine's scan alone of a given image in five fresh processes, the
// drive found and measured first, outside the time: one line of seconds each.
void benchEngine(const std::string& image) {
  for (int round = 0; round < 5; ++round)
    secondsInFreshProcess([&] {
      nuvrel::QuietRunServices services(true);
      nuvrel::Program program(services);
      nuvrel::get_drives(program.catalogue, {image});
      program.catalogue.CurrentDrive = 0;
      std::printf("%.4f\n", seconds([&] { nuvrel::ScanCurrentDrive(program); }));
      std::fflush(stdout);
    });
}

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "";
  if (which == "engine" && argc > 2) {
    benchEngine(argv[2]);
    return 0;
  }
  if (which.empty() || which == "scan") benchScan();
  if (which.empty() || which == "undelete") benchUndelete();
  return 0;
}
