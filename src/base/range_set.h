#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace nuvrel {

// Half-open ranges of positions, joined where they touch or overlap so that
// each position is counted once.
class RangeSet {
 public:
  using Ranges = std::map<std::int64_t, std::int64_t>;  // first position to the position past the range

  void add(std::int64_t from, std::int64_t to) {
    if (to <= from) return;
    auto it = m_ranges.upper_bound(from);
    if (it != m_ranges.begin() && std::prev(it)->second >= from) --it;
    while (it != m_ranges.end() && it->first <= to) {
      from = std::min(from, it->first);
      to = std::max(to, it->second);
      it = m_ranges.erase(it);
    }
    m_ranges.emplace(from, to);
  }

  // The parts of [from, to) that the set holds, in order.
  [[nodiscard]] std::vector<std::pair<std::int64_t, std::int64_t>> partsIn(std::int64_t from, std::int64_t to) const {
    std::vector<std::pair<std::int64_t, std::int64_t>> parts;
    for (auto it = firstEndingAfter(from); it != m_ranges.end() && it->first < to; ++it)
      parts.emplace_back(std::max(from, it->first), std::min(to, it->second));
    return parts;
  }

  // How many positions of [from, to) the set holds.
  [[nodiscard]] std::int64_t coveredIn(std::int64_t from, std::int64_t to) const {
    std::int64_t covered = 0;
    for (const auto& [first, past] : partsIn(from, to)) covered += past - first;
    return covered;
  }

  // The first range that ends after a position: the one holding it, or the next.
  [[nodiscard]] Ranges::const_iterator firstEndingAfter(std::int64_t position) const {
    auto it = m_ranges.upper_bound(position);
    if (it != m_ranges.begin() && std::prev(it)->second > position) --it;
    return it;
  }

  [[nodiscard]] std::int64_t total() const {
    std::int64_t sum = 0;
    for (const auto& [from, to] : m_ranges) sum += to - from;
    return sum;
  }

  [[nodiscard]] bool empty() const { return m_ranges.empty(); }
  [[nodiscard]] Ranges::const_iterator begin() const { return m_ranges.begin(); }
  [[nodiscard]] Ranges::const_iterator end() const { return m_ranges.end(); }
  void clear() { m_ranges.clear(); }

 private:
  Ranges m_ranges;
};

// Gathers positions met one by one in increasing order, each in the set or
// not, into the runs a RangeSet holds.
class RunCollector {
 public:
  void take(std::int64_t position, bool in) {
    if (in && m_runStart < 0) m_runStart = position;
    if (!in && m_runStart >= 0) {
      m_runs.add(m_runStart, position);
      m_runStart = -1;
    }
  }

  // The runs, the last one open ending at end.
  [[nodiscard]] RangeSet finish(std::int64_t end) && {
    if (m_runStart >= 0) m_runs.add(m_runStart, end);
    return std::move(m_runs);
  }

 private:
  RangeSet m_runs;
  std::int64_t m_runStart = -1;
};

}  // namespace nuvrel
