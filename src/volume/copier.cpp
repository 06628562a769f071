#include "volume/copier.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace nuvrel {
namespace {

// The most read, or copied inside the kernel, at once: sequential transfers at the speed of the disk.
constexpr std::int64_t kPieceBytes = std::int64_t{4} << 20;

// Where what the source holds of the volume's clusters ends: a cluster that
// an image ends inside is lost whole, as the ratings count it.
std::int64_t heldEnd(const TBuffer& reader, const FileRuns& runs) {
  const std::int64_t source = reader.SourceBytes();
  const std::int64_t base = runs.clusterBase();
  if (source <= base) return source;
  return base + (source - base) / runs.clusterBytes() * runs.clusterBytes();
}

// One walk over a file's runs in file order, each read or made and written
// to the end of the target.
class RunCopy {
 public:
  RunCopy(const RunContext& context, TBuffer& reader, const FileRuns& runs, platform::TargetFile& out)
      : m_context(context),
        m_reader(reader),
        m_runs(runs),
        m_out(out),
        m_heldEnd(heldEnd(reader, runs)),
        m_missing(context.facts) {}

  // False when the target refused a write.
  bool copy() {
    for (const FileRun& run : m_runs.runs()) {
      if (!copyRun(run)) return false;
      if (m_context.stop) return true;
    }
    // What the runs do not reach is not on record: the copy is short of it.
    m_missing.add(m_written, m_runs.size() - m_written);
    return true;
  }

  [[nodiscard]] std::int64_t written() const { return m_written; }
  [[nodiscard]] std::int64_t missingBytes() const { return m_missing.bytes(); }

 private:
  bool copyRun(const FileRun& run) {
    if (run.kind == RunKind::Encoded) {
      m_context.facts.pump();
      return copyEncoded(run);
    }
    for (std::int64_t done = 0; done < run.length;) {
      const std::int64_t piece = nextPiece(run.length - done);
      if (!copyPiece(run, done, piece)) return false;
      done += piece;
      if (m_context.stop) return true;
    }
    return true;
  }

  // The next piece of a run, up to length bytes. The front end may act at
  // every cluster of it, and a stop ends it with the cluster it came in.
  std::int64_t nextPiece(std::int64_t length) {
    length = std::min(length, kPieceBytes);
    const std::int64_t cluster = m_runs.clusterBytes();
    std::int64_t piece = 0;
    do {
      m_context.facts.pump();
      piece = std::min(length, piece + cluster - (m_written + piece) % cluster);
    } while (piece < length && !m_context.stop);
    return piece;
  }

  bool copyPiece(const FileRun& run, std::int64_t into, std::int64_t length) {
    switch (run.kind) {
      case RunKind::Source:
        return copySource(run.at + into, length);
      case RunKind::Zeros:
        return writeZeros(length);
      case RunKind::Lost:
        m_missing.add(m_written, wantedOf(length));
        return writeZeros(length);
      case RunKind::Held:
        return write(m_runs.held().subspan(static_cast<std::size_t>(run.at + into)).data(), length);
      case RunKind::Encoded:
        break;
    }
    return true;
  }

  // Bytes of the volume: inside the kernel where it can, read where not.
  // What the source does not hold or give is zeros and missing; past the
  // valid length they are zeros that are never read.
  bool copySource(std::int64_t volumeOffset, std::int64_t length) {
    const std::int64_t start = m_written;
    const std::int64_t wanted = wantedOf(length);
    const std::int64_t held = std::clamp<std::int64_t>(m_heldEnd - volumeOffset, 0, wanted);
    const std::int64_t fast = copyInKernel(volumeOffset, held);
    m_buffer.resize(static_cast<std::size_t>(length - fast));
    readInto(m_buffer.data(), volumeOffset + fast, held - fast, start + fast);
    std::fill(m_buffer.begin() + (held - fast), m_buffer.end(), 0);
    // The source ends before them: an image cut short.
    m_missing.add(start + held, wanted - held);
    return write(m_buffer.data(), length - fast);
  }

  // A stretch of an image goes from the source to the target inside the
  // kernel, never through memory, but only where the reader knows none of
  // its bytes to be unreadable: there it would copy what the image holds in
  // their place as if it were theirs. The bytes copied; the rest is read.
  std::int64_t copyInKernel(std::int64_t volumeOffset, std::int64_t length) {
    if (!m_inKernel || length <= 0 || m_reader.UnreadableBytesIn(volumeOffset, length) > 0) return 0;
    const std::int64_t copied =
        std::max<std::int64_t>(0, m_reader.CopyToFile(m_out.descriptor(), volumeOffset, length));
    // A device, or a target the system cannot copy to this way: not asked again for this file.
    if (copied == 0) m_inKernel = false;
    m_written += copied;
    m_context.facts.bytesCopied(copied);
    return copied;
  }

