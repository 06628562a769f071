#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "volume/buffer.h"

namespace nuvrel::exfat {

namespace disk {                                             // offsets within the boot sector
inline constexpr std::size_t kFileSystemName = 3;            // 8 bytes, "EXFAT   "
inline constexpr std::size_t kVolumeLength = 72;             // u64, sectors
inline constexpr std::size_t kFatOffset = 80;                // u32, sectors
inline constexpr std::size_t kFatLength = 84;                // u32, sectors
inline constexpr std::size_t kClusterHeapOffset = 88;        // u32, sectors
inline constexpr std::size_t kClusterCount = 92;             // u32
inline constexpr std::size_t kRootCluster = 96;              // u32
inline constexpr std::size_t kVolumeFlags = 106;             // u16, left out of the checksum
inline constexpr std::size_t kBytesPerSectorShift = 108;     // u8
inline constexpr std::size_t kSectorsPerClusterShift = 109;  // u8
inline constexpr std::size_t kFatCount = 110;                // u8
inline constexpr std::size_t kPercentInUse = 112;            // u8, left out of the checksum
inline constexpr std::size_t kSignature = 510;               // u16, 0xAA55
// The boot region: the boot sector and ten more sectors, then a sector that
// repeats their checksum; the backup region follows it.
inline constexpr std::int64_t kChecksummedSectors = 11;
inline constexpr std::int64_t kRegionSectors = 12;
}  // namespace disk

inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;

// The boot-sector fields the engine uses, checked against each other.
struct ExFatBoot {
  std::uint64_t volumeSectors = 0;
  std::uint32_t fatOffset = 0;   // sectors
  std::uint32_t fatLength = 0;   // sectors
  std::uint32_t heapOffset = 0;  // sectors
  std::uint32_t clusterCount = 0;
  std::uint32_t rootCluster = 0;
  int sectorShift = 0;
  int clusterShift = 0;  // sectors per cluster, as a power of two

  // Nothing when the sector is not an exFAT boot sector or its geometry is
  // unusable (a FAT too small for its clusters, a heap past the volume end, ...).
  static std::optional<ExFatBoot> decode(std::span<const std::uint8_t> sector);
};

// Whether the bytes carry exFAT's name and boot signature.
bool NamesExFat(std::span<const std::uint8_t, 512> sector0);

// The volume's length in 512-byte sectors: a reader's bound; 0 when the sector gives none.
std::int64_t ExFatVolumeSectors(std::span<const std::uint8_t, 512> sector0);

// The checksum of a boot region's first eleven sectors, without the volume
// flags and the percent in use, which change while the volume is in use.
std::uint32_t BootRegionChecksum(std::span<const std::uint8_t> elevenSectors);

// Where things lie on one exFAT volume.
class ExFatLayout {
 public:
  explicit ExFatLayout(const ExFatBoot& boot) : m_boot(boot) {}

  [[nodiscard]] const ExFatBoot& Boot() const { return m_boot; }
  [[nodiscard]] std::int64_t SectorBytes() const { return std::int64_t{1} << m_boot.sectorShift; }
  [[nodiscard]] std::int64_t ClusterBytes() const { return SectorBytes() << m_boot.clusterShift; }
  [[nodiscard]] std::uint32_t ClusterCount() const { return m_boot.clusterCount; }
  // Clusters are numbered from 2.
  [[nodiscard]] bool OnVolume(std::int64_t cluster) const {
    return cluster >= 2 && cluster <= std::int64_t{m_boot.clusterCount} + 1;
  }
  [[nodiscard]] std::int64_t ClusterOffset(std::uint32_t cluster) const;
  [[nodiscard]] std::int64_t FatEntryOffset(std::uint32_t cluster) const;
  // The data area's bytes.
  [[nodiscard]] std::int64_t HeapBytes() const { return ClusterBytes() * m_boot.clusterCount; }

 private:
  ExFatBoot m_boot;
};

// The FAT entry of a cluster; the end of a chain when the reader does not deliver it.
std::uint32_t ReadFatEntry(std::uint32_t cluster, TBuffer& reader, const ExFatLayout& layout);

}  // namespace nuvrel::exfat
