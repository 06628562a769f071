// Decoding of one MFT record: fix-ups, the attribute walk, names, values and
// every run of every attribute.
#include <cstdint>
#include <limits>
#include <vector>

#include "ntfs/ntfs_names.h"
#include "ntfs/ntfs_record.h"

namespace ntfs = nuvrel::ntfs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> record(data, data + size);
  ntfs::ApplyFixups(record);
  (void)ntfs::ChooseName(record);
  for (const std::uint16_t type :
       {ntfs::kStandardInformation, ntfs::kAttributeList, ntfs::kFileName, ntfs::kData, ntfs::kBitmap}) {
    for (int skip = 0; skip < 8; ++skip) {
      const auto attribute = ntfs::FindAttribute(record, type, skip);
      if (!attribute) break;
      (void)attribute->value();
      (void)attribute->allocatedSize();
      (void)attribute->dataSize();
      // Walk the runs as the undelete does, a bounded number of steps.
      std::int64_t vcn = attribute->firstVcn();
      for (int step = 0; step < 64; ++step) {
        const auto run = ntfs::FindRun(*attribute, vcn);
        if (!run || run->clustersLeft <= 0) break;
        if (run->clustersLeft > std::numeric_limits<std::int64_t>::max() - vcn) break;
        vcn += run->clustersLeft;
      }
    }
  }
  return 0;
}
