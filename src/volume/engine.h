#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "base/result.h"
#include "volume/buffer.h"
#include "volume/catalogue.h"
#include "volume/file_runs.h"
#include "volume/run_facts.h"
#include "volume/volume_space.h"

namespace nuvrel {

// sectors × bytes per sector, the most a byte offset can say when more;
// 0 when either is not positive.
inline std::int64_t SaturatedBytes(std::int64_t sectors, std::int64_t bytesPerSector) {
  if (sectors <= 0 || bytesPerSector <= 0) return 0;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  return sectors > kMost / bytesPerSector ? kMost : sectors * bytesPerSector;
}

// One drive's volume opened by its engine for a run of undeletes or wipes.
class OpenVolume {
 public:
  OpenVolume() = default;
  OpenVolume(const OpenVolume&) = delete;
  OpenVolume& operator=(const OpenVolume&) = delete;
  OpenVolume(OpenVolume&&) = delete;
  OpenVolume& operator=(OpenVolume&&) = delete;
  virtual ~OpenVolume() = default;

  // Drops what the readers' windows hold, so that the next file's checks
  // read the volume as it is then, not as an earlier file's work left it.
  virtual void forgetReads() = 0;
  // The reader that a found file's runs are read through.
  virtual TBuffer& reader() = 0;
  // A found file's content as runs of the volume, after checking that its
  // remains are still the ones the scan found (CopyFoundFile copies them).
  virtual Result<FileRuns> runs(const TFoundFile& file) = 0;
  // Overwrites a found file's remains, after the same check.
  virtual Result<> wipe(const TFoundFile& file) = 0;
};

// What one file system's engine does. The dispatch chooses the engine by
// the drive's file system; a new file system is a new engine and one line
// where the dispatch lists them.
class Engine {
 public:
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  Engine(Engine&&) = delete;
  Engine& operator=(Engine&&) = delete;
  virtual ~Engine() = default;

  [[nodiscard]] virtual bool reads(FileSystemKind kind) const = 0;
  // The file system a source's boot sector describes when it is this
  // engine's: None when it is but its geometry is unusable; nothing when the
  // sector is not this engine's at all.
  [[nodiscard]] virtual std::optional<FileSystemKind> recognise(const RunContext& context, const DriveInfo& drive,
                                                                std::span<const std::uint8_t, 512> sector0) const = 0;
  // The bytes the volume that a boot sector describes claims; 0 when it gives none.
  [[nodiscard]] virtual std::int64_t claimedBytes(std::span<const std::uint8_t, 512> sector0) const = 0;
  // Size, free space and cluster size from the volume's own structures.
  [[nodiscard]] virtual std::optional<VolumeSpace> measure(const RunContext& context, const DriveInfo& drive) const = 0;
  // The clusters the volume's allocation map marks free now.
  [[nodiscard]] virtual Result<FreeClusters> freeClusters(const RunContext& context, const DriveInfo& drive) const = 0;
  // Finds the deleted files of the catalogue's current drive and appends them.
  [[nodiscard]] virtual Result<> scan(const RunContext& context, Catalogue& catalogue) const = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<OpenVolume>> open(const RunContext& context,
                                                                 const DriveInfo& drive) const = 0;
};

}  // namespace nuvrel
