/*
 * Plugs exFAT support into the general Engine interface by forwarding each request to the exFAT
 * functions. The engine itself keeps no state: sector 0 is enough to recognise a volume and size
 * it, while measuring, counting free clusters and scanning work from the run context. Listing a
 * file's runs or wiping it goes through the OpenVolume that open returns.
 */
#include "exfat/exfat_engine.h"

#include "exfat/exfat_scan.h"
#include "exfat/exfat_undelete.h"
#include "exfat/exfat_volume.h"
#include "exfat/exfat_wipe.h"

namespace nuvrel::exfat {
namespace {

// Owns the volume that runs and wipe work on; the reference from reader points into it and must
// not outlive this object.
class OpenExFatVolume final : public OpenVolume {
 public:
  explicit OpenExFatVolume(ExFatVolume volume) : m_volume(std::move(volume)) {}

  void forgetReads() override { m_volume.ForgetReads(); }
  TBuffer& reader() override { return m_volume.reader(); }
  Result<FileRuns> runs(const TFoundFile& file) override { return ExFatFileRuns(m_volume, file); }
  Result<> wipe(const TFoundFile& file) override { return ExFatWipeFile(m_volume, file); }

 private:
  ExFatVolume m_volume;
};

class ExFatEngineImpl final : public Engine {
 public:
  [[nodiscard]] bool reads(FileSystemKind kind) const override { return kind == FileSystemKind::ExFat; }
  [[nodiscard]] std::optional<FileSystemKind> recognise(const RunContext& /*context*/, const DriveInfo& /*drive*/,
                                                        std::span<const std::uint8_t, 512> sector0) const override {
    if (!NamesExFat(sector0)) return std::nullopt;
    // The two negative answers differ: nullopt when sector 0 does not name exFAT, None when it
    // does but its boot fields do not decode.
    return ExFatBoot::decode(sector0) ? FileSystemKind::ExFat : FileSystemKind::None;
  }
  [[nodiscard]] std::int64_t claimedBytes(std::span<const std::uint8_t, 512> sector0) const override {
    return SaturatedBytes(ExFatVolumeSectors(sector0), TBuffer::kSectorBytes);
  }
  [[nodiscard]] std::optional<VolumeSpace> measure(const RunContext& context, const DriveInfo& drive) const override {
    return ExFatVolumeSpace(context, drive);
  }
  [[nodiscard]] Result<FreeClusters> freeClusters(const RunContext& context, const DriveInfo& drive) const override {
    return ExFatFreeClusters(context, drive);
  }
  [[nodiscard]] Result<> scan(const RunContext& context, Catalogue& catalogue) const override {
    return ExFatScan(context, catalogue);
  }
  [[nodiscard]] Result<std::unique_ptr<OpenVolume>> open(const RunContext& context,
                                                         const DriveInfo& drive) const override {
    std::optional<ExFatVolume> volume = ExFatVolume::open(context, drive);
    if (!volume) return Fault::DriveUnreadable;
    return std::unique_ptr<OpenVolume>(std::make_unique<OpenExFatVolume>(std::move(*volume)));
  }
};

}  // namespace

const Engine& ExFatEngine() {
  // Built on the first call and shared by every caller, which works because the class has no
  // fields and its methods are const.
  static const ExFatEngineImpl engine;
  return engine;
}

}  // namespace nuvrel::exfat
