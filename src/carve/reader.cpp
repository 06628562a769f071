/*
 * Gives random access to a byte source through one window in memory, and learns on the way where
 * the source ends. The typed reads, matches(), find() and reaches() go through at(), which serves
 * a request from the window or has fill() replace it. A short read in fill() sets m_end, and at()
 * then asks for nothing at or past it. A span from at() points into the window, so it holds only
 * until the next refill.
 */
#include "carve/reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/be_view.h"
#include "base/le_view.h"

namespace nuvrel::carve {

void Reader::fill(std::int64_t offset) {
  // The first piece is small because most starts are small files or no file
  // at all; a file that goes on is read in pieces of the largest size.
  const std::size_t size = m_nextFill;
  // Sizes go 64 KiB, 256 KiB, 1 MiB and then stay at 2 MiB, twice the longest span at() gives.
  m_nextFill = std::min(m_nextFill * 4, kMaxSpan * 2);
  m_window.resize(size);
  m_start = offset;
  m_filled = m_source.read(offset, m_window);
  const std::int64_t end = offset + static_cast<std::int64_t>(m_filled);
  if (m_filled > 0) m_held = std::max(m_held, end);
  // A short read that got some bytes gives the true end; one that got none only says that the end
  // is at offset or before it, so m_endExact becomes false. Later reads can lower m_end but not
  // raise it.
  if (m_filled < size && (!m_end || end < *m_end)) {
    m_end = end;
    m_endExact = m_filled > 0;
  }
}

std::optional<std::int64_t> Reader::knownEnd() {
  if (!m_end || m_endExact) return m_end;
  // A read that found nothing started past the end, which lies between the
  // last byte seen and there: halving finds it in a few reads of one byte.
  std::int64_t low = std::min(m_held, *m_end);
  std::int64_t high = *m_end;
  std::array<std::uint8_t, 1> probe{};
  while (low < high) {
    // With bytes seen up to 100 and none at 1000, the first probe is at 550: a byte there moves
    // low to 551, none moves high to 550. Probes bypass the window, so spans into it stay valid.
    const std::int64_t middle = low + (high - low) / 2;
    if (m_source.read(middle, probe) == 1) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  m_end = low;
  m_endExact = true;
  return m_end;
}

std::span<const std::uint8_t> Reader::at(std::int64_t offset, std::size_t length) {
  length = std::min(length, kMaxSpan);
  if (offset < 0) return {};
  if (m_end && offset >= *m_end) return {};
  const std::int64_t want = offset + static_cast<std::int64_t>(length);
  const std::int64_t have = m_start + static_cast<std::int64_t>(m_filled);
  // A window that falls short of want still serves if it runs up to the known end, as a refill
  // could add nothing.
  const bool inside = offset >= m_start && (want <= have || (m_end && have == *m_end));
  if (!inside) {
    while (m_nextFill < length) m_nextFill *= 4;
    fill(offset);
  }
  const auto skip = static_cast<std::size_t>(offset - m_start);
  if (skip >= m_filled) return {};
  return std::span<const std::uint8_t>(m_window).subspan(skip, std::min(length, m_filled - skip));
}

bool Reader::reaches(std::int64_t end) { return end <= 0 || !at(end - 1, 1).empty(); }

std::int64_t Reader::cutAt(std::int64_t bound) {
  if (reaches(bound)) return bound;
  return m_end.value_or(0);
}

std::optional<std::uint8_t> Reader::u8(std::int64_t offset) { return BeView(at(offset, 1)).u8(0); }
std::optional<std::uint16_t> Reader::be16(std::int64_t offset) { return BeView(at(offset, 2)).u16(0); }
std::optional<std::uint32_t> Reader::be32(std::int64_t offset) { return BeView(at(offset, 4)).u32(0); }
std::optional<std::uint64_t> Reader::be64(std::int64_t offset) { return BeView(at(offset, 8)).u64(0); }
std::optional<std::uint16_t> Reader::le16(std::int64_t offset) { return LeView(at(offset, 2)).u16(0); }
std::optional<std::uint32_t> Reader::le32(std::int64_t offset) { return LeView(at(offset, 4)).u32(0); }
std::optional<std::uint64_t> Reader::le64(std::int64_t offset) { return LeView(at(offset, 8)).u64(0); }

bool Reader::matches(std::int64_t offset, std::string_view text) {
  // Where the source ends inside the text the span is short, and the size check keeps memcmp from
  // reading past it.
  const auto bytes = at(offset, text.size());
  return bytes.size() == text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

std::optional<std::int64_t> Reader::find(std::int64_t from, std::int64_t until, std::string_view text) {
  // Pieces overlap by the text's length less one so that a match across
  // two pieces is seen.
  const std::size_t piece = kMaxSpan;
  for (std::int64_t offset = from; offset < until;) {
    const auto bytes = at(offset, piece);
    if (bytes.size() < text.size()) return std::nullopt;
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t hit = view.find(text);
    if (hit != std::string_view::npos) {
      const std::int64_t found = offset + static_cast<std::int64_t>(hit);
      // Only the start of a match must lie before until; the rest of it may lie past.
      if (found >= until) return std::nullopt;
      return found;
    }
    if (bytes.size() < piece) return std::nullopt;
    // For a text of 4 bytes this steps 1048573, so the last 3 bytes of a piece are looked at again
    // in the next.
    offset += static_cast<std::int64_t>(bytes.size() - text.size() + 1);
  }
  return std::nullopt;
}

std::size_t SpanSource::read(std::int64_t offset, std::span<std::uint8_t> into) {
  // Reader::fill() takes 0 as the sign that nothing is there; the check also keeps the subtraction
  // below from wrapping.
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= m_bytes.size()) return 0;
  const auto skip = static_cast<std::size_t>(offset);
  const std::size_t count = std::min(into.size(), m_bytes.size() - skip);
  std::memcpy(into.data(), m_bytes.data() + skip, count);
  return count;
}

}  // namespace nuvrel::carve
