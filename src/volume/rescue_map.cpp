/*
 * Keeps what is known of a source as a sorted map from each block's first byte to its status, with
 * no gaps from 0 to the size. The constructor starts with one untried block, mark() overwrites
 * ranges, and blocks() turns the starts back into sized blocks, from which bytesWith() and text()
 * work. parse() rebuilds a map by marking line after line, so a map that is read in obeys the same
 * rules as one built during a run. read() and besideImage() only find the text and hand it on.
 */
#include "volume/rescue_map.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nuvrel {
namespace {

// ddrescue's areas that were trimmed but not yet scraped.
constexpr char kNotScraped = '/';

bool knownStatus(char c) {
  return c == RescueMap::NotTried || c == RescueMap::NotTrimmed || c == RescueMap::Bad || c == RescueMap::Finished;
}

// At least eight digits, so 512 gives 0x00000200; the longest value takes 18 characters and the
// end mark, which the buffer holds.
std::string hex(std::int64_t value) {
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "0x%08" PRIX64, static_cast<std::uint64_t>(value));
  return text.data();
}

}  // namespace

RescueMap::RescueMap(std::int64_t size) : m_size(size) {
  if (size > 0) m_starts[0] = NotTried;
}

// Example: in an untried map of 100 bytes, mark(20, 30, Finished) leaves the starts 0 '?', 20 '+'
// and 50 '?'. A range past the end is cut to the size; an empty one or a negative pos changes
// nothing.
void RescueMap::mark(std::int64_t pos, std::int64_t size, Status status) {
  const std::int64_t end = std::min(pos + size, m_size);
  if (pos < 0 || pos >= end) return;
  // What the block holding end had goes on after it.
  auto after = m_starts.upper_bound(end);
  // Read before the erase below, which may remove the very start that holds this status. The start
  // at 0 guarantees a predecessor.
  const Status resumed = std::prev(after)->second;
  m_starts.erase(m_starts.lower_bound(pos), after);
  m_starts[pos] = status;
  if (end < m_size && m_starts.count(end) == 0) m_starts[end] = resumed;
}

std::vector<RescueMap::Block> RescueMap::blocks() const {
  std::vector<Block> out;
  for (auto it = m_starts.begin(); it != m_starts.end(); ++it) {
    const std::int64_t end = std::next(it) == m_starts.end() ? m_size : std::next(it)->first;
    // mark() does not join equal neighbours: marking 0 to 10 and then 10 to 20 as Finished leaves
    // two starts, which become one block here.
    if (!out.empty() && out.back().status == it->second) {
      out.back().size += end - it->first;
    } else {
      out.push_back({it->first, end - it->first, it->second});
    }
  }
  return out;
}

std::int64_t RescueMap::bytesWith(Status status) const {
  std::int64_t bytes = 0;
  for (const Block& b : blocks())
    if (b.status == status) bytes += b.size;
  return bytes;
}

std::string RescueMap::text(std::int64_t position) const {
  std::string out = "# Mapfile. Created by Nuvrel\n# current_pos  current_status  current_pass\n";
  // Bad areas do not keep a map from being finished; only untried and untrimmed ones do.
  const bool finished = bytesWith(NotTried) == 0 && bytesWith(NotTrimmed) == 0;
  out += hex(position) + (finished ? "     +               1\n" : "     ?               1\n");
  out += "#      pos        size  status\n";
  for (const Block& b : blocks()) out += hex(b.pos) + "  " + hex(b.size) + "  " + static_cast<char>(b.status) + "\n";
  return out;
}

std::optional<RescueMap> RescueMap::parse(const std::string& text, std::int64_t size) {
  RescueMap map(size);
  std::istringstream lines(text);
  bool statusLineSeen = false;
  std::int64_t expected = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The first line that is no comment is the current position and status.
    if (!statusLineSeen) {
      statusLineSeen = true;
      continue;
    }
    std::int64_t pos = 0;
    std::int64_t length = 0;
    char status = 0;
    const int fields = std::sscanf(line.c_str(), "%" SCNi64 " %" SCNi64 " %c", &pos, &length, &status);
    if (status == kNotScraped) status = NotTrimmed;
    // Each block must start where the one before ended, so gaps, overlaps and wrong order are all
    // refused. Comparing length with size - pos avoids the overflow that pos + length could have.
    if (fields != 3 || !knownStatus(status) || pos != expected || length <= 0 || length > size - pos)
      return std::nullopt;
    map.mark(pos, length, static_cast<Status>(status));
    expected = pos + length;
  }
  if (expected != size) return std::nullopt;
  return map;
}

std::optional<RescueMap> RescueMap::read(const std::string& path, std::int64_t size) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), size);
}

std::optional<RescueMap> RescueMap::besideImage(const std::string& imagePath) {
  std::error_code error;
  const std::filesystem::path image(imagePath);
  if (!std::filesystem::is_regular_file(image, error)) return std::nullopt;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(image, error));
  if (error) return std::nullopt;
  std::filesystem::path named = image;
  named += ".map";
  if (auto map = read(named.string(), size)) return map;
  // Without an extension the second name would equal the first. For disk.img the names are
  // disk.img.map, then disk.map.
  if (!image.has_extension()) return std::nullopt;
  return read(std::filesystem::path(image).replace_extension(".map").string(), size);
}

}  // namespace nuvrel
