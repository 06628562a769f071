/*
 * Turns the boot sector into volume geometry and reads the FAT itself. Decoding copies the raw
 * fields without judging them, DataClusters tests whether they fit together, and FatLayout turns
 * cluster numbers into byte offsets and fixes the entry width. ReadFatEntry relies on that width,
 * and both the chain step and the free-cluster search are built on it.
 */
#include "fat/fat_layout.h"

#include <array>

#include "base/le_view.h"

namespace nuvrel::fat {
namespace {

// Below 4087 clusters (not the 4085 of the published rule) a "FAT" drive is FAT12.
constexpr std::int64_t kFat16MinClusters = 4087;
constexpr std::uint8_t kFloppyMedia = 0xF0;
constexpr auto kDirEntryBytes = static_cast<std::int64_t>(disk::kDirEntryBytes);
constexpr std::int64_t kFloppyCylinders = 80;

// A power of two has a single bit set: 8 & 7 is 0, but 6 & 5 is 4. Zero is refused first.
bool isPowerOfTwo(std::int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

std::int64_t FatVolumeSectors(std::span<const std::uint8_t, 512> sector0) {
  const LeView v(sector0);
  const std::int64_t sectors16 = *v.u16(disk::kTotalSectors16);
  // The 16-bit total takes precedence; zero there means that the count is in the 32-bit field.
  const std::int64_t sectors = sectors16 != 0 ? sectors16 : std::int64_t{*v.u32(disk::kTotalSectors32)};
  // A floppy without any total is sized from its geometry: 18 sectors, 2 heads and 80 cylinders
  // make 2880 sectors.
  if (sectors == 0 && *v.u8(disk::kMediaDescriptor) == kFloppyMedia)
    return std::int64_t{*v.u16(disk::kSectorsPerTrack)} * *v.u16(disk::kHeads) * kFloppyCylinders;
  return sectors;
}

std::optional<std::int64_t> FatBootSector::DataClusters() const {
  // These checks come first because the sector and cluster sizes are divisors below.
  if (BytesPerSector < 512 || BytesPerSector > 4096 || !isPowerOfTwo(BytesPerSector) ||
      !isPowerOfTwo(SectorsPerCluster) || FatCount == 0)
    return std::nullopt;
  const std::int64_t fatSectors = SectorsPerFat16 != 0 ? SectorsPerFat16 : SectorsPerFat32;
  // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512 bytes.
  const std::int64_t rootSectors = (std::int64_t{RootEntries} * kDirEntryBytes + BytesPerSector - 1) / BytesPerSector;
  const std::int64_t dataStart = ReservedSectors + std::int64_t{FatCount} * fatSectors + rootSectors;
  if (fatSectors == 0 || dataStart >= TotalSectors) return std::nullopt;
  const std::int64_t clusters = (TotalSectors - dataStart) / SectorsPerCluster;
  // The FAT must hold an entry for every data cluster.
  const int bits = SectorsPerFat16 == 0 ? 32 : clusters < kFat16MinClusters ? 12 : 16;
  // Entries 0 and 1 belong to no cluster, hence the 2 added. At 12 bits, 4000 clusters need 6003
  // bytes, so a FAT of 12 sectors of 512 bytes is enough and one of 11 is not.
  if (((clusters + 2) * bits + 7) / 8 > fatSectors * BytesPerSector) return std::nullopt;
  return clusters;
}

FatBootSector FatBootSector::decode(std::span<const std::uint8_t, 512> sector0) {
  const LeView v(sector0);
  FatBootSector b;
  b.BytesPerSector = *v.u16(disk::kBytesPerSector);
  b.SectorsPerCluster = *v.u8(disk::kSectorsPerCluster);
  b.ReservedSectors = *v.u16(disk::kReservedSectors);
  b.FatCount = *v.u8(disk::kFatCount);
  b.RootEntries = *v.u16(disk::kRootEntries);
  b.SectorsPerFat16 = *v.u16(disk::kSectorsPerFat16);
  b.SectorsPerFat32 = *v.u32(disk::kSectorsPerFat32);
  b.RootCluster = *v.u32(disk::kRootCluster);
  b.TotalSectors = FatVolumeSectors(sector0);
  return b;
}

FatLayout::FatLayout(const FatBootSector& boot, FileSystemKind fileSystem, std::int64_t totalBytes) : m_boot(boot) {
  // A damaged boot sector may say 0 bytes per sector: it then has no clusters.
  const std::int64_t clusterBytes = ClusterBytes();
  const std::int64_t clusters = clusterBytes == 0 ? 0 : totalBytes / clusterBytes;
  m_driveClusters = static_cast<std::uint32_t>(clusters);
  if (fileSystem == FileSystemKind::Fat32)
    m_width = 32;
  else
    m_width = clusters < kFat16MinClusters ? 12 : 16;
}

std::int64_t FatLayout::ClusterBytes() const { return std::int64_t{m_boot.SectorsPerCluster} * m_boot.BytesPerSector; }

std::int64_t FatLayout::RootAreaOffset() const {
  return sectorBytes(m_boot.ReservedSectors + std::int64_t{m_boot.FatCount} * m_boot.SectorsPerFat16);
}

std::int64_t FatLayout::RootAreaBytes() const { return std::int64_t{m_boot.RootEntries} * kDirEntryBytes; }

std::int64_t FatLayout::ClusterOffset(std::uint32_t c) const {
  const std::int64_t spc = m_boot.SectorsPerCluster;
  // FAT32 data begins right after the FATs, with no root area between them.
  if (m_width == 32)
    return sectorBytes(m_boot.ReservedSectors + std::int64_t{m_boot.FatCount} * m_boot.SectorsPerFat32 +
                       (std::int64_t{c} - 2) * spc);
  if (c == 0) return RootAreaOffset();
  const std::int64_t rootSectors = m_boot.BytesPerSector == 0 ? 0 : RootAreaBytes() / m_boot.BytesPerSector;
  // Numbering starts at cluster 2. With 1 reserved sector, two FATs of 9 and 224 root entries,
  // cluster 2 is at sector 33, and cluster 5 at sector 36 when a cluster is one sector.
  return sectorBytes(m_boot.ReservedSectors + std::int64_t{m_boot.FatCount} * m_boot.SectorsPerFat16 + rootSectors +
                     (std::int64_t{c} - 2) * spc);
}

std::uint32_t FatLayout::EndOfChain() const { return m_width == 32 ? 0x0FFFFFF8u : m_width == 16 ? 0xFFF8u : 0xFF8u; }

std::uint32_t ReadFatEntry(std::uint32_t n, TBuffer& reader, const FatLayout& layout) {
  const int width = layout.FatWidth();
  // FAT12 entries take one and a half bytes, rounded down here: entry 2 starts at byte 3 and entry
  // 3 at byte 4, in the middle of its first byte.
  const std::int64_t offset =
      std::int64_t{layout.Boot().ReservedSectors} * layout.Boot().BytesPerSector + std::int64_t{n} * width / 8;
  const FatBootSector& boot = layout.Boot();
  const std::int64_t fatBytes =
      std::int64_t{boot.SectorsPerFat16 != 0 ? boot.SectorsPerFat16 : boot.SectorsPerFat32} * boot.BytesPerSector;
  // Four bytes are read for any width, but only those the entry occupies count when looking for
  // bad sectors.
  const std::int64_t entryBytes = width == 32 ? 4 : 2;
  std::array<std::uint8_t, 4> bytes{};
  // An entry on a bad sector of one FAT is read from the next copy.
  for (std::int64_t copy = 0;; ++copy) {
    const std::int64_t at = offset + copy * fatBytes;
    // A read that returns nothing is reported as an end of chain, so a walk stops there instead of
    // following a made-up number.
    if (reader.Read(bytes.size(), bytes.data(), at) == 0) return layout.EndOfChain();
    if (reader.UnreadableBytesIn(at, entryBytes) == 0) break;
    if (copy + 1 >= boot.FatCount) return layout.EndOfChain();
  }
  std::uint32_t v = *LeView(bytes).u32(0);
  // An odd entry shares its first byte with the entry before it: bytes 34h 12h read as 1234h, and
  // the shift leaves 123h. An even entry keeps the low 12 bits, 234h.
  if (width == 12 && (n & 1) != 0) v >>= 4;
  // FAT32 keeps all 32 bits: the top 4 reserved bits are not cleared.
  return width == 32 ? v : v & ((1u << width) - 1);
}

std::uint32_t NextCluster(std::uint32_t cluster, bool deleted, TBuffer& reader, const FatLayout& layout) {
  const std::uint32_t entry = ReadFatEntry(cluster, reader, layout);
  // Deletion zeroes a file's FAT entries, so for a deleted file 0 is turned into an end marker and
  // not returned as a cluster number.
  if (deleted && entry == 0) return layout.FatWidth() == 32 ? 0x0FFFFFF8u : 0xFFF8u;
  return entry;
}

std::uint32_t NextFreeCluster(std::uint32_t cluster, std::uint32_t count, TBuffer& reader, const FatLayout& layout) {
  // The 64-bit counter cannot wrap at the largest cluster number. The search begins at 1 or
  // higher, so 0 is free to mean "none", and an unreadable entry counts as in use.
  for (std::uint64_t c = std::uint64_t{cluster} + 1; c < count; ++c)
    if (ReadFatEntry(static_cast<std::uint32_t>(c), reader, layout) == 0) return static_cast<std::uint32_t>(c);
  return 0;
}

}  // namespace nuvrel::fat
