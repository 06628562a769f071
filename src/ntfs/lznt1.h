#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nuvrel::ntfs {

// Decompresses an LZNT1 stream (4 KiB chunks, each with a 16-bit header) into
// out. Returns the bytes produced up to the end of the last chunk, or nothing
// when the stream is malformed. Never reads past in nor writes past out;
// output that no chunk fills is left as it was.
std::optional<std::size_t> Lznt1Decompress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

}  // namespace nuvrel::ntfs
