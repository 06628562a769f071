#include "carve/jpeg_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "base/be_view.h"

namespace nuvrel::carve {

namespace {

// Pictures past this many blocks are not followed block by block in a
// progressive file, whose coefficients must be kept between scans (8 bytes a
// block): they are taken as found, not as checked.
constexpr std::int64_t kMaxProgressiveBlocks = std::int64_t{1} << 22;

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// The entropy-coded bytes of a scan as bits, with the stuffed zero after
// each 0xFF taken out. At a marker the data ends: what is asked past it is
// zeros, counted, so that a decoder that needs more than the data holds is seen.
class ScanBits {
 public:
  ScanBits(Reader& reader, std::int64_t offset) : m_reader(reader), m_pieceStart(offset) {}

  // At least count (up to 32) bits ahead.
  void ensure(int count) {
    if (m_count < count) fill();
  }
  // The next sixteen bits, without taking them; ensure(16) first.
  [[nodiscard]] std::uint32_t peek16() const { return static_cast<std::uint32_t>(m_bits >> (m_count - 16)) & 0xFFFFU; }
  // Takes count bits that ensure made sure of.
  void take(int count) { m_count -= count; }
  void skip(int count) {
    ensure(count);
    take(count);
  }
  std::uint32_t bits(int count) {
    if (count == 0) return 0;
    ensure(count);
    const auto value = static_cast<std::uint32_t>(m_bits >> (m_count - count)) & ((1U << count) - 1);
    take(count);
    return value;
  }
  // More bits were taken than the data held before its marker.
  [[nodiscard]] bool overrun() const { return m_count < m_zeros; }

  // At a restart, or after the last block: what is left before the marker
  // is the padding of the last byte. The marker's offset and kind.
  struct Marker {
    std::int64_t offset = 0;
    std::uint8_t kind = 0;
  };
  std::optional<Marker> markerAfterPadding() {
    fill();
    const int real = m_count - m_zeros;
    if (!m_marker || real < 0 || real >= 8) return std::nullopt;
    return Marker{*m_marker, m_markerKind};
  }
  // Goes on after a restart marker.
  void restartAfter(std::int64_t marker) {
    m_pieceStart = marker + 2;
    m_begin = m_next = m_end = nullptr;
    m_marker.reset();
    m_bits = 0;
    m_count = 0;
    m_zeros = 0;
  }

 private:
  // Up to 64 bits: bytes of the data while they last, zeros past its marker.
  [[gnu::noinline]] void fill() {
    while (m_count <= 56) {
      if (m_marker) {
        m_bits <<= 8;
        m_count += 8;
        m_zeros += 8;
        continue;
      }
      if (m_end - m_next < 2 && !refill()) continue;
      const std::uint8_t byte = *m_next;
      if (byte == 0xFF) {
        if (m_next[1] != 0x00) {
          m_marker = offset();
          m_markerKind = m_next[1];
          continue;
        }
        ++m_next;  // the stuffed zero
      }
      ++m_next;
      m_bits = (m_bits << 8) | byte;
      m_count += 8;
    }
  }

  // The next piece from the byte not yet taken, with at least two bytes (a
  // 0xFF and what follows it); with fewer the source ends inside the scan,
  // and the data ends there, with no marker kind.
  bool refill() {
    const std::int64_t at = offset();
    const auto piece = m_reader.at(at, Reader::kMaxSpan);
    m_pieceStart = at;
    m_begin = m_next = piece.data();
    m_end = piece.data() + piece.size();
    if (piece.size() >= 2) return true;
    m_marker = at;
    m_markerKind = 0;
    return false;
  }

  [[nodiscard]] std::int64_t offset() const { return m_pieceStart + (m_next - m_begin); }

