// Appending found files to the catalogue: the time per file must not grow
// with the number already found. Each size is timed in a fresh process.
//
//   catalogue_bench
#include <cstdio>

#include "bench_util.h"
#include "volume/catalogue.h"

namespace {

using nuvrel::bench::secondsInFreshProcess;

// A record as a scan makes it: a name and a path of everyday length.
void appendFiles(std::int32_t count) {
  nuvrel::Catalogue catalogue;
  nuvrel::TFoundFile file;
  for (std::int32_t i = 0; i < count; ++i) {
    file.Name = "document " + std::to_string(i) + ".txt";
    file.Path = "C:\\Folder " + std::to_string(i / 500) + "\\";
    file.RecordNo = i;
    file.Size = i % 9000;
    catalogue.AppendFoundFile(file);
  }
  if (catalogue.FoundCount() != count) std::abort();
}

double bestPerFile(std::int32_t count) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) best = std::min(best, secondsInFreshProcess([&] { appendFiles(count); }));
  return best / count;
}

}  // namespace

int main() {
  const double small = bestPerFile(100000);
  const double large = bestPerFile(1000000);
  std::printf("append 100,000 found files:   %6.1f ns per file\n", small * 1e9);
  std::printf("append 1,000,000 found files: %6.1f ns per file  (%.2fx the time per file of 100,000; goal < 2)\n",
              large * 1e9, large / small);
  return large / small < 2 ? 0 : 1;
}
