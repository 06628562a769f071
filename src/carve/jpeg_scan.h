#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "carve/reader.h"

namespace nuvrel::carve {

// Follows a JPEG's Huffman-coded scans block by block, so that the picture
// counts as whole only when every scan decodes to its last block and ends
// where the next marker begins: a file whose data is cut or continued by
// another file's bytes fails that, though its markers may still look right.
class JpegScans {
 public:
  // The segments, as they come; false where one cannot be what it says.
  bool frame(std::span<const std::uint8_t> segment, std::uint8_t marker);
  bool huffmanTables(std::span<const std::uint8_t> segment);
  bool restartInterval(std::span<const std::uint8_t> segment);

  // Decodes the scan whose header is segment and whose data starts at
  // offset: the offset of the marker that follows its last block, or
  // nothing when the data does not decode to that end.
  std::optional<std::int64_t> scan(std::span<const std::uint8_t> segment, Reader& reader, std::int64_t offset);

  // Every block of every component was decoded: the whole picture is there.
  [[nodiscard]] bool complete() const;

  struct HuffmanTable {
    bool defined = false;
    std::array<std::uint16_t, 512> fast{};  // the first nine bits: length << 8 | symbol; 0 for longer codes
    std::array<std::int32_t, 18> maxCode{};
    std::array<std::int32_t, 17> firstIndex{};
    std::array<std::int32_t, 17> firstCode{};
    std::array<std::uint8_t, 256> symbols{};
  };

  struct Component {
    std::uint8_t id = 0;
    std::uint8_t h = 1;
    std::uint8_t v = 1;
    std::int64_t blocksWide = 0;  // the blocks of its own picture, without the padding of whole MCUs
    std::int64_t blocksHigh = 0;
    bool scanned = false;  // sequential: its scan was decoded
    // Progressive: the bit each coefficient reached (-1: none yet), and
    // which coefficients of each block of the MCU grid are not zero.
    std::array<std::int8_t, 64> lowBit{};
    std::vector<std::uint64_t> nonZero;
  };

 private:
  struct ScanPart {
    Component* component = nullptr;
    const HuffmanTable* dc = nullptr;
    const HuffmanTable* ac = nullptr;
  };
  bool scanHeader(std::span<const std::uint8_t> segment);
  bool progressionHolds();

  bool m_frame = false;
  bool m_progressive = false;
  std::int64_t m_mcusWide = 0;
  std::int64_t m_mcusHigh = 0;
  std::uint16_t m_restartInterval = 0;
  std::vector<Component> m_components;
  std::array<HuffmanTable, 4> m_dc{};
  std::array<HuffmanTable, 4> m_ac{};
  std::vector<ScanPart> m_parts;  // the current scan's components
  int m_ss = 0;
  int m_se = 63;
  int m_ah = 0;
  int m_al = 0;
  bool m_broken = false;  // a scan did not decode: the picture is not whole
};

}  // namespace nuvrel::carve
