// Reads a 1 GiB image sequentially through the volume reader and prints its
// throughput beside `cat IMAGE > /dev/null` on the same file.
//
//   buffer_throughput [IMAGE]     (default: /tmp/nuvrel-bench-1g.img, made when missing)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "volume/buffer.h"
#include "volume/program.h"

namespace {

using nuvrel::bench::run;
using nuvrel::bench::seconds;

// A whole number of both the 1 MiB blocks that makeImage writes (1,024) and the 4 KiB reads
// (262,144), so both loops end exactly on the last byte. Another size must keep this, or the last
// read comes up short and aborts the run.
constexpr std::int64_t kImageBytes = std::int64_t{1} << 30;
constexpr std::uint32_t kReadBytes = 4096;  // one cluster per request, as the engines ask

void makeImage(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> block(1 << 20);
  // Only the low byte is kept, so the pattern starts 7, 38, 69 and repeats every 256 bytes.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
  for (std::int64_t written = 0; written < kImageBytes; written += static_cast<std::int64_t>(block.size())) {
    if (written == 0) {
      // Sector 0 carries the volume size where NTFS keeps it, one sector per cluster.
      std::vector<char> first = block;
      first[13] = 1;
      const std::int64_t sectors = kImageBytes / 512;
      // The sector count goes in little-endian, lowest byte first: 2^30 / 512 = 2,097,152 =
      // 0x200000, so byte 42 becomes 0x20 and the other seven become 0.
      for (int b = 0; b < 8; ++b) first[40 + b] = static_cast<char>((sectors >> (8 * b)) & 0xFF);
      out.write(first.data(), static_cast<std::streamsize>(first.size()));
    } else {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string image = argc > 1 ? argv[1] : "/tmp/nuvrel-bench-1g.img";
  std::error_code ec;
  // With an error code, file_size returns the largest uintmax_t for a missing file instead of
  // throwing, so one comparison covers both a missing image and one of the wrong size. In either
  // case the file at that path is written anew.
  if (std::filesystem::file_size(image, ec) != static_cast<std::uintmax_t>(kImageBytes)) {
    std::printf("making %s ...\n", image.c_str());
    makeImage(image);
  }
  const std::string cat = "cat '" + image + "' > /dev/null";
  if (std::system(cat.c_str()) != 0) return 1;  // warm the page cache for both readers

  nuvrel::QuietRunServices services(true);
  nuvrel::Program program(services);
  nuvrel::DriveInfo drive;
  drive.Letter = 'c';
  drive.Source = image;
  program.catalogue.Drives.push_back(drive);

  double best_cat = 1e9, best_reader = 1e9;
  std::int64_t checksum = 0;
  for (int round = 0; round < 3; ++round) {
    best_cat = std::min(best_cat, seconds([&] { (void)std::system(cat.c_str()); }));
    // The reader is built inside the timed work, so each round pays for its construction as well
    // as its reads.
    best_reader = std::min(best_reader, seconds([&] {
                             nuvrel::TBuffer reader(program.words, program.catalogue.Drives[0],
                                                    program.options.DataBufferSectors);
                             std::vector<std::uint8_t> cluster(kReadBytes);
                             for (std::int64_t offset = 0; offset < kImageBytes; offset += kReadBytes) {
                               if (reader.Read(kReadBytes, cluster.data(), offset) != kReadBytes) std::abort();
                               // Each offset is a multiple of kReadBytes, so this adds the first
                               // byte of every cluster. In an image made here that byte is 7, so
                               // three rounds give 7 * 262,144 * 3 = 5,505,024.
                               checksum += cluster[offset % kReadBytes];
                             }
                           }));
  }
  const double mib = static_cast<double>(kImageBytes) / (1 << 20);
  // The best times become rates over 1,024 MiB: 0.25 s prints as 4096 MiB/s.
  std::printf("cat:     %8.0f MiB/s\n", mib / best_cat);
  std::printf("TBuffer: %8.0f MiB/s  (%.0f%% of cat; %u-byte reads, %u-sector window; checksum %lld)\n",
              mib / best_reader, 100.0 * best_cat / best_reader, kReadBytes, program.options.DataBufferSectors,
              static_cast<long long>(checksum));
  return 0;
}
