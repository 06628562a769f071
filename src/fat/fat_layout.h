#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "volume/buffer.h"

namespace nuvrel::fat {

namespace disk {                                       // offsets within sector 0
inline constexpr std::size_t kBytesPerSector = 11;     // u16
inline constexpr std::size_t kSectorsPerCluster = 13;  // u8
inline constexpr std::size_t kReservedSectors = 14;    // u16
inline constexpr std::size_t kFatCount = 16;           // u8
inline constexpr std::size_t kRootEntries = 17;        // u16
inline constexpr std::size_t kTotalSectors16 = 19;     // u16, 0 when the count needs 32 bits
inline constexpr std::size_t kMediaDescriptor = 21;    // u8
inline constexpr std::size_t kSectorsPerFat16 = 22;    // u16
inline constexpr std::size_t kSectorsPerTrack = 24;    // u16
inline constexpr std::size_t kHeads = 26;              // u16
inline constexpr std::size_t kTotalSectors32 = 32;     // u32
inline constexpr std::size_t kSectorsPerFat32 = 36;    // u32
inline constexpr std::size_t kRootCluster = 44;        // u32
inline constexpr std::size_t kSignature = 510;         // u16, 0xAA55
inline constexpr std::size_t kDirEntryBytes = 32;
}  // namespace disk

// The boot-sector fields the engine uses; no other field is consulted.
struct FatBootSector {
  std::uint16_t BytesPerSector = 0;
  std::uint8_t SectorsPerCluster = 0;
  std::uint16_t ReservedSectors = 0;
  std::uint8_t FatCount = 0;
  std::uint16_t RootEntries = 0;
  std::uint16_t SectorsPerFat16 = 0;
  std::uint32_t SectorsPerFat32 = 0;
  std::uint32_t RootCluster = 0;
  std::int64_t TotalSectors = 0;

  static FatBootSector decode(std::span<const std::uint8_t, 512> sector0);
  // Data clusters the volume holds by its own fields; nothing when the
  // fields give no usable geometry (a damaged or foreign boot sector).
  [[nodiscard]] std::optional<std::int64_t> DataClusters() const;
};

// The volume's sector count: the 16-bit field, else the 32-bit one; a floppy
// that has neither gets its count from its geometry. A reader's bound.
std::int64_t FatVolumeSectors(std::span<const std::uint8_t, 512> sector0);

// Where things lie on one FAT volume, and how wide its FAT entries are.
class FatLayout {
 public:
  // fileSystem is the drive's FAT or FAT32; FAT is FAT12 below 4087
  // clusters of the drive's TotalBytes, else FAT16.
  FatLayout(const FatBootSector& boot, FileSystemKind fileSystem, std::int64_t totalBytes);

  [[nodiscard]] const FatBootSector& Boot() const { return m_boot; }
  [[nodiscard]] int FatWidth() const { return m_width; }
  [[nodiscard]] std::int64_t ClusterBytes() const;
  // The drive's cluster count as the undelete bounds it: TotalBytes over the
  // cluster size, low 32 bits.
  [[nodiscard]] std::uint32_t DriveClusterCount() const { return m_driveClusters; }
  // Byte offset of data cluster c; for FAT12/FAT16, c = 0 is the root area.
  [[nodiscard]] std::int64_t ClusterOffset(std::uint32_t c) const;
  [[nodiscard]] std::int64_t RootAreaOffset() const;
  [[nodiscard]] std::int64_t RootAreaBytes() const;
  [[nodiscard]] std::uint32_t EndOfChain() const;  // the first end-of-chain value
  [[nodiscard]] bool IsEndOfChain(std::uint32_t value) const { return value >= EndOfChain(); }

 private:
  [[nodiscard]] std::int64_t sectorBytes(std::int64_t sectors) const { return sectors * m_boot.BytesPerSector; }

  FatBootSector m_boot;
  int m_width;
  std::uint32_t m_driveClusters;
};

// The FAT entry of cluster n from the first FAT, or from the next copy where
// the first lies on a bad sector. An entry the reader does not deliver from
// any copy reads as an end of chain, so that no walk follows garbage.
std::uint32_t ReadFatEntry(std::uint32_t n, TBuffer& reader, const FatLayout& layout);

// The FAT entry of a cluster; in a deleted directory a free entry ends the chain.
std::uint32_t NextCluster(std::uint32_t cluster, bool deleted, TBuffer& reader, const FatLayout& layout);

// The first cluster after the given one whose entry is 0, below count; 0 when none.
std::uint32_t NextFreeCluster(std::uint32_t cluster, std::uint32_t count, TBuffer& reader, const FatLayout& layout);

}  // namespace nuvrel::fat