  // Reads length bytes at a volume offset, the file's from fileOffset on;
  // what the reader does not give reads as zeros and is missing.
  void readInto(std::uint8_t* into, std::int64_t volumeOffset, std::int64_t length, std::int64_t fileOffset) {
    if (length <= 0) return;
    if (m_reader.Read(static_cast<std::uint32_t>(length), into, volumeOffset) == 0) {
      std::memset(into, 0, static_cast<std::size_t>(length));
      m_missing.add(fileOffset, length);
      return;
    }
    // Bad sectors read as zeros; the rest is the file's.
    m_missing.addUnreadable(m_reader, volumeOffset, length, fileOffset);
  }

  // A unit decodes from all of its stored bytes: one of them lost loses the
  // whole unit, and one that does not decode is written as zeros.
  bool copyEncoded(const FileRun& run) {
    m_stored.clear();
    bool whole = true;
    for (const Extent& extent : m_runs.stored(run)) {
      const std::size_t at = m_stored.size();
      m_stored.resize(at + static_cast<std::size_t>(extent.length));
      whole = readWhole(m_stored.data() + at, extent) && whole;
    }
    m_buffer.assign(static_cast<std::size_t>(m_runs.unitBytes()), 0);
    if (m_runs.decoder() == nullptr || !m_runs.decoder()(m_stored, m_buffer))
      std::fill(m_buffer.begin(), m_buffer.end(), 0);
    const std::int64_t wanted = wantedOf(run.length);
    std::fill(m_buffer.begin() + wanted, m_buffer.end(), 0);
    if (!whole) m_missing.add(m_written, wanted);
    return write(m_buffer.data(), run.length);
  }

  // Reads an extent; false when the source did not hold or give every byte
  // of it (those read as zeros).
  bool readWhole(std::uint8_t* into, const Extent& extent) {
    const std::int64_t held = std::clamp<std::int64_t>(m_heldEnd - extent.offset, 0, extent.length);
    std::memset(into + held, 0, static_cast<std::size_t>(extent.length - held));
    if (held > 0 && m_reader.Read(static_cast<std::uint32_t>(held), into, extent.offset) == 0) {
      std::memset(into, 0, static_cast<std::size_t>(held));
      return false;
    }
    return held == extent.length && m_reader.UnreadableBytesIn(extent.offset, held) == 0;
  }

  bool writeZeros(std::int64_t length) {
    m_buffer.assign(static_cast<std::size_t>(length), 0);
    return write(m_buffer.data(), length);
  }

  bool write(const std::uint8_t* bytes, std::int64_t length) {
    if (length <= 0) return true;
    if (!m_out.write(bytes, static_cast<std::size_t>(length))) return false;
    m_written += length;
    m_context.facts.bytesCopied(length);
    return true;
  }

  // Of the next length bytes, those before the valid length: the rest was never written.
  [[nodiscard]] std::int64_t wantedOf(std::int64_t length) const {
    return std::clamp<std::int64_t>(m_runs.validLength() - m_written, 0, length);
  }

  const RunContext& m_context;
  TBuffer& m_reader;
  const FileRuns& m_runs;
  platform::TargetFile& m_out;
  const std::int64_t m_heldEnd;
  MissingBytes m_missing;
  std::vector<std::uint8_t> m_buffer;
  std::vector<std::uint8_t> m_stored;
  std::int64_t m_written = 0;
  bool m_inKernel = true;
};

}  // namespace

Result<CopiedFile> CopyFoundFile(const RunContext& context, OpenVolume& volume, const TFoundFile& file,
                                 const platform::TargetMaker& makeTarget) {
  const Result<FileRuns> runs = volume.runs(file);
  if (!runs) return runs.failure();
  platform::TargetFile out = makeTarget();
  if (!out.isOpen()) return Failure{Fault::TargetFailed, out.error(), out.path()};
  RunCopy copy(context, volume.reader(), *runs, out);
  const bool written = copy.copy();
  if (written) KeepModifiedTime(file, out);
  if (!written || !out.close()) {
    Failure failure{Fault::TargetFailed, out.error(), out.path()};
    out.discard();
    return failure;
  }
  return EndCopy(out, copy.missingBytes(), copy.written() < runs->size());
}

}  // namespace nuvrel
