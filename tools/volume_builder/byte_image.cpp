/*
 * Writes values into a fixed-size buffer at given offsets and saves it as a file. Wider integers
 * are split into halves down to single bytes, low half first, so the image is little-endian
 * whatever the host. The writers return the object, so calls can be chained.
 */
#include "volume_builder/byte_image.h"

#include <fstream>
#include <stdexcept>

namespace nuvrel::fixture {

// The first test keeps the subtraction from wrapping. In a 512-byte image, 4 bytes at 510 fail
// because 4 > 2.
void ByteImage::check(std::size_t offset, std::size_t length) const {
  if (offset > m_bytes.size() || length > m_bytes.size() - offset)
    throw std::out_of_range("write past the end of the image at " + std::to_string(offset));
}

ByteImage& ByteImage::u8(std::size_t offset, std::uint8_t value) {
  check(offset, 1);
  m_bytes[offset] = value;
  return *this;
}

ByteImage& ByteImage::u16(std::size_t offset, std::uint16_t value) {
  // 0x1234 is stored as 34 12.
  return u8(offset, value & 0xFF).u8(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

ByteImage& ByteImage::u32(std::size_t offset, std::uint32_t value) {
  return u16(offset, value & 0xFFFF).u16(offset + 2, static_cast<std::uint16_t>(value >> 16));
}

ByteImage& ByteImage::u64(std::size_t offset, std::uint64_t value) {
  return u32(offset, value & 0xFFFFFFFF).u32(offset + 4, static_cast<std::uint32_t>(value >> 32));
}

ByteImage& ByteImage::bytes(std::size_t offset, std::string_view value) {
  // The whole range is checked first, so a failing call changes nothing.
  check(offset, value.size());
  for (std::size_t i = 0; i < value.size(); ++i) m_bytes[offset + i] = static_cast<std::uint8_t>(value[i]);
  return *this;
}

ByteImage& ByteImage::fill(std::size_t offset, std::size_t length, std::uint8_t value) {
  check(offset, length);
  for (std::size_t i = 0; i < length; ++i) m_bytes[offset + i] = value;
  return *this;
}

void ByteImage::save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace nuvrel::fixture
