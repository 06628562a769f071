/*
 * Connects the NTFS code to the common Engine interface. The engine object holds no state, so one
 * shared instance can answer for any drive, working from the sector, context, drive or catalogue
 * passed to the call. Only open hands back something that lasts: an OpenNtfsVolume, which keeps
 * one NtfsVolume for the calls made on it afterwards.
 */
#include "ntfs/ntfs_engine.h"

#include <algorithm>
#include <string_view>

#include "base/le_view.h"
#include "ntfs/ntfs_scan.h"
#include "ntfs/ntfs_undelete.h"
#include "ntfs/ntfs_volume.h"
#include "ntfs/ntfs_wipe.h"

namespace nuvrel::ntfs {
namespace {

class OpenNtfsVolume final : public OpenVolume {
 public:
  explicit OpenNtfsVolume(std::unique_ptr<NtfsVolume> volume) : m_volume(std::move(volume)) {}

  void forgetReads() override { m_volume->ForgetReads(); }
  TBuffer& reader() override { return m_volume->reader(); }
  Result<FileRuns> runs(const TFoundFile& file) override { return NtfsFileRuns(*m_volume, file); }
  Result<> wipe(const TFoundFile& file) override { return NtfsWipeFile(*m_volume, file); }

 private:
  std::unique_ptr<NtfsVolume> m_volume;
};

class NtfsEngineImpl final : public Engine {
 public:
  [[nodiscard]] bool reads(FileSystemKind kind) const override { return kind == FileSystemKind::Ntfs; }
  [[nodiscard]] std::optional<FileSystemKind> recognise(const RunContext& context, const DriveInfo& drive,
                                                        std::span<const std::uint8_t, 512> sector0) const override {
    constexpr std::string_view kNtfsOem = "NTFS    ";
    // Two refusals are kept apart: nothing when the eight OEM bytes, four trailing spaces
    // included, do not match, and None when they match but the volume cannot be opened or its
    // geometry is unusable.
    if (!std::equal(kNtfsOem.begin(), kNtfsOem.end(), sector0.begin() + disk::boot::kOemId)) return std::nullopt;
    DriveInfo ntfs = drive;
    ntfs.FileSystem = FileSystemKind::Ntfs;
    // A damaged or cut MFT still makes an NTFS volume: its scan says what it lacks.
    const auto volume = NtfsVolume::open(context, ntfs);
    return volume && volume->GeometryUsable() ? FileSystemKind::Ntfs : FileSystemKind::None;
  }
  [[nodiscard]] std::int64_t claimedBytes(std::span<const std::uint8_t, 512> sector0) const override {
    return SaturatedBytes(NtfsVolumeSectors(sector0), LeView(sector0).u16(disk::boot::kBytesPerSector).value_or(0));
  }
  [[nodiscard]] std::optional<VolumeSpace> measure(const RunContext& context, const DriveInfo& drive) const override {
    return NtfsVolumeSpace(context, drive);
  }
  [[nodiscard]] Result<FreeClusters> freeClusters(const RunContext& context, const DriveInfo& drive) const override {
    return NtfsFreeClusters(context, drive);
  }
  [[nodiscard]] Result<> scan(const RunContext& context, Catalogue& catalogue) const override {
    return NtfsScan(context, catalogue);
  }
  [[nodiscard]] Result<std::unique_ptr<OpenVolume>> open(const RunContext& context,
                                                         const DriveInfo& drive) const override {
    std::unique_ptr<NtfsVolume> volume = NtfsVolume::open(context, drive);
    if (!volume) return Fault::DriveUnreadable;
    // Record zero is loaded before the volume is handed out, so runs and wipe never start on one
    // that lacks it.
    if (!volume->LoadMftRecordZero()) return Fault::MftUnloadable;
    return std::unique_ptr<OpenVolume>(std::make_unique<OpenNtfsVolume>(std::move(volume)));
  }
};

}  // namespace

const Engine& NtfsEngine() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const NtfsEngineImpl engine;
  return engine;
}

}  // namespace nuvrel::ntfs
