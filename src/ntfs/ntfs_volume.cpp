/*
 * Turns a drive's raw sectors into NTFS structures: geometry from the boot sector, records of the
 * MFT, attribute contents and the state of each cluster. Data flows in one direction. The boot
 * sector locates MFT record 0, the run list in record 0 locates the other records, and record 6
 * locates the cluster bitmap. An operation therefore opens the volume and loads record 0 first;
 * until then the record count is 0 and record reads return nothing. The reader, record 0 and the
 * bitmap window are shared by the methods of one volume object. MftWalk borrows that object to go
 * through the MFT in large pieces, and goes back to single-record reads where a piece does not
 * serve.
 */
#include "ntfs/ntfs_volume.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "base/le_view.h"

namespace nuvrel::ntfs {
namespace {

constexpr std::int32_t kMinRecordBytes = 256;
constexpr std::int32_t kMaxRecordBytes = 1 << 16;
constexpr std::int64_t kMaxClusterBytes = std::int64_t{1} << 24;
constexpr std::int64_t kMftPieceBytes = 1 << 20;
constexpr std::int64_t kBitmapRecord = 6;
constexpr std::int64_t kBitmapChunkBytes = 1 << 20;
// The files of one folder can lie far apart on the volume: a window onto
// $Bitmap of a quarter megabyte (8 GiB of 4 KiB clusters) spares a scan
// reading it again for nearly every file. A power of two.
constexpr std::int64_t kBitmapWindowBytes = 1 << 18;

// The size test comes first so that a short or empty span is not compared past its end.
bool hasSignature(std::span<const std::uint8_t> record) {
  return record.size() >= 4 && std::memcmp(record.data(), "FILE", 4) == 0;
}

}  // namespace

// The optional can be dereferenced unchecked because the span's type fixes its length at 512
// bytes, which covers the boot sector's fields.
std::int64_t NtfsVolumeSectors(std::span<const std::uint8_t, 512> sector0) {
  return *LeView(sector0).i64(disk::boot::kTotalSectors);
}

// A record too short to hold the field gives 0, the same as one with no flag set.
std::uint16_t RecordView::flags() const { return LeView(bytes).u16(disk::record::kFlags).value_or(0); }

NtfsVolume::NtfsVolume(std::unique_ptr<TBuffer> reader, std::span<const std::uint8_t, 512> boot)
    : m_reader(std::move(reader)) {
  const LeView b(boot);
  m_bytesPerSector = *b.u16(disk::boot::kBytesPerSector);
  // The raw byte goes through the same ClusterSectors as in open, so the reader's window and the
  // geometry here agree on the cluster size.
  m_sectorsPerCluster = TBuffer::ClusterSectors(*b.u8(disk::boot::kSectorsPerCluster));
  // NOLINTNEXTLINE(cppcoreguidelines-prefer-member-initializer): made from the two fields above
  m_clusterBytes = m_bytesPerSector * m_sectorsPerCluster;
  // The byte is read as signed: 0xF6 is -10 and gives 1 << 10 = 1024 bytes, while 0x01 with
  // 4096-byte clusters gives 4096. An exponent of 31 or more gives 0, which the range test below
  // turns down.
  const auto perRecord = static_cast<std::int8_t>(*b.u8(disk::boot::kClustersPerRecord));
  // A negative byte -n means records of 2^n bytes; otherwise whole clusters.
  const std::int64_t recordBytes =
      perRecord < 0 ? (-perRecord < 31 ? std::int64_t{1} << -perRecord : 0) : perRecord * m_clusterBytes;
  // When either size is out of range, m_bytesPerRecord stays 0. GeometryUsable then returns false,
  // and that is what keeps the record methods from dividing by zero or allocating absurd buffers.
  if (recordBytes >= kMinRecordBytes && recordBytes <= kMaxRecordBytes && m_clusterBytes > 0 &&
      m_clusterBytes <= kMaxClusterBytes)
    m_bytesPerRecord = static_cast<std::int32_t>(recordBytes);
  const std::int64_t totalSectors = *b.i64(disk::boot::kTotalSectors);
  // A cluster size of zero sectors gives a volume of no clusters instead of a division by zero.
  m_totalClusters = m_sectorsPerCluster == 0 ? 0 : totalSectors / m_sectorsPerCluster;
  // Byte offsets of clusters must stay representable, whatever the boot sector claims.
  if (m_clusterBytes > 0)
    m_totalClusters = std::min(m_totalClusters, std::numeric_limits<std::int64_t>::max() / m_clusterBytes);
  // An impossible base marks the bitmap window as unfilled: each cluster of the volume lies below
  // it, so the first ClusterInUse call has to load a window.
  m_windowBase = m_totalClusters;
  // Both LCNs are kept as the boot sector states them; LoadMftRecordZero and readMirroredRecord
  // check them against the volume before use.
  m_mftLcn = *b.i64(disk::boot::kMftLcn);
  m_mftMirrLcn = *b.i64(disk::boot::kMftMirrLcn);
}

// The window size needed depends on the cluster size, which is known only after the boot sector is
// read. So a first reader with the configured window fetches that sector, and a second one
// replaces it when a cluster would not fit.
std::unique_ptr<NtfsVolume> NtfsVolume::open(const RunContext& context, const DriveInfo& drive) {
  auto reader = std::make_unique<TBuffer>(context.facts, drive, context.options.DataBufferSectors, NtfsVolumeSectors);
  if (!reader->Opened) return nullptr;
  std::array<std::uint8_t, 512> boot{};
  reader->Read(boot.size(), boot.data(), 0);
  // One window always holds a whole cluster.
  const std::int64_t sectorsPerCluster = TBuffer::ClusterSectors(boot[disk::boot::kSectorsPerCluster]);
  // For example, 2048 sectors per cluster with a 128-sector option reopens the reader with 2048.
  // The upper limit is 2^24 / 512 = 32768 sectors, which also keeps the cast to 16 bits below from
  // cutting the value.
  if (sectorsPerCluster > context.options.DataBufferSectors &&
      sectorsPerCluster <= kMaxClusterBytes / TBuffer::kSectorBytes) {
    reader = std::make_unique<TBuffer>(context.facts, drive, static_cast<std::uint16_t>(sectorsPerCluster),
                                       NtfsVolumeSectors);
    if (!reader->Opened) return nullptr;
  }
  // Set only now because the reader may have been replaced above, and a setting made on the first
  // one would be lost with it.
  reader->SlowArea = context.options.SlowArea;
  return std::make_unique<NtfsVolume>(std::move(reader), boot);
}

// Opens a volume object of its own, so the figures come from a fresh read of record 0 and not from
// state that another operation holds.
std::optional<MftValidData> ReadMftValidData(const RunContext& context, const DriveInfo& drive, bool withRecordBitmap) {
  const std::unique_ptr<NtfsVolume> volume = NtfsVolume::open(context, drive);
  if (!volume || !volume->LoadMftRecordZero()) return std::nullopt;
  const std::optional<Attribute> data = FindAttribute(volume->MftRecordZero(), kData, 0);
  if (!data) return std::nullopt;
  MftValidData facts{volume->BytesPerRecord(), data->initializedSize(), std::nullopt};
  if (withRecordBitmap) {
    const std::optional<Attribute> bitmap = FindAttribute(volume->MftRecordZero(), kBitmap, 0);
    const std::int64_t records = facts.validDataLength / std::max(1, facts.bytesPerRecord);
    // The bitmap is taken only if it has a bit for each record within the valid length. With
    // 1024-byte records and 1 MiB of valid data that is 1024 records, so 128 bytes are read. A
    // shorter bitmap leaves the field empty while the two figures are still returned.
    if (bitmap && bitmap->dataSize() * 8 >= records)
      facts.recordBitmap = volume->ReadAttributeValue(*bitmap, static_cast<std::size_t>((records + 7) / 8));
  }
  return facts;
}

// Record 0 and the record count are kept, so the MFT's run list stays as last loaded until
// LoadMftRecordZero is called again. Moving the base to m_totalClusters makes the next lookup
// refill the bitmap window.
void NtfsVolume::ForgetReads() {
  m_reader->ForgetWindow();
  m_windowBase = m_totalClusters;
  m_bitmapRecord.reset();
}

// Has to succeed before records or the bitmap are read, since they are located through the $DATA
// runs found here.
bool NtfsVolume::LoadMftRecordZero() {
  if (!GeometryUsable() || m_mftLcn < 0 || m_mftLcn >= m_totalClusters) return false;
  m_mftRecordZero.assign(static_cast<std::size_t>(m_bytesPerRecord), 0);
  // The mirror is tried only after the direct read fails, and it declines unless bad sectors were
  // the cause. A readable record 0 without its signature therefore ends in false.
  if (!readRecordBytes(m_mftRecordZero, m_mftLcn * m_clusterBytes) &&
      !readMirroredRecord(m_mftRecordZero, m_mftLcn * m_clusterBytes, 0))
    return false;
  // Fixups come after the choice of source, as the mirror's copy is raw too, and before the
  // attribute search, which needs the real bytes at the sector ends.
  ApplyFixups(m_mftRecordZero);
  const auto data = FindAttribute(m_mftRecordZero, kData, 0);
  if (!data) return false;
  m_recordCount = static_cast<std::uint32_t>(static_cast<std::uint64_t>(data->dataSize()) & 0xFFFFFFFF) /
                  static_cast<std::uint32_t>(m_bytesPerRecord);
  // Records past the clusters that record 0 maps cannot be read: no need to visit them.
  if (data->nonResident() && data->lastVcn() >= 0 &&
      data->lastVcn() < std::numeric_limits<std::int64_t>::max() / m_clusterBytes) {
    // With a last VCN of 255, 4096-byte clusters and 1024-byte records, 256 * 4096 / 1024 = 1024
    // records are mapped. This can only lower the count taken from the data size. The test above
    // keeps the multiplication from overflowing.
    const std::int64_t mapped = (data->lastVcn() + 1) * m_clusterBytes / m_bytesPerRecord;
    if (mapped >= 0 && mapped < m_recordCount) m_recordCount = static_cast<std::uint32_t>(mapped);
  }
  return true;
}

// Each pass handles the part of the request that lies in one run. With 4096-byte clusters, 6000
// bytes from offset 5000 start 904 bytes into VCN 1; if that run has one cluster left, the pass
// covers 4096 - 904 = 3192 bytes and the next starts at VCN 2.
bool NtfsVolume::ReadAttributeBytes(const Attribute& attribute, std::int64_t offset, std::span<std::uint8_t> out) {
  for (std::size_t done = 0; done < out.size();) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::size_t left = out.size() - done;
    std::uint8_t* into = out.data() + done;
    const auto run = FindRun(attribute, at / m_clusterBytes);
    if (!run || run->clustersLeft <= 0) {
      std::memset(into, 0, left);
      return false;
    }
    // Capping the run by what is still wanted keeps the product below small even when a damaged
    // run claims a huge length. The extra cluster makes up for a start in the middle of a cluster.
    const std::int64_t clusters =
        std::min<std::int64_t>(run->clustersLeft, static_cast<std::int64_t>(left) / m_clusterBytes + 1);
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(left), clusters * m_clusterBytes - at % m_clusterBytes));
    const std::int64_t from = run->lcn * m_clusterBytes + at % m_clusterBytes;
    if (run->lcn <= 0 || run->lcn >= m_totalClusters) {
      std::memset(into, 0, length);
    } else if (m_reader->ReadNow(static_cast<std::uint32_t>(length), into, from) == 0) {
      // A cut image holds only the first bytes; the rest, or a failed read, is zeros.
      std::memset(into, 0, length);
      // If the source ends 1600 bytes after from, a 4096-byte part is read again for 1600 bytes
      // and the other 2496 stay zero. When from is at or past the end, the clamp gives 0 and no
      // second read is made.
      const auto held = static_cast<std::size_t>(
          std::clamp<std::int64_t>(m_reader->SourceBytes() - from, 0, static_cast<std::int64_t>(length)));
      if (held > 0) m_reader->ReadNow(static_cast<std::uint32_t>(held), into, from);
    }
    done += length;
  }
  return true;
}

