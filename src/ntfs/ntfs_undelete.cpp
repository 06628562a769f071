#include "ntfs/ntfs_undelete.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ntfs/lznt1.h"
#include "ntfs/ntfs_found_record.h"
#include "ntfs/ntfs_volume.h"
#include "platform/target_file.h"
#include "volume/copy_report.h"

namespace nuvrel::ntfs {
namespace {

constexpr std::int64_t kUnitClusters = 16;  // the compression unit, whatever the attribute says
constexpr std::int64_t kMaxBytesPerWrite = 4 << 20;

class Copier {
 public:
  Copier(const RunContext& context, NtfsVolume& volume, platform::TargetFile& out, const TFoundFile& file)
      : m_context(context),
        m_volume(volume),
        m_out(out),
        m_file(file),
        m_clusterBytes(volume.ClusterBytes()),
        m_missing(context.facts) {}

  bool copyResident(const Attribute& data) {
    const auto value = data.value();
    return write(value.data(), std::min<std::int64_t>(static_cast<std::int64_t>(value.size()), m_file.Size), false);
  }

  // Cluster by cluster in VCN order; a run that has no clusters on disk is
  // zeros, and in a compressed attribute each 16-cluster unit stored in
  // fewer clusters is decompressed.
  bool copyNonResident(const Attribute& data) {
    const bool compressed = (data.flags() & disk::attr::kCompressed) != 0;
    const std::int64_t clusters = data.lastVcn() + 1;
    m_initialized = std::clamp<std::int64_t>(data.initializedSize(), 0, std::max<std::int64_t>(m_file.Size, 0));
    // Clusters past the file's size are not written, so the walk ends there.
    for (std::int64_t vcn = 0; vcn < clusters && m_written < m_file.Size && !m_context.stop;) {
      const std::int64_t before = vcn;
      bool ok = compressed ? copyUnit(data, vcn) : copyRun(data, vcn, clusters);
      if (!ok) return false;
      // A VCN with no run: the rest of the file is not on record.
      if (vcn == before) break;
    }
    // Bytes the run list does not reach are not on record: the copy is short of them.
    if (!m_context.stop) m_missing.add(m_written, m_file.Size - m_written);
    return true;
  }

  // Bytes of the file that could not be read from the source (written as zeros, or not at all).
  [[nodiscard]] std::int64_t missingBytes() const { return m_missing.bytes(); }
  [[nodiscard]] std::int64_t writtenBytes() const { return m_written; }

 private:
  bool copyRun(const Attribute& data, std::int64_t& vcn, std::int64_t clusters) {
    const auto run = FindRun(data, vcn);
    if (!run || run->clustersLeft <= 0) return true;
    if (run->lcn != 0) {
      const std::int64_t before = vcn;
      // Copied, or copied in part: the next call goes on from the new VCN.
      if (copyInKernel(*run, vcn, clusters) || vcn != before) return true;
    }
    const std::int64_t n =
        std::min({run->clustersLeft, clusters - vcn, std::max<std::int64_t>(1, kMaxBytesPerWrite / m_clusterBytes)});
    m_buffer.resize(static_cast<std::size_t>(n * m_clusterBytes));
    if (run->lcn != 0) {
      const std::int64_t held = m_volume.ReadClusters(n, m_buffer.data(), run->lcn);
      const std::int64_t wanted = std::min(n * m_clusterBytes, validLeft());
      // Bad sectors that read as zeros in the clusters delivered, and the clusters not delivered.
      const std::int64_t heldBytes = std::min(wanted, held * m_clusterBytes);
      m_missing.addUnreadable(m_volume.reader(), run->lcn * m_clusterBytes, heldBytes, m_written);
      m_missing.add(m_written + heldBytes, wanted - heldBytes);
    } else {
      std::fill(m_buffer.begin(), m_buffer.end(), 0);
    }
    vcn += n;
    zeroPastInitialized();
    return write(m_buffer.data(), static_cast<std::int64_t>(m_buffer.size()), true);
  }

  // A run of clusters on an image file goes straight from the volume to the
  // target inside the kernel; what that cannot copy is read and written.
  bool copyInKernel(const RunPlace& run, std::int64_t& vcn, std::int64_t clusters) {
    const std::int64_t runClusters = std::min(run.clustersLeft, clusters - vcn);
    // Only bytes that were written to the file come from the volume: up to
    // the file's end, or whole clusters up to its valid data length (the
    // cluster it ends in is read and its tail made zeros).
    std::int64_t bytes = std::min(runClusters * m_clusterBytes, validLeft());
    if (m_initialized < m_file.Size) bytes = bytes / m_clusterBytes * m_clusterBytes;
    if (bytes <= 0 || run.lcn >= m_volume.TotalClusters()) return false;
    m_context.facts.pump();
    const std::int64_t copied = m_volume.reader().CopyToFile(m_out.descriptor(), run.lcn * m_clusterBytes, bytes);
    const std::int64_t whole = copied / m_clusterBytes;
    m_written += copied;
    m_context.facts.bytesCopied(copied);
    if (copied == bytes) {
      vcn += (bytes + m_clusterBytes - 1) / m_clusterBytes;
      return true;
    }
    // Go on from the last whole cluster copied, dropping a partial one.
    if (copied > whole * m_clusterBytes) {
      const std::int64_t partial = copied - whole * m_clusterBytes;
      if (::ftruncate(m_out.descriptor(), m_written - partial) != 0 ||
          ::lseek(m_out.descriptor(), m_written - partial, SEEK_SET) < 0)
        return false;
      m_written -= partial;
      m_context.facts.bytesCopied(-partial);
    }
    vcn += whole;
    return false;
  }

