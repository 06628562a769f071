#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "carve/recognise.h"

namespace nuvrel::carve {

// The source seen through a window that is refilled in large pieces, so that
// walking a file's structure reads the free space in few calls, and that a
// short read marks where the source ends once and for all.
class Reader {
 public:
  // The most a single at() can return.
  static constexpr std::size_t kMaxSpan = std::size_t{1} << 20;

  explicit Reader(ByteSource& source) : m_source(source) {}

  // Up to length (at most kMaxSpan) bytes at offset; fewer where the source ends.
  std::span<const std::uint8_t> at(std::int64_t offset, std::size_t length);

  // Whether the source holds every byte before end.
  bool reaches(std::int64_t end);
  // Where the source ends, if a read has met its end.
  std::optional<std::int64_t> knownEnd();
  // The length a file cut at bound has: the bound, or less where the source ends first.
  std::int64_t cutAt(std::int64_t bound);

  std::optional<std::uint8_t> u8(std::int64_t offset);
  std::optional<std::uint16_t> be16(std::int64_t offset);
  std::optional<std::uint32_t> be32(std::int64_t offset);
  std::optional<std::uint64_t> be64(std::int64_t offset);
  std::optional<std::uint16_t> le16(std::int64_t offset);
  std::optional<std::uint32_t> le32(std::int64_t offset);
  std::optional<std::uint64_t> le64(std::int64_t offset);

  // Whether the bytes at offset are text.
  bool matches(std::int64_t offset, std::string_view text);

  // The first offset in [from, until) where text starts; nothing if it does
  // not occur before until or the source ends.
  std::optional<std::int64_t> find(std::int64_t from, std::int64_t until, std::string_view text);

 private:
  void fill(std::int64_t offset);

  ByteSource& m_source;
  std::vector<std::uint8_t> m_window;
  std::int64_t m_start = 0;
  std::size_t m_filled = 0;
  std::size_t m_nextFill = std::size_t{64} << 10;
  std::optional<std::int64_t> m_end;  // no byte at or after it
  bool m_endExact = false;            // and a byte just before it
  std::int64_t m_held = 0;            // every byte before it is there
};

// A source over bytes already in memory: a segment inside a file.
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  std::size_t read(std::int64_t offset, std::span<std::uint8_t> into) override;

 private:
  std::span<const std::uint8_t> m_bytes;
};

}  // namespace nuvrel::carve
