/*
 * Wraps a byte span in bounds-checked reads of fixed-width integers, with the byte order chosen at
 * compile time. The multi-byte reads go through unsignedAt, which checks the range with has and
 * assembles the value byte by byte, so neither alignment nor the machine's own order matters. The
 * view does not own the bytes, which must outlive it and the views cut from it by sub.
 */
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nuvrel {

// Reads of numbers in one byte order over a byte range that cannot step past
// its end: every read either yields the value or "not there".
template <std::endian Order>
class ByteView {
 public:
  constexpr ByteView() = default;
  constexpr explicit ByteView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  [[nodiscard]] constexpr std::size_t size() const { return m_bytes.size(); }
  [[nodiscard]] constexpr std::span<const std::uint8_t> bytes() const { return m_bytes; }

  [[nodiscard]] constexpr bool has(std::size_t offset, std::size_t length) const {
    // Written as a subtraction because offset + length could wrap round. The first test keeps the
    // subtraction from going below zero.
    return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
  }

  [[nodiscard]] constexpr std::optional<std::uint8_t> u8(std::size_t offset) const {
    if (!has(offset, 1)) return std::nullopt;
    return m_bytes[offset];
  }
  [[nodiscard]] constexpr std::optional<std::uint16_t> u16(std::size_t offset) const {
    auto v = unsignedAt(offset, 2);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
  }
  [[nodiscard]] constexpr std::optional<std::uint32_t> u32(std::size_t offset) const {
    auto v = unsignedAt(offset, 4);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
  }
  [[nodiscard]] constexpr std::optional<std::uint64_t> u64(std::size_t offset) const { return unsignedAt(offset, 8); }
  [[nodiscard]] constexpr std::optional<std::int64_t> i64(std::size_t offset) const {
    auto v = unsignedAt(offset, 8);
    if (!v) return std::nullopt;
    // Keeps the bit pattern: eight bytes of FF read as -1.
    return static_cast<std::int64_t>(*v);
  }

  // The part [offset, offset + length) clipped to the view.
  [[nodiscard]] constexpr ByteView sub(std::size_t offset, std::size_t length) const {
    // A start at or past the end gives an empty view, not an error; a length that is too long is
    // cut, so 10 bytes from offset 8 of a 12-byte view give 4.
    if (offset >= m_bytes.size()) return ByteView{};
    return ByteView{m_bytes.subspan(offset, std::min(length, m_bytes.size() - offset))};
  }

 private:
  [[nodiscard]] constexpr std::optional<std::uint64_t> unsignedAt(std::size_t offset, std::size_t width) const {
    if (!has(offset, width)) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Visits the most significant byte first in either order. The bytes 12 34 (hex) give 0x1234
      // as big-endian and 0x3412 as little-endian, where the index runs backwards.
      const std::size_t at = Order == std::endian::little ? offset + width - 1 - i : offset + i;
      v = (v << 8) | m_bytes[at];
    }
    return v;
  }

  std::span<const std::uint8_t> m_bytes;
};

}  // namespace nuvrel
