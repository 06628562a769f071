#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "exfat/exfat_layout.h"
#include "volume/volume_space.h"

namespace nuvrel::exfat {

// The reader, the geometry and the allocation bitmap that one engine
// operation opens on an exFAT drive, released when it ends.
class ExFatVolume {
 public:
  // Nothing when the drive does not open (the reader has reported why) or
  // neither boot region describes a usable volume.
  static std::optional<ExFatVolume> open(const RunContext& context, const DriveInfo& drive);

  [[nodiscard]] TBuffer& reader() const { return *m_reader; }
  [[nodiscard]] const ExFatLayout& layout() const { return m_layout; }
  // Whether the allocation bitmap was read: without it no cluster can be called free.
  [[nodiscard]] bool BitmapKnown() const { return !m_bitmap.empty(); }
  // Whether the bitmap marks a cluster of the volume free; false without a bitmap.
  [[nodiscard]] bool IsFree(std::int64_t cluster) const;
  // The first free cluster above the given one; 0 when none.
  [[nodiscard]] std::uint32_t NextFree(std::uint32_t cluster) const;
  [[nodiscard]] std::int64_t FreeClusters() const;
  // Whether the source holds the whole of a cluster (a truncated image does not).
  [[nodiscard]] bool InSource(std::uint32_t cluster) const;
  // Drops what the reader's window holds: the next work reads the volume as it is then.
  void ForgetReads() { m_reader->ForgetWindow(); }

 private:
  ExFatVolume(std::unique_ptr<TBuffer> reader, const ExFatLayout& layout)
      : m_reader(std::move(reader)), m_layout(layout) {}
  void loadBitmap();
  [[nodiscard]] std::optional<std::array<std::uint8_t, 32>> bitmapEntry() const;
  [[nodiscard]] std::vector<std::uint32_t> bitmapClusters(std::uint32_t first, std::uint64_t count) const;

  std::unique_ptr<TBuffer> m_reader;
  ExFatLayout m_layout;
  std::vector<std::uint8_t> m_bitmap;
};

// The clusters of a FAT chain from first, at most most of them; it ends at
// an end of chain, at an entry that names no cluster of the volume (a free
// 0 included), or where it would loop.
std::vector<std::uint32_t> ChainClusters(std::uint32_t first, std::uint64_t most, TBuffer& reader,
                                         const ExFatLayout& layout);

// The size the volume's fields give it (its clusters), the bytes of the
// clusters its bitmap marks free, and its cluster size; nothing when it
// gives no usable geometry, free unknown without a bitmap.
std::optional<VolumeSpace> ExFatVolumeSpace(const RunContext& context, const DriveInfo& drive);
// The clusters the allocation bitmap marks free.
Result<FreeClusters> ExFatFreeClusters(const RunContext& context, const DriveInfo& drive);

}  // namespace nuvrel::exfat
