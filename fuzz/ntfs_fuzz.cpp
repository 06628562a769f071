// Scan, undelete and wipe on a mutated NTFS volume held in memory.
#include "fuzz/engine_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 512) return 0;
  nuvrel::fuzz::runEngines(data, size, nuvrel::FileSystemKind::Ntfs, static_cast<std::int64_t>(size), 0);
  return 0;
}