  Reader& m_reader;
  std::int64_t m_pieceStart;  // the offset of m_begin
  const std::uint8_t* m_begin = nullptr;
  const std::uint8_t* m_next = nullptr;  // the next byte not yet in m_bits
  const std::uint8_t* m_end = nullptr;
  std::uint64_t m_bits = 0;
  int m_count = 0;  // bits in m_bits
  int m_zeros = 0;  // of which the last came from past the marker, not from the data
  std::optional<std::int64_t> m_marker;
  std::uint8_t m_markerKind = 0;
};

// The symbol of the next code; -1 for a code the table does not hold.
// Leaves at least sixteen bits ahead for the bits that follow the code.
[[gnu::always_inline]] inline int Decode(ScanBits& in, const JpegScans::HuffmanTable& table) {
  in.ensure(32);
  const std::uint32_t ahead = in.peek16();
  if (const std::uint16_t fast = table.fast[ahead >> 7]; fast != 0) {
    in.take(fast >> 8);
    return fast & 0xFF;
  }
  for (int length = 10; length <= 16; ++length) {
    const auto code = static_cast<std::int32_t>(ahead >> (16 - length));
    if (code <= table.maxCode[static_cast<std::size_t>(length)]) {
      in.take(length);
      const std::int32_t index =
          table.firstIndex[static_cast<std::size_t>(length)] + code - table.firstCode[static_cast<std::size_t>(length)];
      return table.symbols[static_cast<std::size_t>(index)];
    }
  }
  return -1;
}

// One block of a sequential scan: the DC difference, then the AC run-lengths to the block's end.
bool SequentialBlock(ScanBits& in, const JpegScans::HuffmanTable& dc, const JpegScans::HuffmanTable& ac) {
  const int size = Decode(in, dc);
  if (size < 0 || size > 16) return false;
  in.take(size);
  int k = 1;
  while (k < 64) {
    const int symbol = Decode(in, ac);
    if (symbol < 0) return false;
    const int run = symbol >> 4;
    const int bits = symbol & 15;
    if (bits == 0) {
      if (run != 15) break;  // the rest of the block is zero
      k += 16;
      continue;
    }
    k += run;
    in.take(bits);
    ++k;
  }
  return k <= 64 && !in.overrun();
}

}  // namespace

bool JpegScans::frame(std::span<const std::uint8_t> segment, std::uint8_t marker) {
  const BeView view(segment);
  const auto height = view.u16(1);
  const auto width = view.u16(3);
  const auto count = view.u8(5);
  if (m_frame || !height || !width || !count || *count == 0 || *count > 4 || !view.has(6, 3 * std::size_t{*count})) {
    return false;
  }
  // Only Huffman-coded sequential and progressive frames are followed;
  // lossless and arithmetic-coded ones leave the picture unchecked.
  if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2) m_broken = true;
  // A height given only after the first scan (DNL) is not followed either.
  if (*height == 0 || *width == 0) m_broken = true;
  m_frame = true;
  m_progressive = marker == 0xC2;
  int hMax = 1;
  int vMax = 1;
  for (std::size_t i = 0; i < *count; ++i) {
    Component c;
    c.id = segment[6 + 3 * i];
    c.h = static_cast<std::uint8_t>(segment[7 + 3 * i] >> 4);
    c.v = static_cast<std::uint8_t>(segment[7 + 3 * i] & 15U);
    if (c.h == 0 || c.h > 4 || c.v == 0 || c.v > 4) return false;
    c.lowBit.fill(-1);
    hMax = std::max<int>(hMax, c.h);
    vMax = std::max<int>(vMax, c.v);
    m_components.push_back(c);
  }
  m_mcusWide = CeilDiv(*width, std::int64_t{8} * hMax);
  m_mcusHigh = CeilDiv(*height, std::int64_t{8} * vMax);
  std::int64_t blocks = 0;
  for (Component& c : m_components) {
    c.blocksWide = CeilDiv(CeilDiv(std::int64_t{*width} * c.h, hMax), 8);
    c.blocksHigh = CeilDiv(CeilDiv(std::int64_t{*height} * c.v, vMax), 8);
    blocks += m_mcusWide * c.h * m_mcusHigh * c.v;
  }
  if (m_progressive && !m_broken) {
    if (blocks > kMaxProgressiveBlocks) {
      m_broken = true;
    } else {
      for (Component& c : m_components)
        c.nonZero.assign(static_cast<std::size_t>(m_mcusWide * c.h * m_mcusHigh * c.v), 0);
    }
  }
  return true;
}

