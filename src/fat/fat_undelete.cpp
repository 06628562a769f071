#include "fat/fat_undelete.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "fat/fat_entry_run.h"
#include "fat/fat_volume.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "platform/target_file.h"
#include "volume/copy_report.h"

namespace nuvrel::fat {
namespace {

constexpr std::int64_t kProgressEveryClusters = 500;

std::string text(const Program& program, int number) { return i18n::LangText(program.LanguageBase, number); }

}  // namespace

std::int8_t CheckRecoveryQuality(Program& program, const FatLayout& layout, TBuffer& fatReader,
                                 std::uint32_t firstCluster, std::int64_t size) {
  if (layout.Boot().BytesPerSector == 0) {
    program.services.out_text("Division by Zero - CheckRecoveryQuality - 1", MsgKind::Error, false);
    return kStatusError;
  }
  const std::int64_t clusterBytes = layout.ClusterBytes();
  if (clusterBytes <= 0) {
    program.services.out_text("Division by Zero - CheckRecoveryQuality - 2", MsgKind::Error, false);
    return kStatusError;
  }
  // A size that fills its last cluster exactly still counts one cluster more.
  const std::int64_t assumed = size / clusterBytes + 1;
  std::int64_t i = firstCluster;
  bool free = false;
  do {
    // A cluster the volume does not have (a damaged entry) or the source
    // does not hold (a truncated image) is lost, whatever the FAT says.
    free = ClusterOnVolume(layout, static_cast<std::uint32_t>(i)) &&
           ClusterInSource(layout, fatReader, static_cast<std::uint32_t>(i)) &&
           ReadFatEntry(static_cast<std::uint32_t>(i), fatReader, layout) == 0;
    ++i;
  } while (free && i <= std::int64_t{firstCluster} + assumed);
  const std::int64_t freeRun = i - firstCluster - 1;
  // Halves go to the even neighbour: 12.5 → 12, 37.5 → 38.
  return static_cast<std::int8_t>(std::nearbyint(static_cast<double>(freeRun) / static_cast<double>(assumed) * 100.0));
}

bool ClusterOnVolume(const FatLayout& layout, std::int64_t cluster) {
  return cluster >= 2 && cluster <= std::int64_t{layout.DriveClusterCount()} + 1;
}

bool ClusterInSource(const FatLayout& layout, const TBuffer& reader, std::uint32_t cluster) {
  const std::int64_t offset = layout.ClusterOffset(cluster);
  return offset >= 0 && offset <= reader.SourceBytes() - layout.ClusterBytes();
}

bool FatUndeleteFile(Program& program, FatVolume& volume, const TFoundFile& file,
                     const platform::TargetMaker& makeTarget) {
  const auto fail = [&](const std::string& reason) {
    program.services.out_text(text(program, i18n::kTextError) + reason, MsgKind::Plain, false);
    return false;
  };
  const auto failWith = [&](i18n::OwnTextNo reason) {
    return fail(i18n::OwnText(program.LanguageBase, reason, {file.Name}));
  };
  const FatLayout& layout = volume.layout;
  const std::int64_t clusterBytes = layout.ClusterBytes();
  if (clusterBytes <= 0) return failWith(i18n::kOwnNoClusterSize);
  // Entries taken by another file since the scan lead to that file's clusters.
  const EntryRun run = ReadEntryRun(volume, file);
  if (run.fault != RunFault::None) return failWith(RunFaultText(run.fault));
  if (!run.stillAsFound(file)) return failWith(i18n::kOwnEntriesChangedNotCopied);

  platform::TargetFile out = makeTarget();
  if (!out.isOpen()) return fail(out.errorText() + ": " + out.path());
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(clusterBytes));
  const std::uint32_t clusterCount = layout.DriveClusterCount();
  auto cluster = static_cast<std::uint32_t>(file.FirstCluster);
  std::int64_t written = 0;
  std::int64_t missing = 0;
  for (std::int64_t k = 0;; ++k) {
    program.services.pump_messages();
    const std::int64_t piece = std::min(clusterBytes, file.Size - written);
    // A cluster the source does not hold or deliver is written as zeros,
    // never as the bytes of the cluster before it, and the copy is incomplete.
    if (!ClusterOnVolume(layout, cluster) || !ClusterInSource(layout, *volume.volumeReader, cluster) ||
        volume.volumeReader->Read(static_cast<std::uint32_t>(clusterBytes), buffer.data(),
                                  layout.ClusterOffset(cluster)) == 0) {
      std::memset(buffer.data(), 0, buffer.size());
      missing += piece;
    }
    if (!out.write(buffer.data(), static_cast<std::size_t>(piece))) {
      out.discard();
      return fail(out.errorText() + ": " + out.path());
    }
    program.RunDone += piece;
    if (k % kProgressEveryClusters == 0) {
      program.services.set_progress_position(
          program.RunTotal > 0
              ? std::llround(static_cast<double>(program.RunDone) / static_cast<double>(program.RunTotal) * 100.0)
              : 0);
    }
    written += piece;
    std::uint32_t next = NextFreeCluster(cluster, clusterCount, *volume.fatReader, layout);
    if (next < 2 && std::uint64_t{cluster} + 1 < clusterCount) next = cluster + 1;
    if (written >= file.Size || next < 2 || program.StopRequested) break;
    cluster = next;
  }
  KeepModifiedTime(file, out);
  if (!out.close()) {
    out.discard();
    return fail(out.errorText() + ": " + out.path());
  }
  // The volume has no more clusters to take the rest from.
  if (!program.StopRequested && written < file.Size) missing += file.Size - written;
  if (missing > 0) return ReportIncompleteCopy(program, out, missing);
  return ReportCopied(program, out, written < file.Size);
}

}  // namespace nuvrel::fat
