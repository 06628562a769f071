#include "fat/fat_volume.h"

#include <array>

namespace nuvrel::fat {

std::optional<FatVolume> FatVolume::open(const RunContext& context, const DriveInfo& drive,
                                         std::uint16_t fatWindowSectors) {
  auto volume = std::make_unique<TBuffer>(context.facts, drive, context.options.DataBufferSectors, FatVolumeSectors);
  if (!volume->Opened) return std::nullopt;
  // Sector 0 was read when the reader opened; a read that fails now leaves
  // zeros, which give no usable geometry but no wrong one either.
  std::array<std::uint8_t, 512> sector0{};
  volume->Read(sector0.size(), sector0.data(), 0);
  FatLayout layout(FatBootSector::decode(sector0), drive.FileSystem, drive.TotalBytes);
  auto fat = std::make_unique<TBuffer>(context.facts, drive, fatWindowSectors, FatVolumeSectors);
  volume->SlowArea = fat->SlowArea = context.options.SlowArea;
  return FatVolume{std::move(volume), std::move(fat), layout};
}

void FatVolume::ForgetReads() {
  volumeReader->ForgetWindow();
  fatReader->ForgetWindow();
}

std::optional<VolumeSpace> FatVolumeSpace(const RunContext& context, const DriveInfo& drive) {
  TBuffer reader(context.facts, drive, context.options.DataBufferSectors, FatVolumeSectors);
  std::array<std::uint8_t, 512> sector0{};
  if (!reader.Opened || reader.Read(sector0.size(), sector0.data(), 0) == 0) return std::nullopt;
  const FatBootSector boot = FatBootSector::decode(sector0);
  const std::optional<std::int64_t> clusters = boot.DataClusters();
  if (!clusters) return std::nullopt;
  const FatLayout layout(boot, drive.FileSystem,
                         *clusters * std::int64_t{boot.SectorsPerCluster} * boot.BytesPerSector);
  VolumeSpace space{layout.ClusterBytes() * *clusters, std::nullopt, static_cast<std::int32_t>(layout.ClusterBytes())};
  // Every entry read must lie in the source: a boot sector may claim a FAT of
  // billions of entries, and a FAT cut off counts no free space.
  const std::int64_t fatEnd =
      std::int64_t{boot.ReservedSectors} * boot.BytesPerSector + ((*clusters + 2) * layout.FatWidth() + 7) / 8;
  if (fatEnd > reader.SourceBytes()) return space;
  std::int64_t free = 0;
  for (std::int64_t c = 2; c < *clusters + 2; ++c)
    if (ReadFatEntry(static_cast<std::uint32_t>(c), reader, layout) == 0) ++free;
  space.freeBytes = layout.ClusterBytes() * free;
  return space;
}

Result<FreeClusters> FatFreeClusters(const RunContext& context, const DriveInfo& drive) {
  std::optional<FatVolume> volume = FatVolume::open(context, drive, context.options.DataBufferSectors);
  if (!volume) return Fault::DriveUnreadable;
  const FatLayout& layout = volume->layout;
  FreeClusters clusters{layout.ClusterBytes(), 2, layout.ClusterOffset(2), {}};
  const std::int64_t end = std::int64_t{layout.DriveClusterCount()} + 2;
  RunCollector free;
  for (std::int64_t c = 2; c < end; ++c)
    free.take(c, ReadFatEntry(static_cast<std::uint32_t>(c), *volume->fatReader, layout) == 0);
  clusters.free = std::move(free).finish(end);
  return clusters;
}

}  // namespace nuvrel::fat
