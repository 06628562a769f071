/*
 * Turns a raw exFAT boot sector into checked geometry, then into byte offsets on the volume.
 * decode is the gate: it accepts a sector only when its fields agree with each other, and the
 * offset arithmetic relies on those bounds. Cluster numbers are not tested there, so a caller has
 * to check OnVolume itself. ReadFatEntry uses the layout to fetch one link of a chain.
 */
#include "exfat/exfat_layout.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/le_view.h"

namespace nuvrel::exfat {
namespace {

constexpr std::string_view kName = "EXFAT   ";
constexpr int kSmallestSectorShift = 9;
constexpr int kLargestSectorShift = 12;
constexpr int kLargestClusterShift = 25;  // 32 MiB clusters
// The highest cluster number is the count plus 1, at most 0xFFFFFFF6, so no cluster equals
// kEndOfChain.
constexpr std::uint32_t kMostClusters = 0xFFFFFFF5;
constexpr std::uint32_t kFirstFatSector = 24;  // after the boot region and its backup

}  // namespace

bool NamesExFat(std::span<const std::uint8_t, 512> sector0) {
  return std::equal(kName.begin(), kName.end(), sector0.begin() + disk::kFileSystemName) &&
         LeView(sector0).u16(disk::kSignature) == 0xAA55;
}

std::int64_t ExFatVolumeSectors(std::span<const std::uint8_t, 512> sector0) {
  const std::optional<ExFatBoot> boot = ExFatBoot::decode(sector0);
  if (!boot) return 0;
  // With 4096-byte sectors this is 12 - 9 = 3, so 1000 sectors become 8000.
  const int toSmall = boot->sectorShift - kSmallestSectorShift;
  // A length whose 512-byte count a byte offset cannot hold bounds nothing.
  if (boot->volumeSectors > (std::uint64_t{1} << (62 - toSmall - kSmallestSectorShift))) return 0;
  return static_cast<std::int64_t>(boot->volumeSectors << toSmall);
}

std::optional<ExFatBoot> ExFatBoot::decode(std::span<const std::uint8_t> sector) {
  if (sector.size() < 512 || !NamesExFat(sector.first<512>())) return std::nullopt;
  const LeView v(sector);
  ExFatBoot b;
  b.volumeSectors = *v.u64(disk::kVolumeLength);
  b.fatOffset = *v.u32(disk::kFatOffset);
  b.fatLength = *v.u32(disk::kFatLength);
  b.heapOffset = *v.u32(disk::kClusterHeapOffset);
  b.clusterCount = *v.u32(disk::kClusterCount);
  b.rootCluster = *v.u32(disk::kRootCluster);
  b.sectorShift = *v.u8(disk::kBytesPerSectorShift);
  b.clusterShift = *v.u8(disk::kSectorsPerClusterShift);
  const std::uint8_t fats = *v.u8(disk::kFatCount);
  if (b.sectorShift < kSmallestSectorShift || b.sectorShift > kLargestSectorShift ||
      b.sectorShift + b.clusterShift > kLargestClusterShift || (fats != 1 && fats != 2))
    return std::nullopt;
  if (b.clusterCount == 0 || b.clusterCount > kMostClusters || b.fatOffset < kFirstFatSector) return std::nullopt;
  // The FAT holds an entry for every cluster and lies before the heap; the
  // heap's clusters lie within the volume; the root is one of them.
  const std::uint64_t fatEnd = std::uint64_t{b.fatOffset} + std::uint64_t{b.fatLength} * fats;
  const std::uint64_t fatBytes = std::uint64_t{b.fatLength} << b.sectorShift;
  // clusterShift is at most 25 - 9 = 16 here, so the shifted 32-bit count fits in 64 bits.
  const std::uint64_t heapEnd = b.heapOffset + (std::uint64_t{b.clusterCount} << b.clusterShift);
  // Entries take 4 bytes and two precede cluster 2's: 1000 clusters need 4008 bytes, eight
  // 512-byte sectors.
  if (fatBytes < (std::uint64_t{b.clusterCount} + 2) * 4 || fatEnd > b.heapOffset || heapEnd > b.volumeSectors)
    return std::nullopt;
  if (b.rootCluster < 2 || b.rootCluster > std::uint64_t{b.clusterCount} + 1) return std::nullopt;
  return b;
}

std::uint32_t BootRegionChecksum(std::span<const std::uint8_t> elevenSectors) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < elevenSectors.size(); ++i) {
    if (i == disk::kVolumeFlags || i == disk::kVolumeFlags + 1 || i == disk::kPercentInUse) continue;
    // Rotates the sum right by one bit, then adds the byte: a sum of 3 becomes 0x80000001 first.
    sum = ((sum & 1) != 0 ? 0x80000000u : 0) + (sum >> 1) + elevenSectors[i];
  }
  return sum;
}

std::int64_t ExFatLayout::ClusterOffset(std::uint32_t cluster) const {
  // With heapOffset 2048, clusterShift 3 and sectorShift 9, cluster 5 starts at sector 2048 + 3 *
  // 8 = 2072, byte 1060864.
  return ((std::int64_t{m_boot.heapOffset} + ((std::int64_t{cluster} - 2) << m_boot.clusterShift))
          << m_boot.sectorShift);
}

std::int64_t ExFatLayout::FatEntryOffset(std::uint32_t cluster) const {
  return (std::int64_t{m_boot.fatOffset} << m_boot.sectorShift) + std::int64_t{cluster} * 4;
}

std::uint32_t ReadFatEntry(std::uint32_t cluster, TBuffer& reader, const ExFatLayout& layout) {
  std::array<std::uint8_t, 4> bytes{};
  const std::int64_t at = layout.FatEntryOffset(cluster);
  // A failed read or bad sector gives a value OnVolume rejects, so a chain walk stops instead of
  // following false links.
  if (reader.Read(bytes.size(), bytes.data(), at) == 0 || reader.UnreadableBytesIn(at, 4) > 0) return kEndOfChain;
  return *LeView(bytes).u32(0);
}

}  // namespace nuvrel::exfat
