#include "fat/fat_volume.h"

#include <array>

namespace nuvrel::fat {

std::optional<FatVolume> FatVolume::open(Program& program, const DriveInfo& drive, std::uint16_t fatWindowSectors) {
  auto volume = std::make_unique<TBuffer>(program, drive.Letter, program.DataBufferSectors);
  if (volume->OpenError != 0) return std::nullopt;
  // Sector 0 was read when the reader opened; a read that fails now leaves
  // zeros, which give no usable geometry but no wrong one either.
  std::array<std::uint8_t, 512> sector0{};
  volume->Read(sector0.size(), sector0.data(), 0);
  FatLayout layout(FatBootSector::decode(sector0), drive.FileSystem, drive.TotalBytes);
  auto fat = std::make_unique<TBuffer>(program, drive.Letter, fatWindowSectors);
  return FatVolume{std::move(volume), std::move(fat), layout};
}

}  // namespace nuvrel::fat