// A non-resident value is sized by its mapped clusters, not by its data size, so it can include
// the slack of the last cluster. Callers set the wanted length through maxBytes. The geometry must
// be usable, because the cluster size is a divisor here.
std::vector<std::uint8_t> NtfsVolume::ReadAttributeValue(const Attribute& attribute, std::size_t maxBytes) {
  if (!attribute.nonResident()) {
    const auto value = attribute.value();
    return {value.begin(), value.begin() + static_cast<std::ptrdiff_t>(std::min(value.size(), maxBytes))};
  }
  if (attribute.lastVcn() < 0) return {};
  // A last VCN whose byte length would overflow is taken as the largest length, which leaves
  // maxBytes as the limit in the next step.
  const std::int64_t mapped = attribute.lastVcn() < std::numeric_limits<std::int64_t>::max() / m_clusterBytes - 1
                                  ? (attribute.lastVcn() + 1) * m_clusterBytes
                                  : std::numeric_limits<std::int64_t>::max();
  std::vector<std::uint8_t> value(static_cast<std::size_t>(std::min<std::int64_t>(
      mapped, static_cast<std::int64_t>(std::min<std::size_t>(maxBytes, std::numeric_limits<std::int64_t>::max())))));
  ReadAttributeBytes(attribute, 0, value);
  return value;
}

