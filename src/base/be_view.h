#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nuvrel {

// Big-endian reads over a byte range that cannot step past its end, for the
// formats that keep their numbers most significant byte first (JPEG, PNG,
// ISO media boxes): every read either yields the value or "not there".
class BeView {
 public:
  constexpr BeView() = default;
  constexpr explicit BeView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  [[nodiscard]] constexpr std::size_t size() const { return m_bytes.size(); }
  [[nodiscard]] constexpr std::span<const std::uint8_t> bytes() const { return m_bytes; }

  [[nodiscard]] constexpr bool has(std::size_t offset, std::size_t length) const {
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

  // The part [offset, offset + length) clipped to the view.
  [[nodiscard]] constexpr BeView sub(std::size_t offset, std::size_t length) const {
    if (offset >= m_bytes.size()) return BeView{};
    return BeView{m_bytes.subspan(offset, std::min(length, m_bytes.size() - offset))};
  }

 private:
  [[nodiscard]] constexpr std::optional<std::uint64_t> unsignedAt(std::size_t offset, std::size_t width) const {
    if (!has(offset, width)) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = (v << 8) | m_bytes[offset + i];
    return v;
  }

  std::span<const std::uint8_t> m_bytes;
};

}  // namespace nuvrel
