/*
 * Connects the FAT modules to the general engine interface. A single engine object without state
 * of its own recognises a boot sector, measures and scans, and hands each request to the module
 * that does the work. Opening a drive yields a separate object that keeps the FatVolume, and its
 * run lookup and wipe both work on that same volume.
 */
#include "fat/fat_engine.h"

#include "base/le_view.h"
#include "fat/fat_scan.h"
#include "fat/fat_undelete.h"
#include "fat/fat_volume.h"
#include "fat/fat_wipe.h"

namespace nuvrel::fat {
namespace {

class OpenFatVolume final : public OpenVolume {
 public:
  // The volume is moved in and lives as long as this object, so a reference from reader() must not
  // be kept beyond it.
  explicit OpenFatVolume(FatVolume volume) : m_volume(std::move(volume)) {}

  void forgetReads() override { m_volume.ForgetReads(); }
  TBuffer& reader() override { return *m_volume.volumeReader; }
  Result<FileRuns> runs(const TFoundFile& file) override { return FatFileRuns(m_volume, file); }
  Result<> wipe(const TFoundFile& file) override { return FatWipeFile(m_volume, file); }

 private:
  FatVolume m_volume;
};

class FatEngineImpl final : public Engine {
 public:
  [[nodiscard]] bool reads(FileSystemKind kind) const override { return IsFat(kind); }
  [[nodiscard]] std::optional<FileSystemKind> recognise(const RunContext& /*context*/, const DriveInfo& /*drive*/,
                                                        std::span<const std::uint8_t, 512> sector0) const override {
    const FatBootSector boot = FatBootSector::decode(sector0);
    // The signature alone proves little, since other boot sectors end in 55h AAh too, so the
    // geometry must also give a data area and a FAT large enough for it.
    if (LeView(sector0).u16(disk::kSignature) != 0xAA55 || !boot.DataClusters()) return std::nullopt;
    // FAT32 leaves the 16-bit FAT size at zero; FAT12 and FAT16 share one kind here and are told
    // apart later by cluster count.
    return boot.SectorsPerFat16 == 0 ? FileSystemKind::Fat32 : FileSystemKind::Fat;
  }
  [[nodiscard]] std::int64_t claimedBytes(std::span<const std::uint8_t, 512> sector0) const override {
    return SaturatedBytes(FatVolumeSectors(sector0), LeView(sector0).u16(disk::kBytesPerSector).value_or(0));
  }
  [[nodiscard]] std::optional<VolumeSpace> measure(const RunContext& context, const DriveInfo& drive) const override {
    return FatVolumeSpace(context, drive);
  }
  [[nodiscard]] Result<FreeClusters> freeClusters(const RunContext& context, const DriveInfo& drive) const override {
    return FatFreeClusters(context, drive);
  }
  [[nodiscard]] Result<> scan(const RunContext& context, Catalogue& catalogue) const override {
    return FatScan(context, catalogue);
  }
  [[nodiscard]] Result<std::unique_ptr<OpenVolume>> open(const RunContext& context,
                                                         const DriveInfo& drive) const override {
    // A file's chain is read entry by entry: its FAT window is small.
    std::optional<FatVolume> volume = FatVolume::open(context, drive, context.options.SmallBufferSectors);
    if (!volume) return Fault::DriveUnreadable;
    return std::unique_ptr<OpenVolume>(std::make_unique<OpenFatVolume>(std::move(*volume)));
  }
};

}  // namespace

const Engine& FatEngine() {
  // Built on the first call and shared by every caller afterwards; C++ makes this initialisation
  // thread-safe.
  static const FatEngineImpl engine;
  return engine;
}

}  // namespace nuvrel::fat