// Before record 0 is loaded m_recordCount is 0, so any number is turned down at the first test.
std::optional<FileRecord> NtfsVolume::ReadFileRecord(std::int64_t number) {
  if (number < 0 || number >= m_recordCount || !GeometryUsable()) return std::nullopt;
  const auto data = FindAttribute(m_mftRecordZero, kData, 0);
  if (!data) return std::nullopt;
  FileRecord record;
  record.bytes.resize(static_cast<std::size_t>(m_bytesPerRecord));
  const std::int64_t first = number * m_bytesPerRecord;
  // Only the record's own bytes are read: with large clusters a whole
  // cluster would cost megabytes for one record. A record larger than a
  // cluster may lie in two fragments of the MFT, each part read from its place.
  for (std::int64_t done = 0; done < m_bytesPerRecord;) {
    const std::int64_t at = first + done;
    const auto run = FindRun(*data, at / m_clusterBytes);
    if (!run || run->clustersLeft <= 0 || run->lcn <= 0 || run->lcn >= m_totalClusters) return std::nullopt;
    const std::int64_t clusters = std::min<std::int64_t>(run->clustersLeft, m_bytesPerRecord / m_clusterBytes + 1);
    // A 4096-byte record on 1024-byte clusters, with two clusters left in the run, gets 2048 bytes
    // here and the other 2048 from the next run.
    const std::int64_t length = std::min(m_bytesPerRecord - done, clusters * m_clusterBytes - at % m_clusterBytes);
    // The record's place is that of its first byte; later parts can lie elsewhere, which
    // RecordSectorOffsets resolves sector by sector.
    if (done == 0) {
      record.lcn = run->lcn;
      record.offset = static_cast<std::int32_t>(at % m_clusterBytes);
    }
    if (m_reader->ReadNow(static_cast<std::uint32_t>(length), record.bytes.data() + done,
                          run->lcn * m_clusterBytes + at % m_clusterBytes) == 0)
      return std::nullopt;
    done += length;
  }
  // Comes before the signature test and the fixups because a copy from the mirror is raw and has
  // to pass through both.
  if (number < kMirroredRecords) readMirroredRecord(record.bytes, record.lcn * m_clusterBytes + record.offset, number);
  if (!hasSignature(record.bytes)) return std::nullopt;
  ApplyFixups(record.bytes);
  return record;
}

