/*
 * Builds a file's content as runs in file order for the copier to walk. Each kind of run goes
 * through append, which cuts it at the file's size. Held bytes and stored extents lie in side
 * vectors; their runs keep indexes, which stay good as the vectors grow.
 */
#include "volume/file_runs.h"

#include <algorithm>

namespace nuvrel {

// A cluster is at least 1 byte because the copier divides by it.
FileRuns::FileRuns(std::int64_t size, std::int64_t clusterBytes, std::int64_t clusterBase)
    : m_size(std::max<std::int64_t>(size, 0)),
      m_clusterBytes(std::max<std::int64_t>(clusterBytes, 1)),
      m_clusterBase(clusterBase),
      m_validLength(m_size) {}

void FileRuns::source(std::int64_t volumeOffset, std::int64_t length) {
  append({RunKind::Source, length, volumeOffset, 0});
}

void FileRuns::zeros(std::int64_t length) { append({RunKind::Zeros, length, 0, 0}); }

void FileRuns::lost(std::int64_t length) { append({RunKind::Lost, length, 0, 0}); }

void FileRuns::held(std::span<const std::uint8_t> bytes) {
  const auto at = static_cast<std::int64_t>(m_held.size());
  m_held.insert(m_held.end(), bytes.begin(), bytes.end());
  append({RunKind::Held, static_cast<std::int64_t>(bytes.size()), at, 0});
}

// setDecoder must come first: the run takes its length from m_unitBytes, and append drops a run of
// length 0.
void FileRuns::encoded(std::span<const Extent> stored) {
  const auto at = static_cast<std::int64_t>(m_stored.size());
  m_stored.insert(m_stored.end(), stored.begin(), stored.end());
  append({RunKind::Encoded, m_unitBytes, at, static_cast<std::int64_t>(stored.size())});
}

void FileRuns::setValidLength(std::int64_t bytes) { m_validLength = std::clamp<std::int64_t>(bytes, 0, m_size); }

void FileRuns::setDecoder(UnitDecoder decoder, std::int64_t unitBytes) {
  m_decoder = decoder;
  m_unitBytes = unitBytes;
}

std::span<const Extent> FileRuns::stored(const FileRun& run) const {
  if (run.kind != RunKind::Encoded) return {};
  return std::span<const Extent>(m_stored).subspan(static_cast<std::size_t>(run.at),
                                                   static_cast<std::size_t>(run.count));
}

void FileRuns::append(FileRun run) {
  // With size 10000 and 8192 covered, a run of 4096 keeps 1808.
  run.length = std::min(run.length, m_size - m_covered);
  if (run.length <= 0) return;
  m_covered += run.length;
  if (!m_runs.empty()) {
    FileRun& last = m_runs.back();
    // A Source run of 4096 bytes at 8192 is joined only by one at 12288. Encoded runs stay apart,
    // as at and count describe a single unit.
    const bool joins = last.kind == run.kind && (run.kind == RunKind::Zeros || run.kind == RunKind::Lost ||
                                                 (run.kind == RunKind::Source && last.at + last.length == run.at));
    if (joins) {
      last.length += run.length;
      return;
    }
  }
  m_runs.push_back(run);
}

}  // namespace nuvrel
