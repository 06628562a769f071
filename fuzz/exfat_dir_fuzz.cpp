// The exFAT entry-set decoder on mutated directory bytes, at every entry
// position as the scan tries them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "exfat/exfat_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (std::size_t at = 0; at < size; at += nuvrel::exfat::entry::kBytes) {
    const auto set = nuvrel::exfat::DecodeEntrySet(bytes.subspan(at));
    if (!set) continue;
    // What the scan relies on: a set never reaches past the bytes it was given.
    if (set->entries * nuvrel::exfat::entry::kBytes > size - at || set->validDataLength > set->dataLength)
      __builtin_trap();
    (void)nuvrel::exfat::ValidName(set->name);
  }
  return 0;
}