bool JpegScans::huffmanTables(std::span<const std::uint8_t> segment) {
  std::size_t at = 0;
  while (at < segment.size()) {
    if (segment.size() - at < 17) return false;
    const std::uint8_t kind = segment[at] >> 4;
    const std::uint8_t id = segment[at] & 15U;
    if (kind > 1 || id > 3) return false;
    HuffmanTable table;
    std::size_t total = 0;
    for (std::size_t l = 1; l <= 16; ++l) total += segment[at + l];
    if (total > 256 || segment.size() - at - 17 < total) return false;
    std::int32_t code = 0;
    std::int32_t index = 0;
    for (int length = 1; length <= 16; ++length) {
      const int count = segment[at + static_cast<std::size_t>(length)];
      table.firstIndex[static_cast<std::size_t>(length)] = index;
      table.firstCode[static_cast<std::size_t>(length)] = code;
      for (int i = 0; i < count; ++i, ++code, ++index) {
        // A hostile table may claim more codes than the length allows.
        if (code >= (1 << length)) return false;
        const std::uint8_t symbol = segment[at + 17 + static_cast<std::size_t>(index)];
        table.symbols[static_cast<std::size_t>(index)] = symbol;
        if (length <= 9) {
          // Every nine-bit value that begins with this code.
          const int shift = 9 - length;
          for (int fill = 0; fill < (1 << shift); ++fill)
            table.fast[static_cast<std::size_t>((code << shift) | fill)] =
                static_cast<std::uint16_t>((length << 8) | symbol);
        }
      }
      table.maxCode[static_cast<std::size_t>(length)] = count > 0 ? code - 1 : -1;
      code <<= 1;
    }
    table.maxCode[17] = 0x7FFFFFFF;
    table.defined = true;
    (kind == 0 ? m_dc : m_ac)[id] = table;
    at += 17 + total;
  }
  return true;
}

bool JpegScans::restartInterval(std::span<const std::uint8_t> segment) {
  const auto interval = BeView(segment).u16(0);
  if (!interval) return false;
  m_restartInterval = *interval;
  return true;
}

bool JpegScans::scanHeader(std::span<const std::uint8_t> segment) {
  const BeView view(segment);
  const auto count = view.u8(0);
  if (!m_frame || !count || *count == 0 || *count > 4 || !view.has(1, 2 * std::size_t{*count} + 3)) return false;
  m_parts.clear();
  for (std::size_t i = 0; i < *count; ++i) {
    const std::uint8_t id = segment[1 + 2 * i];
    const std::uint8_t tables = segment[2 + 2 * i];
    auto c = std::find_if(m_components.begin(), m_components.end(), [id](const Component& x) { return x.id == id; });
    if (c == m_components.end() || (tables >> 4) > 3 || (tables & 15U) > 3) return false;
    m_parts.push_back({&*c, &m_dc[tables >> 4], &m_ac[tables & 15U]});
  }
  const std::size_t tail = 1 + 2 * std::size_t{*count};
  m_ss = segment[tail];
  m_se = segment[tail + 1];
  m_ah = segment[tail + 2] >> 4;
  m_al = segment[tail + 2] & 15;
  if (!m_progressive) return m_ss == 0 && m_se == 63 && m_ah == 0 && m_al == 0;
  // Progressive: DC alone (of one or more components), or one band of AC of one component.
  if (m_ss > m_se || m_se > 63 || (m_ss == 0 && m_se != 0) || (m_ss > 0 && m_parts.size() != 1)) return false;
  return progressionHolds();
}

// Each scan refines the bits the one before left: the first brings a band
// down to its low bit, each later one a bit further.
bool JpegScans::progressionHolds() {
  for (const ScanPart& part : m_parts) {
    for (int k = m_ss; k <= m_se; ++k) {
      std::int8_t& low = part.component->lowBit[static_cast<std::size_t>(k)];
      const bool first = low < 0;
      if (first != (m_ah == 0) || (!first && (low != m_ah || m_al != m_ah - 1))) return false;
      low = static_cast<std::int8_t>(m_al);
    }
  }
  return true;
}