  bool copyUnit(const Attribute& data, std::int64_t& vcn) {
    const std::int64_t unitStart = vcn;
    m_buffer.assign(static_cast<std::size_t>(kUnitClusters * m_clusterBytes), 0);
    std::vector<std::uint8_t> stored;
    std::int64_t real = 0;
    std::int64_t mapped = 0;
    bool unreadable = false;
    while (mapped < kUnitClusters) {
      const auto run = FindRun(data, unitStart + mapped);
      if (!run || run->clustersLeft <= 0) break;
      const std::int64_t n = std::min(run->clustersLeft, kUnitClusters - mapped);
      if (run->lcn != 0) {
        stored.resize(static_cast<std::size_t>((real + n) * m_clusterBytes));
        if (m_volume.ReadClusters(n, stored.data() + real * m_clusterBytes, run->lcn) != n ||
            m_volume.reader().UnreadableBytesIn(run->lcn * m_clusterBytes, n * m_clusterBytes) > 0)
          unreadable = true;
        real += n;
      }
      mapped += n;
    }
    if (mapped == 0) return true;
    if (real == kUnitClusters || mapped < kUnitClusters) {
      // Stored whole, or the end of the run list: the clusters as they are.
      std::copy(stored.begin(), stored.end(), m_buffer.begin());
    } else if (real > 0 && !Lznt1Decompress(stored, m_buffer)) {
      // A unit that does not decompress is written as zeros.
      std::fill(m_buffer.begin(), m_buffer.end(), 0);
    }
    if (unreadable) m_missing.add(m_written, std::min(mapped * m_clusterBytes, validLeft()));
    vcn += mapped;
    zeroPastInitialized();
    return write(m_buffer.data(), mapped * m_clusterBytes, true);
  }

  // Writes what is left of the file's size at most; false when the target refuses it.
  bool write(const std::uint8_t* bytes, std::int64_t length, bool counts) {
    m_context.facts.pump();
    const std::int64_t n = std::min(length, m_file.Size - m_written);
    if (n <= 0) return true;
    if (!m_out.write(bytes, static_cast<std::size_t>(n))) return false;
    m_written += n;
    if (counts) m_context.facts.bytesCopied(n);
    return true;
  }

  // Bytes from here on that the file ever held (its valid data length).
  [[nodiscard]] std::int64_t validLeft() const { return std::max<std::int64_t>(0, m_initialized - m_written); }

  // Past its valid data length a file reads as zeros: its clusters may hold
  // anything, and it was never the file's content.
  void zeroPastInitialized() {
    const auto keep =
        static_cast<std::size_t>(std::min<std::int64_t>(validLeft(), static_cast<std::int64_t>(m_buffer.size())));
    std::fill(m_buffer.begin() + static_cast<std::ptrdiff_t>(keep), m_buffer.end(), 0);
  }

  const RunContext& m_context;
  NtfsVolume& m_volume;
  platform::TargetFile& m_out;
  const TFoundFile& m_file;
  const std::int64_t m_clusterBytes;
  std::vector<std::uint8_t> m_buffer;
  std::int64_t m_written = 0;
  MissingBytes m_missing;
  std::int64_t m_initialized = 0;
};

}  // namespace

Result<CopiedFile> NtfsUndeleteFile(const RunContext& context, NtfsVolume& volume, const TFoundFile& file,
                                    const platform::TargetMaker& makeTarget) {
  // A record taken by another file since the scan holds that file's data.
  const auto record = ReadRecordAsFound(volume, file);
  if (!record) return Fault::RecordChanged;
  const auto data = file.Stream.empty() ? FindAttribute(record->bytes, kData, 0)
                                        : FindNamedAttribute(record->bytes, kData, file.Stream);
  if (!data) return Fault::RecordHoldsNoData;

  platform::TargetFile out = makeTarget();
  const auto targetFailed = [&out] {
    Failure failure{Fault::TargetFailed, out.error(), out.path()};
    out.discard();
    return failure;
  };
  if (!out.isOpen()) return Failure{Fault::TargetFailed, out.error(), out.path()};
  Copier copier(context, volume, out, file);
  if (!(data->nonResident() ? copier.copyNonResident(*data) : copier.copyResident(*data))) return targetFailed();
  KeepModifiedTime(file, out);
  if (!out.close()) return targetFailed();
  return EndCopy(out, copier.missingBytes(), copier.writtenBytes() < file.Size);
}

}  // namespace nuvrel::ntfs
