// A catalogue of 1,000,000 found files: the time of a view rebuild and of
// each sort key, and the memory per record.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "bench_util.h"
#include "random_catalogue.h"
#include "ui/main/main_logic.h"

namespace {

using nuvrel::bench::run;
using nuvrel::bench::seconds;

constexpr int kRecords = 1000000;

// Resident memory now, in KiB.
long residentKiB() {
  // Both stay 0 when statm can't be opened, and a line that doesn't parse also gives 0.
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  // statm counts pages, so the factor 4 holds for pages of 4 KiB.
  return resident * 4;
}

// On Linux ru_maxrss is in KiB. It is a high-water mark that doesn't fall when memory is freed, so
// a later call also covers every earlier step.
long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  nuvrel::QuietRunServices services(false);
  nuvrel::Program program(services);
  nuvrel::MainLogic logic(program);
  // Read once the program and the logic exist, so the difference from the second reading leaves
  // out their own memory but includes what classifying adds. A growth of 300,000 KiB would print
  // as 307 bytes per record.
  const long before = residentKiB();
  nuvrel::bench::appendRandomFoundFiles(program.catalogue, kRecords);
  logic.Types.classify_files(program.catalogue);
  const long built = residentKiB();

  std::printf("records:                %d\n", kRecords);
  std::printf(
      "memory per record:      %.0f bytes (resident after the appends; peak RSS so far %.0f MiB, which\n"
      "                        includes the moment the block grows and both copies exist)\n",
      static_cast<double>(built - before) * 1024 / kRecords, static_cast<double>(peakRssKiB()) / 1024);
  std::printf("view, everything:       %.3f s\n", seconds([&] { logic.set_folder_filter(0, 0, 0); }));
  // The appended records have drive 'c' and a ParentId from 6 to 2005, so about 500 of the million
  // carry 100.
  std::printf("view, one folder:       %.3f s\n", seconds([&] { logic.set_folder_filter(100, 'c', 0); }));
  std::printf("view, one type:         %.3f s\n", seconds([&] { logic.set_folder_filter(0, 0, 30); }));
  // Switched outside the timed call, and back off before the sorts, so that they run without it.
  logic.Filter.HideTemporary = true;
  std::printf("view, with a filter:    %.3f s\n", seconds([&] { logic.set_folder_filter(0, 0, 0); }));
  logic.Filter.HideTemporary = false;
  // Best of three, each from the order of finding (a sort by key 0 between).
  static const char* keys[] = {"none", "name", "path", "status", "size", "created", "modified"};
  for (int key = 1; key <= 6; ++key) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
      // Left out of the time; without it the second and third rounds would sort records already in
      // order.
      nuvrel::SortCatalogue(program.catalogue, 0);
      best = std::min(best, seconds([&] { nuvrel::SortCatalogue(program.catalogue, key); }));
    }
    std::printf("sort by %-9s       %.3f s\n", keys[key], best);
  }
  // Starts from the order the last round by key 6 left, so this times the return to the order of
  // finding.
  std::printf("sort by none            %.3f s\n", seconds([&] { nuvrel::SortCatalogue(program.catalogue, 0); }));
  std::printf("peak RSS:               %.0f MiB\n", static_cast<double>(peakRssKiB()) / 1024);
  return 0;
}