bool NtfsVolume::readMirroredRecord(std::vector<std::uint8_t>& bytes, std::int64_t offset, std::int64_t number) {
  // Only a record on bad sectors is taken from the copy: a damaged one that
  // reads stays as the volume holds it.
  if (m_reader->UnreadableBytesIn(offset, m_bytesPerRecord) == 0) return false;
  // The copies have to fit before the end of the volume. Four 1024-byte records fill 4096 / 4096 =
  // 1 cluster, so the mirror's LCN must be below m_totalClusters - 1.
  const bool mirrorOnVolume =
      m_mftMirrLcn > 0 && m_mftMirrLcn < m_totalClusters - (kMirroredRecords * m_bytesPerRecord) / m_clusterBytes;
  return mirrorOnVolume && readRecordBytes(bytes, m_mftMirrLcn * m_clusterBytes + number * m_bytesPerRecord);
}

// A full byte count is not enough: the range must also hold no sector noted as unreadable. The
// buffer can be overwritten even when the result is false.
bool NtfsVolume::readRecordBytes(std::vector<std::uint8_t>& bytes, std::int64_t offset) {
  const auto length = static_cast<std::int64_t>(bytes.size());
  return m_reader->ReadNow(static_cast<std::uint32_t>(length), bytes.data(), offset) == length &&
         m_reader->UnreadableBytesIn(offset, length) == 0 && hasSignature(bytes);
}

