#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nuvrel::carve {

// The bytes from where a file may start onwards, as the search reads them
// (the free space in order): a recogniser asks for more as it walks the
// file's structure.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ByteSource(ByteSource&&) = delete;
  ByteSource& operator=(ByteSource&&) = delete;
  virtual ~ByteSource() = default;
  // Copies up to into.size() bytes at an offset from the file's first byte;
  // the number copied, fewer (or 0) where the free space ends.
  virtual std::size_t read(std::int64_t offset, std::span<std::uint8_t> into) = 0;
};

// What a recogniser found at a start.
struct Recognised {
  const char* extension = "";  // the type as files of it are named: "jpg", "png", "docx", ...
  std::int64_t length = 0;     // the file's bytes from its start
  // The structure says where the file ends; false: cut at the bound the type
  // allows, where the source ends, or where the structure stopped being the type's.
  bool endFound = false;
  bool validated = false;  // the structure checks out from start to end (CRCs, the last scan line, the directory)
  // The time the content says it was made, as seconds since 1970 in the
  // time the format keeps (EXIF: the camera's local time; MP4: UTC); 0 when it says none.
  std::int64_t made = 0;
  bool madeIsUtc = false;
};

// Where a start is looked for: files begin at cluster starts; after a
// format with larger clusters, the files of the older layout begin at
// sector starts inside the new clusters.
enum class StartKind { Cluster, Sector };

// The file that starts at the first byte of head (512 bytes, or fewer where
// the free space ends), read further through source as its structure needs;
// nothing when no recogniser knows the start. At a sector start only the
// types whose start signature is too strong to turn up by chance are
// looked for. Every recogniser stops within the bound its type allows,
// whatever the content says.
std::optional<Recognised> Recognise(std::span<const std::uint8_t> head, ByteSource& source,
                                    StartKind kind = StartKind::Cluster);

}  // namespace nuvrel::carve
