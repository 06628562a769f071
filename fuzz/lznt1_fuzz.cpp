// LZNT1 decompression of arbitrary bytes into outputs of several sizes.
#include <cstdint>
#include <vector>

#include "ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the room: from nothing to several units.
  const std::size_t room = static_cast<std::size_t>(data[0]) * 517;
  std::vector<std::uint8_t> out(room);
  nuvrel::ntfs::Lznt1Decompress({data + 1, size - 1}, out);
  return 0;
}
