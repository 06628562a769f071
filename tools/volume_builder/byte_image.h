#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::fixture {

// A volume image laid out byte by byte, for layouts the real tools never
// produce. Writes past the end grow nothing: they throw.
class ByteImage {
 public:
  explicit ByteImage(std::size_t size) : m_bytes(size, 0) {}

  ByteImage& u8(std::size_t offset, std::uint8_t value);
  ByteImage& u16(std::size_t offset, std::uint16_t value);
  ByteImage& u32(std::size_t offset, std::uint32_t value);
  ByteImage& u64(std::size_t offset, std::uint64_t value);
  ByteImage& bytes(std::size_t offset, std::string_view value);
  ByteImage& fill(std::size_t offset, std::size_t length, std::uint8_t value);

  [[nodiscard]] const std::vector<std::uint8_t>& data() const { return m_bytes; }
  void save(const std::string& path) const;

 private:
  void check(std::size_t offset, std::size_t length) const;
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace nuvrel::fixture