std::optional<std::vector<std::int64_t>> NtfsVolume::RecordSectorOffsets(std::int64_t number) {
  if (number < 0 || number >= m_recordCount || !GeometryUsable()) return std::nullopt;
  const auto data = FindAttribute(m_mftRecordZero, kData, 0);
  if (!data || !data->nonResident()) return std::nullopt;
  std::vector<std::int64_t> offsets;
  const std::int64_t first = number * m_bytesPerRecord;
  // The run is looked up anew for each sector, so a record split between fragments gets correct
  // offsets. A 1024-byte record gives two entries, in record order.
  for (std::int64_t at = first; at < first + m_bytesPerRecord; at += TBuffer::kSectorBytes) {
    const auto run = FindRun(*data, at / m_clusterBytes);
    if (!run || run->clustersLeft <= 0 || run->lcn <= 0 || run->lcn >= m_totalClusters) return std::nullopt;
    offsets.push_back(run->lcn * m_clusterBytes + at % m_clusterBytes);
  }
  return offsets;
}

// Delivers the chunks in rising cluster order, which FreeClusterRuns needs to build its runs. A
// failure can come after some chunks were already given, so callers drop their partial result on
// false.
bool NtfsVolume::readBitmap(const std::function<void(std::int64_t, std::span<const std::uint8_t>)>& chunkRead) {
  const auto bitmap = ReadFileRecord(kBitmapRecord);
  const auto data = bitmap ? FindAttribute(bitmap->bytes, kData, 0) : std::nullopt;
  if (!data || !data->nonResident()) return false;
  // One 4096-byte cluster of the bitmap describes 8 * 4096 = 32768 clusters of the volume.
  const std::int64_t bitsPerCluster = 8 * m_clusterBytes;
  const std::int64_t chunkClusters = std::max<std::int64_t>(1, kBitmapChunkBytes / m_clusterBytes);
  std::vector<std::uint8_t> chunk;
  for (std::int64_t vcn = 0; vcn * bitsPerCluster < m_totalClusters;) {
    const auto run = FindRun(*data, vcn);
    if (!run || run->clustersLeft <= 0) return vcn != 0;  // none at all, or the rest counts as in use
    // $Bitmap is never sparse: a hole is damage, and so is a run past the volume.
    if (run->lcn == 0) return false;
    // The last term is the number of bitmap clusters still needed, rounded up. For 100000 clusters
    // from VCN 0 it is (100000 + 32767) / 32768 = 4; the byte count below is then (100000 + 7) / 8
    // = 12500 and not 4 * 4096.
    const std::int64_t n = std::min({run->clustersLeft, chunkClusters,
                                     (m_totalClusters - vcn * bitsPerCluster + bitsPerCluster - 1) / bitsPerCluster});
    // Only the bytes with bits of the volume's clusters: the rest of a large cluster is no bitmap.
    const std::int64_t bytes = std::min(n * m_clusterBytes, (m_totalClusters - vcn * bitsPerCluster + 7) / 8);
    chunk.resize(static_cast<std::size_t>(bytes));
    if (run->lcn < 0 || run->lcn >= m_totalClusters || n > m_totalClusters - run->lcn ||
        m_reader->ReadNow(static_cast<std::uint32_t>(bytes), chunk.data(), run->lcn * m_clusterBytes) == 0)
      return false;
    chunkRead(vcn * bitsPerCluster, chunk);
    vcn += n;
  }
  return true;
}

std::optional<std::int64_t> NtfsVolume::CountFreeClusters() {
  std::int64_t free = 0;
  const bool read = readBitmap([&](std::int64_t firstCluster, std::span<const std::uint8_t> bits) {
    for (std::size_t i = 0; i < bits.size(); ++i) {
      const std::int64_t first = firstCluster + static_cast<std::int64_t>(i) * 8;
      if (first >= m_totalClusters) break;
      const std::int64_t count = std::min<std::int64_t>(8, m_totalClusters - first);
      // In a volume's last byte only some bits stand for clusters. With three left the mask is
      // 0b111, so padding bits do not count. A set bit means in use, hence the subtraction.
      const auto mask = static_cast<std::uint8_t>((1u << count) - 1);
      free += count - std::popcount(static_cast<std::uint8_t>(bits[i] & mask));
    }
  });
  if (!read) return std::nullopt;
  return free;
}

