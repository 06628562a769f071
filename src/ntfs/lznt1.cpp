#include "ntfs/lznt1.h"

#include <algorithm>

namespace nuvrel::ntfs {
namespace {

constexpr std::size_t kChunkBytes = 4096;
constexpr std::uint16_t kSizeMask = 0x0FFF;
constexpr std::uint16_t kCompressedFlag = 0x8000;

// One compressed chunk: flag bytes, each followed by eight tokens (a literal
// byte, or a two-byte back-reference whose split between offset and length
// depends on how far into the chunk the output is). False when malformed.
bool decompressChunk(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::size_t& produced) {
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < in.size()) {
    const std::uint8_t flags = in[i++];
    for (int bit = 0; bit < 8 && i < in.size(); ++bit) {
      if ((flags & (1u << bit)) == 0) {
        if (o >= out.size()) return false;
        out[o++] = in[i++];
        continue;
      }
      if (i + 2 > in.size() || o == 0) return false;
      const std::uint16_t token = static_cast<std::uint16_t>(in[i] | (in[i + 1] << 8));
      i += 2;
      int lengthBits = 12;
      for (std::size_t p = o - 1; p >= 0x10; p >>= 1) --lengthBits;
      const std::size_t offset = (token >> lengthBits) + 1u;
      const std::size_t length = (token & ((1u << lengthBits) - 1)) + 3u;
      if (offset > o || length > out.size() - o) return false;
      // The copy may overlap itself: byte by byte repeats a short pattern.
      for (std::size_t k = 0; k < length; ++k, ++o) out[o] = out[o - offset];
    }
  }
  produced = o;
  return true;
}

}  // namespace

std::optional<std::size_t> Lznt1Decompress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  std::size_t i = 0;
  std::size_t chunkStart = 0;
  std::size_t end = 0;
  while (i + 2 <= in.size()) {
    const std::uint16_t header = static_cast<std::uint16_t>(in[i] | (in[i + 1] << 8));
    if (header == 0) break;  // end of the stream
    const std::size_t dataBytes = (header & kSizeMask) + 1u;
    i += 2;
    if (dataBytes > in.size() - i || chunkStart >= out.size()) return std::nullopt;
    const auto data = in.subspan(i, dataBytes);
    const auto room = out.subspan(chunkStart, std::min(kChunkBytes, out.size() - chunkStart));
    std::size_t produced = 0;
    if ((header & kCompressedFlag) != 0) {
      if (!decompressChunk(data, room, produced)) return std::nullopt;
    } else {
      if (dataBytes > room.size()) return std::nullopt;
      std::copy(data.begin(), data.end(), room.begin());
      produced = dataBytes;
    }
    end = chunkStart + produced;
    i += dataBytes;
    chunkStart += kChunkBytes;
  }
  return end;
}

}  // namespace nuvrel::ntfs
