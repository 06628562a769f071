/*
 * Works out the size, free space and cluster size of a FAT or NTFS volume from its raw bytes. Both
 * entry points turn the boot sector into a checked geometry and then count: FAT scans its first
 * allocation table for zero entries, while NTFS loads an MFT record, restores its sector ends,
 * decodes the runs of its data and counts clear bits there. The geometry checks come first because
 * later offsets, buffer sizes and products rely on their limits. A short read or a refused value
 * gives nothing instead of a partial count.
 */
#include "platform/volume_space.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "ntfs/ntfs_record.h"
#include "volume/le_view.h"

namespace nuvrel::platform {
namespace {

namespace fatboot {
// Byte offsets in the boot sector. The sector total and the FAT size each have a 16-bit field and
// a 32-bit one, which is used when the first is zero.
inline constexpr std::size_t kBytesPerSector = 0x0B;     // u16
inline constexpr std::size_t kSectorsPerCluster = 0x0D;  // u8
inline constexpr std::size_t kReservedSectors = 0x0E;    // u16
inline constexpr std::size_t kFatCount = 0x10;           // u8
inline constexpr std::size_t kRootEntries = 0x11;        // u16
inline constexpr std::size_t kTotalSectors16 = 0x13;     // u16
inline constexpr std::size_t kFatSize16 = 0x16;          // u16
inline constexpr std::size_t kTotalSectors32 = 0x20;     // u32
inline constexpr std::size_t kFatSize32 = 0x24;          // u32
}  // namespace fatboot

namespace ntfsboot {
inline constexpr std::size_t kOemId = 0x03;              // "NTFS    "
inline constexpr std::size_t kBytesPerSector = 0x0B;     // u16
inline constexpr std::size_t kSectorsPerCluster = 0x0D;  // u8
inline constexpr std::size_t kTotalSectors = 0x28;       // i64
inline constexpr std::size_t kMftLcn = 0x30;             // i64
inline constexpr std::size_t kClustersPerRecord = 0x40;  // i8
}  // namespace ntfsboot

namespace ntfsrec {
inline constexpr std::size_t kUpdateSequenceOffset = 0x04;  // u16
inline constexpr std::size_t kUpdateSequenceCount = 0x06;   // u16
inline constexpr std::int64_t kBitmapRecord = 6;
}  // namespace ntfsrec

// Usual size of one read in the two scans: 524,288 FAT16 or 262,144 FAT32 entries, so no entry is
// split between pieces. A bitmap cluster larger than this can still be read in one piece.
constexpr std::size_t kChunkBytes = 1 << 20;

bool readExact(VolumeDevice& device, std::vector<std::uint8_t>& buffer, std::int64_t offset) {
  return device.readAt(buffer.data(), buffer.size(), offset) == static_cast<std::int64_t>(buffer.size());
}

// v & (v - 1) clears the lowest set bit, so a single bit leaves 0: 8 & 7 = 0, but 12 & 11 = 8.
bool isPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

struct FatGeometry {
  std::uint32_t bytesPerSector = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::int64_t fatOffset = 0;  // bytes
  // Cluster numbers start at 2, so the last one is clusters + 1.
  std::int64_t clusters = 0;   // data clusters
  int bits = 0;                // 12, 16 or 32
};

// Derives the layout from the sector counts. A 1.44 MB floppy has 512-byte sectors, 1 reserved, 2
// FATs of 9 and 224 root entries: the root takes 14 sectors, data starts at 1 + 18 + 14 = 33, and
// 2880 - 33 leaves 2847 clusters, hence FAT12 with its table at byte 512.
std::optional<FatGeometry> readFatGeometry(const LeView& boot) {
  FatGeometry g;
  auto bps = boot.u16(fatboot::kBytesPerSector);
  auto spc = boot.u8(fatboot::kSectorsPerCluster);
  auto reserved = boot.u16(fatboot::kReservedSectors);
  auto fats = boot.u8(fatboot::kFatCount);
  auto rootEntries = boot.u16(fatboot::kRootEntries);
  auto total16 = boot.u16(fatboot::kTotalSectors16);
  auto fatSize16 = boot.u16(fatboot::kFatSize16);
  auto total32 = boot.u32(fatboot::kTotalSectors32);
  auto fatSize32 = boot.u32(fatboot::kFatSize32);
  if (!bps || !spc || !reserved || !fats || !rootEntries || !total16 || !fatSize16 || !total32 || !fatSize32)
    return std::nullopt;
  // Refusing zero here also protects the divisions by *bps and *spc below.
  if (*bps < 512 || *bps > 4096 || !isPowerOfTwo(*bps) || !isPowerOfTwo(*spc) || *fats == 0) return std::nullopt;
  const std::int64_t total = *total16 != 0 ? *total16 : *total32;
  const std::int64_t fatSize = *fatSize16 != 0 ? *fatSize16 : *fatSize32;
  // Root entries take 32 bytes each, rounded up to whole sectors. FAT32 has a count of 0, as its
  // root directory lies among the data clusters.
  const std::int64_t rootSectors = (std::int64_t{*rootEntries} * 32 + *bps - 1) / *bps;
  const std::int64_t dataStart = *reserved + std::int64_t{*fats} * fatSize + rootSectors;
  if (fatSize == 0 || dataStart >= total) return std::nullopt;
  g.bytesPerSector = *bps;
  g.sectorsPerCluster = *spc;
  g.fatOffset = std::int64_t{*reserved} * *bps;
  g.clusters = (total - dataStart) / *spc;
  // The cluster count alone decides the entry width: 4084 is still FAT12, 4085 is FAT16, and 65525
  // is FAT32.
  g.bits = g.clusters < 4085 ? 12 : g.clusters < 65525 ? 16 : 32;
  // The FAT must hold an entry for every data cluster.
  const std::int64_t fatBytesNeeded = ((g.clusters + 2) * g.bits + 7) / 8;
  // The 2 added above stands for reserved entries 0 and 1. Without this check a table that is too
  // small would have the scan count bytes of whatever follows it.
  if (fatBytesNeeded > fatSize * *bps) return std::nullopt;
  return g;
}

std::uint32_t fatEntry(const LeView& fat, std::int64_t cluster, int bits) {
  // Entry n starts at byte n + n / 2: entry 4 is the low 12 bits at byte 6, entry 5 the high 12
  // bits at byte 7.
  if (bits == 12) {
    // FAT12 entries straddle byte boundaries: two entries share three bytes.
    const auto pair = fat.u16(static_cast<std::size_t>(cluster + cluster / 2)).value_or(0);
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
  }
  if (bits == 16) return fat.u16(static_cast<std::size_t>(cluster * 2)).value_or(0);
  // The top four bits of a FAT32 entry are reserved and must not make a free cluster look used.
  return fat.u32(static_cast<std::size_t>(cluster * 4)).value_or(0) & 0x0FFFFFFF;
}

// Counts free (zero) entries for clusters 2 .. clusters + 1, reading the FAT
// a piece at a time so that a boot sector claiming billions of clusters costs
// no more memory than a real one.
std::optional<std::int64_t> countFreeFatEntries(VolumeDevice& device, const FatGeometry& g) {
  const std::int64_t lastCluster = g.clusters + 1;
  // FAT12 is at most 6 KiB and its entries straddle bytes: read it whole.
  const std::int64_t entriesPerPiece =
      g.bits == 12 ? lastCluster + 1 : static_cast<std::int64_t>(kChunkBytes) * 8 / g.bits;
  std::vector<std::uint8_t> piece;
  std::int64_t free = 0;
  for (std::int64_t first = 0; first <= lastCluster; first += entriesPerPiece) {
    const std::int64_t count = std::min(entriesPerPiece, lastCluster + 1 - first);
    const std::int64_t firstByte = first * g.bits / 8;
    // Rounded up to whole bytes: the 2849 FAT12 entries of a floppy take (34188 + 7) / 8 = 4274.
    piece.assign(static_cast<std::size_t>(((first + count) * g.bits + 7) / 8 - firstByte), 0);
    if (device.readAt(piece.data(), piece.size(), g.fatOffset + firstByte) != static_cast<std::int64_t>(piece.size()))
      return std::nullopt;
    const LeView view(piece);
    // Entries 0 and 1 describe no cluster. The index is taken relative to the piece; FAT12 has
    // just one piece, starting at 0, so odd and even entries keep their places.
    for (std::int64_t cluster = std::max<std::int64_t>(first, 2); cluster < first + count; ++cluster)
      if (fatEntry(view, cluster - first, g.bits) == 0) ++free;
  }
  return free;
}

struct NtfsGeometry {
  std::int64_t clusterBytes = 0;
  std::int64_t totalClusters = 0;
  std::int64_t mftOffset = 0;
  std::int64_t recordBytes = 0;
};

std::optional<NtfsGeometry> readNtfsGeometry(const LeView& boot) {
  static constexpr std::array<std::uint8_t, 8> kOem{'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
  // A byte that cannot be read compares unequal as well, so a short buffer is refused here.
  for (std::size_t i = 0; i < kOem.size(); ++i)
    if (boot.u8(ntfsboot::kOemId + i) != kOem[i]) return std::nullopt;
  auto bps = boot.u16(ntfsboot::kBytesPerSector);
  auto spcRaw = boot.u8(ntfsboot::kSectorsPerCluster);
  auto totalSectors = boot.i64(ntfsboot::kTotalSectors);
  auto mftLcn = boot.i64(ntfsboot::kMftLcn);
  auto perRecord = boot.u8(ntfsboot::kClustersPerRecord);
  if (!bps || !spcRaw || !totalSectors || !mftLcn || !perRecord) return std::nullopt;
  if (*bps < 256 || *bps > 4096 || !isPowerOfTwo(*bps)) return std::nullopt;
  // Above 0x80 the field is a negative power of two (clusters of 64 KiB and more).
  const std::int64_t spc = *spcRaw <= 0x80 ? *spcRaw : std::int64_t{1} << std::min(256 - *spcRaw, 31);
  // spc is now in sectors: a raw 0xF4 means 2^(256 - 244) = 4096 of them, 2 MiB with 512-byte
  // sectors.
  if (spc == 0 || *totalSectors <= 0 || *mftLcn < 0) return std::nullopt;
  NtfsGeometry g;
  g.clusterBytes = spc * *bps;
  // The shift above is capped at 31 so that it stays defined; a count that large fails here, since
  // a sector has at least 256 bytes.
  if (g.clusterBytes > (std::int64_t{1} << 31)) return std::nullopt;
  g.totalClusters = *totalSectors / spc;
  // Once totalClusters * clusterBytes is known to fit 64 bits, the byte offset of a cluster inside
  // the volume fits too.
  if (*mftLcn >= g.totalClusters || g.totalClusters > std::numeric_limits<std::int64_t>::max() / g.clusterBytes)
    return std::nullopt;
  g.mftOffset = *mftLcn * g.clusterBytes;
  const auto perRecordSigned = static_cast<std::int8_t>(*perRecord);
  // Negative values are powers of two, positive ones count clusters: 0xF6 is -10 and gives 1024
  // bytes, 1 with 4096-byte clusters gives 4096. Zero fails the lower limit below.
  g.recordBytes =
      perRecordSigned < 0 ? std::int64_t{1} << std::min(-perRecordSigned, 20) : perRecordSigned * g.clusterBytes;
  if (g.recordBytes < 256 || g.recordBytes > (1 << 20)) return std::nullopt;
  return g;
}

// Replaces the last two bytes of every sector of a record with the saved
// values after checking them against the update sequence number.
bool applyFixups(std::vector<std::uint8_t>& record, std::uint32_t bytesPerSector) {
  const LeView view(record);
  auto usaOffset = view.u16(ntfsrec::kUpdateSequenceOffset);
  auto usaCount = view.u16(ntfsrec::kUpdateSequenceCount);
  if (!usaOffset || !usaCount || *usaCount == 0) return false;
  // The count includes the sequence number itself: 3 means two protected sectors.
  const std::size_t sectors = *usaCount - 1u;
  // Both the protected sectors and the saved values must lie inside the record, as the loop
  // indexes without further checks.
  if (sectors * bytesPerSector > record.size() || !view.has(*usaOffset, std::size_t{*usaCount} * 2)) return false;
  const auto usn = *view.u16(*usaOffset);
  for (std::size_t i = 0; i < sectors; ++i) {
    const std::size_t end = (i + 1) * bytesPerSector - 2;
    // A sector end that differs points to a record not written as a whole. Earlier sectors may
    // already be changed, so the caller must drop the record on false.
    if (*view.u16(end) != usn) return false;
    // With the array at byte 48, the sector ending at 510 takes bytes 50 and 51, the one ending at
    // 1022 takes 52 and 53.
    record[end] = record[*usaOffset + 2 * (i + 1)];
    record[end + 1] = record[*usaOffset + 2 * (i + 1) + 1];
  }
  return true;
}

struct Run {
  std::int64_t lcn;  // -1 for a sparse run
  std::int64_t length;
};

// The runs of record 6's unnamed $DATA, decoded by the NTFS record code.
std::optional<std::vector<Run>> unnamedDataRuns(std::span<const std::uint8_t> record) {
  const auto data = ntfs::FindAttribute(record, ntfs::kData, 0);
  // Resident data sits in the record itself and has no runs to follow.
  if (!data || !data->nonResident()) return std::nullopt;
  const auto runsOffset = LeView(data->bytes()).u16(ntfs::disk::attr::kRunsOffset);
  if (!runsOffset || *runsOffset >= data->bytes().size()) return std::nullopt;
  std::span<const std::uint8_t> bytes = data->bytes().subspan(*runsOffset);
  std::vector<Run> runs;
  std::int64_t lcn = 0;
  while (!bytes.empty() && bytes[0] != 0) {
    const auto entry = ntfs::DecodeRunEntry(bytes);
    // A zero length would describe no clusters, and a larger one would turn negative in Run.
    if (!entry || entry->length == 0 || entry->length > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    if (entry->offset == 0) {
      runs.push_back({-1, static_cast<std::int64_t>(entry->length)});
    } else {
      // Offsets are relative to the last run that was not sparse: 100 then -20 gives clusters 100
      // and 80. Adding unsigned avoids signed overflow on corrupt input; ntfsVolumeSpace checks
      // the range.
      lcn = static_cast<std::int64_t>(static_cast<std::uint64_t>(lcn) + static_cast<std::uint64_t>(entry->offset));
      runs.push_back({lcn, static_cast<std::int64_t>(entry->length)});
    }
    bytes = bytes.subspan(entry->size);
  }
  if (bytes.empty()) return std::nullopt;  // the list ran off its attribute
  return runs;
}

}  // namespace

std::optional<VolumeSpace> fatVolumeSpace(VolumeDevice& device) {
  std::vector<std::uint8_t> boot(512);
  if (!readExact(device, boot, 0)) return std::nullopt;
  auto g = readFatGeometry(LeView(boot));
  if (!g) return std::nullopt;
  auto free = countFreeFatEntries(device, *g);
  if (!free) return std::nullopt;
  // At most 128 sectors of 4096 bytes, 524,288 in all, so the cast below fits. The total covers
  // data clusters alone: 2847 * 512 = 1,457,664 bytes for the floppy.
  const std::int64_t clusterBytes = std::int64_t{g->bytesPerSector} * g->sectorsPerCluster;
  return VolumeSpace{g->clusters * clusterBytes, *free * clusterBytes, static_cast<std::int32_t>(clusterBytes)};
}

std::optional<VolumeSpace> ntfsVolumeSpace(VolumeDevice& device) {
  std::vector<std::uint8_t> boot(512);
  if (!readExact(device, boot, 0)) return std::nullopt;
  auto g = readNtfsGeometry(LeView(boot));
  if (!g) return std::nullopt;
  const auto bytesPerSector = *LeView(boot).u16(ntfsboot::kBytesPerSector);

  std::vector<std::uint8_t> record(static_cast<std::size_t>(g->recordBytes));
  // Records lie one after another from the start of the MFT: with 1024-byte records this one
  // begins 6144 bytes in.
  if (!readExact(device, record, g->mftOffset + ntfsrec::kBitmapRecord * g->recordBytes)) return std::nullopt;
  // This has to come before the runs are decoded, because until then the last two bytes of each
  // protected sector are not the record's own.
  if (!applyFixups(record, bytesPerSector)) return std::nullopt;
  auto runs = unnamedDataRuns(record);
  if (!runs) return std::nullopt;

  // Bits past the end of $Bitmap's runs count as in use.
  std::int64_t clearBits = 0;
  std::int64_t cluster = 0;  // first cluster described by the next bitmap byte
  std::vector<std::uint8_t> chunk;
  for (const Run& run : *runs) {
    if (cluster >= g->totalClusters) break;
    // $Bitmap is never sparse, and it lies inside the volume.
    if (run.lcn < 0 || run.lcn >= g->totalClusters || run.length > g->totalClusters - run.lcn) return std::nullopt;
    for (std::int64_t done = 0; done < run.length && cluster < g->totalClusters;) {
      const std::int64_t runBytes = (run.length - done) * g->clusterBytes;
      const std::int64_t wantBytes = (g->totalClusters - cluster + 7) / 8;
      // Whole clusters per read, and at least one. For 100,000 clusters of 4096 bytes the bitmap
      // needs 12,500 bytes: the first piece takes 3 clusters, 12,288 bytes describing 98,304
      // clusters.
      const std::int64_t pieceClusters = std::max<std::int64_t>(
          1, std::min<std::int64_t>(kChunkBytes, std::min(runBytes, wantBytes)) / g->clusterBytes);
      // The last piece stops at the bytes still wanted: in that example (1,696 + 7) / 8 = 212, not
      // a full 4096.
      const std::int64_t pieceBytes =
          std::min<std::int64_t>(std::min(pieceClusters * g->clusterBytes, runBytes), wantBytes);
      chunk.assign(static_cast<std::size_t>(pieceBytes), 0);
      if (device.readAt(chunk.data(), chunk.size(), (run.lcn + done) * g->clusterBytes) != pieceBytes)
        return std::nullopt;
      for (std::uint8_t byte : chunk) {
        // The last byte may describe fewer than 8 clusters. With 3 left the mask is 0x07, so 0xF9
        // keeps one set bit and adds 2 clear ones.
        const std::int64_t bitsHere = std::min<std::int64_t>(8, g->totalClusters - cluster);
        const auto mask = static_cast<std::uint8_t>((1u << bitsHere) - 1);
        clearBits += bitsHere - std::popcount(static_cast<std::uint8_t>(byte & mask));
        cluster += bitsHere;
      }
      // Rounded up, since the last piece may end inside a cluster: 212 bytes still use up one.
      done += (pieceBytes + g->clusterBytes - 1) / g->clusterBytes;
    }
  }
  return VolumeSpace{g->totalClusters * g->clusterBytes, clearBits * g->clusterBytes,
                     static_cast<std::int32_t>(g->clusterBytes)};
}

}  // namespace nuvrel::platform