std::optional<RangeSet> NtfsVolume::FreeClusterRuns() {
  RunCollector free;
  std::int64_t covered = 0;  // the clusters the bitmap's bits reach
  const bool read = readBitmap([&](std::int64_t firstCluster, std::span<const std::uint8_t> bits) {
    const std::int64_t end = std::min(m_totalClusters, firstCluster + 8 * static_cast<std::int64_t>(bits.size()));
    covered = end;
    for (std::int64_t c = firstCluster; c < end; ++c) {
      // Bits run from the lowest up: the cluster 13 after firstCluster is bit 5 of byte 1.
      const auto byte = bits[static_cast<std::size_t>((c - firstCluster) / 8)];
      free.take(c, ((byte >> ((c - firstCluster) % 8)) & 1) == 0);
    }
  });
  if (!read) return std::nullopt;
  // Clusters past the bitmap's runs count as in use.
  return std::move(free).finish(covered);
}

// Each stage that can fail has its own Fault, so the caller can tell an unopened drive from a
// missing MFT or an unreadable cluster bitmap.
Result<FreeClusters> NtfsFreeClusters(const RunContext& context, const DriveInfo& drive) {
  const auto volume = NtfsVolume::open(context, drive);
  if (!volume) return Fault::DriveUnreadable;
  if (!volume->LoadMftRecordZero()) return Fault::MftUnloadable;
  std::optional<RangeSet> free = volume->FreeClusterRuns();
  if (!free) return Fault::MftBitmapMissing;
  return FreeClusters{volume->ClusterBytes(), 0, 0, std::move(*free)};
}

std::optional<VolumeSpace> NtfsVolumeSpace(const RunContext& context, const DriveInfo& drive) {
  const auto volume = NtfsVolume::open(context, drive);
  if (!volume || !volume->LoadMftRecordZero()) return std::nullopt;
  const auto free = volume->CountFreeClusters();
  if (!free) return std::nullopt;
  // The products cannot overflow, since the constructor limits m_totalClusters for this purpose,
  // and the cluster size fits 32 bits because usable geometry caps it at 2^24.
  return VolumeSpace{volume->TotalClusters() * volume->ClusterBytes(), *free * volume->ClusterBytes(),
                     static_cast<std::int32_t>(volume->ClusterBytes())};
}

// Comparing cluster numbers instead of byte offsets avoids multiplying an unchecked c. A source of
// 40960 bytes with 4096-byte clusters gives (40960 - 4096) / 4096 = 9 as the last whole cluster.
bool NtfsVolume::ClusterInSource(std::int64_t c) const {
  return c >= 0 && c < m_totalClusters && c <= (m_reader->SourceBytes() - m_clusterBytes) / m_clusterBytes &&
         m_reader->UnreadableBytesIn(c * m_clusterBytes, m_clusterBytes) == 0;
}

std::optional<bool> NtfsVolume::ClusterInUse(std::int64_t c) {
  if (m_mftRecordZero.empty()) return std::nullopt;
  if (m_bitmapWindow.empty()) m_bitmapWindow.resize(static_cast<std::size_t>(kBitmapWindowBytes));
  const auto windowBytes = static_cast<std::int64_t>(m_bitmapWindow.size());
  // The window of 2^18 bytes covers 2097152 clusters.
  const std::int64_t windowClusters = 8 * windowBytes;
  if (c < m_windowBase || c >= m_windowBase + windowClusters) {
    // The base is rounded down to a multiple of the window: cluster 5000000 gives 2 * 2097152 =
    // 4194304, which is byte 524288 of the bitmap. The index in the return statement relies on
    // this alignment.
    m_windowBase = c / windowClusters * windowClusters;
    // The record is kept across refills, so moving the window costs no further MFT read until
    // ForgetReads drops it.
    if (!m_bitmapRecord) m_bitmapRecord = ReadFileRecord(kBitmapRecord);
    const auto data = m_bitmapRecord ? FindAttribute(m_bitmapRecord->bytes, kData, 0) : std::nullopt;
    if (!data) return std::nullopt;
    if (data->nonResident()) {
      ReadAttributeBytes(*data, m_windowBase / 8, m_bitmapWindow);
    } else {
      std::fill(m_bitmapWindow.begin(), m_bitmapWindow.end(), 0);
      const auto value = data->value();
      std::copy_n(value.begin(), std::min<std::size_t>(value.size(), m_bitmapWindow.size()), m_bitmapWindow.begin());
    }
  }
  // Masking gives the offset within the window because its size is a power of two and its base is
  // aligned. For cluster 5000000, byte 625000 & 262143 = 100712, bit 0.
  return (m_bitmapWindow[static_cast<std::size_t>((c / 8) & (windowBytes - 1))] >> (c & 7) & 1) != 0;
}

