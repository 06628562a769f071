#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nuvrel {

// Where the bytes of one run of a file come from.
enum class RunKind : std::uint8_t {
  Source,   // the volume's bytes from a byte offset on
  Zeros,    // a sparse part: zeros that are stored nowhere
  Lost,     // a place that is no place of the volume (a damaged entry or run list): lost, written as zeros
  Held,     // bytes the file system keeps in its own structures (an NTFS resident value)
  Encoded,  // one unit the file system stores in fewer bytes (NTFS compression), made by the decoder
};

// One run: the next length bytes of the file.
struct FileRun {
  RunKind kind = RunKind::Zeros;
  std::int64_t length = 0;
  // Source: the volume byte offset; Held: the first of FileRuns::held();
  // Encoded: the first of FileRuns::stored().
  std::int64_t at = 0;
  std::int64_t count = 0;  // Encoded: its stored extents
};

// A stretch of the volume's bytes.
struct Extent {
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// Makes a unit's bytes from what is stored of it: the bytes made, nothing when they do not decode.
using UnitDecoder = std::optional<std::size_t> (*)(std::span<const std::uint8_t> stored, std::span<std::uint8_t> unit);

// A found file's content as its file system lays it out: runs in file order,
// which an engine fills once it has checked that the file is still as found,
// and which one copier reads. No run reaches past the file's size; bytes the
// runs do not reach are not on record.
class FileRuns {
 public:
  // The file's size, and the volume's clusters: clusterBytes each, counted
  // from the volume offset clusterBase. A source holds a cluster only whole
  // (an image cut inside one has lost it), and a copy lets the front end act,
  // and stop it, cluster by cluster.
  FileRuns(std::int64_t size, std::int64_t clusterBytes, std::int64_t clusterBase);

  void source(std::int64_t volumeOffset, std::int64_t length);
  void zeros(std::int64_t length);
  void lost(std::int64_t length);
  void held(std::span<const std::uint8_t> bytes);
  // One unit of the decoder's unitBytes, stored in these extents in order.
  void encoded(std::span<const Extent> stored);

  // Past this many bytes the file reads as zeros, whatever its runs hold:
  // nothing was ever written there (the valid data length of NTFS and exFAT).
  void setValidLength(std::int64_t bytes);
  void setDecoder(UnitDecoder decoder, std::int64_t unitBytes);

  [[nodiscard]] std::int64_t size() const { return m_size; }
  [[nodiscard]] std::int64_t validLength() const { return m_validLength; }
  [[nodiscard]] std::int64_t clusterBytes() const { return m_clusterBytes; }
  [[nodiscard]] std::int64_t clusterBase() const { return m_clusterBase; }
  // Bytes of the file the runs give so far; whole once they give all of it.
  [[nodiscard]] std::int64_t covered() const { return m_covered; }
  [[nodiscard]] bool whole() const { return m_covered >= m_size; }
  [[nodiscard]] const std::vector<FileRun>& runs() const { return m_runs; }
  [[nodiscard]] std::span<const std::uint8_t> held() const { return m_held; }
  [[nodiscard]] std::span<const Extent> stored(const FileRun& run) const;
  [[nodiscard]] UnitDecoder decoder() const { return m_decoder; }
  [[nodiscard]] std::int64_t unitBytes() const { return m_unitBytes; }

 private:
  // Adds a run cut at the file's size; a Source, Zeros or Lost run that
  // goes on from the last one joins it.
  void append(FileRun run);

  std::int64_t m_size;
  std::int64_t m_clusterBytes;
  std::int64_t m_clusterBase;
  std::int64_t m_validLength;
  std::int64_t m_covered = 0;
  std::vector<FileRun> m_runs;
  std::vector<std::uint8_t> m_held;
  std::vector<Extent> m_stored;
  UnitDecoder m_decoder = nullptr;
  std::int64_t m_unitBytes = 0;
};

}  // namespace nuvrel