std::optional<std::int64_t> JpegScans::scan(std::span<const std::uint8_t> segment, Reader& reader,
                                            std::int64_t offset) {
  if (!scanHeader(segment)) {
    m_broken = true;
    return std::nullopt;
  }
  if (m_broken) return std::nullopt;
  for (const ScanPart& part : m_parts) {
    const bool needsDc = m_ss == 0 && m_ah == 0;
    const bool needsAc = m_se > 0;
    if ((needsDc && !part.dc->defined) || (needsAc && !part.ac->defined)) {
      m_broken = true;
      return std::nullopt;
    }
  }
  const bool interleaved = m_parts.size() > 1;
  Component& single = *m_parts.front().component;
  const std::int64_t units = interleaved ? m_mcusWide * m_mcusHigh : single.blocksWide * single.blocksHigh;
  ScanBits in(reader, offset);
  std::int64_t endOfBands = 0;  // progressive AC: blocks left whose band is all zero
  int restarts = 0;

  // One block of the current scan, at its place in the component's grid.
  const auto block = [&](const ScanPart& part, std::int64_t row, std::int64_t column) {
    if (!m_progressive) return SequentialBlock(in, *part.dc, *part.ac);
    Component& c = *part.component;
    std::uint64_t& nonZero = c.nonZero[static_cast<std::size_t>(row * m_mcusWide * c.h + column)];
    if (m_ss == 0) {  // DC: a difference first, one bit a refinement
      if (m_ah == 0) {
        const int size = Decode(in, *part.dc);
        if (size < 0 || size > 16) return false;
        in.take(size);
      } else {
        in.skip(1);
      }
      return !in.overrun();
    }
    int k = m_ss;
    if (m_ah == 0) {  // the first bits of an AC band
      if (endOfBands > 0) {
        --endOfBands;
        return true;
      }
      while (k <= m_se) {
        const int symbol = Decode(in, *part.ac);
        if (symbol < 0) return false;
        const int run = symbol >> 4;
        const int bits = symbol & 15;
        if (bits == 0) {
          if (run < 15) {
            endOfBands = (std::int64_t{1} << run) - 1 + in.bits(run);
            break;
          }
          k += 16;
          continue;
        }
        k += run;
        if (k > m_se) return false;
        in.take(bits);
        nonZero |= std::uint64_t{1} << k;
        ++k;
      }
      return !in.overrun();
    }
    // A refinement: one bit for each coefficient already not zero, and new ones of size one.
    if (endOfBands == 0) {
      while (k <= m_se) {
        const int symbol = Decode(in, *part.ac);
        if (symbol < 0) return false;
        int run = symbol >> 4;
        const int bits = symbol & 15;
        if (bits == 0 && run != 15) {
          endOfBands = (std::int64_t{1} << run) + in.bits(run);
          break;
        }
        if (bits > 1) return false;
        in.take(bits);  // the new coefficient's sign
        for (; k <= m_se; ++k) {
          if ((nonZero >> k) & 1U) {
            in.skip(1);
          } else if (--run < 0) {
            break;
          }
        }
        if (bits == 1) {
          if (k > m_se) return false;
          nonZero |= std::uint64_t{1} << k;
        }
        ++k;
      }
    }
    if (endOfBands > 0) {
      for (; k <= m_se; ++k)
        if ((nonZero >> k) & 1U) in.skip(1);
      --endOfBands;
    }
    return !in.overrun();
  };

  for (std::int64_t unit = 0; unit < units; ++unit) {
    if (m_restartInterval > 0 && unit > 0 && unit % m_restartInterval == 0) {
      const auto marker = in.markerAfterPadding();
      if (!marker || marker->kind != 0xD0 + (restarts % 8)) {
        m_broken = true;
        return std::nullopt;
      }
      ++restarts;
      in.restartAfter(marker->offset);
      endOfBands = 0;
    }
    bool decoded = true;
    if (interleaved) {
      const std::int64_t mcuRow = unit / m_mcusWide;
      const std::int64_t mcuColumn = unit % m_mcusWide;
      for (const ScanPart& part : m_parts)
        for (int y = 0; y < part.component->v && decoded; ++y)
          for (int x = 0; x < part.component->h && decoded; ++x)
            decoded = block(part, mcuRow * part.component->v + y, mcuColumn * part.component->h + x);
    } else {
      decoded = block(m_parts.front(), unit / single.blocksWide, unit % single.blocksWide);
    }
    if (!decoded) {
      m_broken = true;
      return std::nullopt;
    }
  }
  const auto end = in.markerAfterPadding();
  // The source's end (no marker kind) is no end of the scan.
  if (!end || end->kind == 0 || (end->kind >= 0xD0 && end->kind <= 0xD7)) {
    m_broken = true;
    return std::nullopt;
  }
  for (const ScanPart& part : m_parts) part.component->scanned = true;
  return end->offset;
}

bool JpegScans::complete() const {
  if (!m_frame || m_broken) return false;
  return std::all_of(m_components.begin(), m_components.end(), [this](const Component& c) {
    // Progressive: the DC of every component down to its last bit; the AC
    // bands an encoder may leave out (they count as zero).
    return m_progressive ? c.lowBit[0] == 0 : c.scanned;
  });
}

}  // namespace nuvrel::carve