// With unusable geometry the piece stays empty, and Record takes that as its sign to return
// nothing. The buffer holds at least one cluster, so a load can always make progress.
MftWalk::MftWalk(NtfsVolume& volume) : m_volume(volume) {
  if (volume.GeometryUsable())
    m_piece.resize(static_cast<std::size_t>(std::max(kMftPieceBytes, volume.ClusterBytes())));
}

// A record comes from the loaded piece when it lies wholly inside it, and otherwise from
// ReadFileRecord. Since m_pieceBytes starts at 0, the first call loads a piece.
std::optional<RecordView> MftWalk::Record(std::int64_t number) {
  const std::int64_t recordBytes = m_volume.BytesPerRecord();
  if (number < 0 || number >= m_volume.RecordCount() || m_piece.empty()) return std::nullopt;
  const std::int64_t first = number * recordBytes;
  if (first < m_pieceStart || first >= m_pieceStart + m_pieceBytes) load(number);
  // A record that runs past its piece (the MFT's fragment ends inside it),
  // or a piece the source would not give in one read, is read on its own.
  if (first + recordBytes > m_pieceStart + m_pieceBytes || m_delivered < 0) {
    m_single = m_volume.ReadFileRecord(number);
    if (!m_single) return std::nullopt;
    return m_single->view();
  }
  // Bytes the read did not deliver hold nothing of this record.
  if (first + recordBytes > m_pieceStart + m_delivered) return std::nullopt;
  const std::int64_t into = first - m_pieceStart;
  const std::span<std::uint8_t> bytes(m_piece.data() + into, static_cast<std::size_t>(recordBytes));
  if (!hasSignature(bytes)) return std::nullopt;
  // The fixups are written into the piece itself, so afterwards it no longer holds this record's
  // raw bytes.
  ApplyFixups(bytes);
  const std::int64_t clusterBytes = m_volume.ClusterBytes();
  // For 4096-byte clusters, a record 5120 bytes into the piece lies at m_pieceLcn + 1, offset
  // 1024. Plain addition is enough because a piece stays within one run.
  return RecordView{bytes, m_pieceLcn + into / clusterBytes, static_cast<std::int32_t>(into % clusterBytes)};
}

// The piece starts on a cluster boundary, which can be before the wanted record: record 5 of 1024
// bytes with 4096-byte clusters is in VCN 1, so the piece starts at MFT byte 4096.
void MftWalk::load(std::int64_t number) {
  const std::int64_t clusterBytes = m_volume.ClusterBytes();
  const std::int64_t vcn = number * m_volume.BytesPerRecord() / clusterBytes;
  m_pieceStart = vcn * clusterBytes;
  // Cleared before the lookup so that an early return leaves an empty piece and not the extent of
  // the previous one.
  m_pieceBytes = m_delivered = 0;
  const auto data = FindAttribute(m_volume.MftRecordZero(), kData, 0);
  const auto run = data ? FindRun(*data, vcn) : std::nullopt;
  if (!run || run->clustersLeft <= 0) return;
  const std::int64_t clusters = std::min(run->clustersLeft, static_cast<std::int64_t>(m_piece.size()) / clusterBytes);
  m_pieceBytes = clusters * clusterBytes;
  m_pieceLcn = run->lcn;
  // A sparse run or one outside the volume holds no records.
  if (run->lcn <= 0 || run->lcn > m_volume.TotalClusters() - clusters) return;
  // A truncated image holds only the piece's first bytes; those are read.
  const std::int64_t held =
      std::clamp(m_volume.reader().SourceBytes() - run->lcn * clusterBytes, std::int64_t{0}, m_pieceBytes);
  if (held == 0) return;
  const bool read =
      m_volume.reader().ReadNow(static_cast<std::uint32_t>(held), m_piece.data(), run->lcn * clusterBytes) == held;
  // The value -1 differs from 0: it sends each record of the piece through ReadFileRecord, so one
  // failed large read does not lose the records that can still be read singly.
  m_delivered = read ? held : -1;
}

}  // namespace nuvrel::ntfs
