#include "exfat/exfat_undelete.h"

#include <cmath>

#include "exfat/exfat_set_place.h"

namespace nuvrel::exfat {
namespace {

std::uint64_t clustersFor(std::uint64_t bytes, std::int64_t clusterBytes) {
  const auto cb = static_cast<std::uint64_t>(clusterBytes);
  return bytes / cb + (bytes % cb != 0 ? 1 : 0);
}

// Halves go to the even neighbour, as on FAT: 12.5 → 12, 37.5 → 38.
std::int8_t share(std::uint64_t part, std::uint64_t whole) {
  return static_cast<std::int8_t>(std::nearbyint(static_cast<double>(part) / static_cast<double>(whole) * 100.0));
}

bool chainIsWhole(const ExFatVolume& volume, std::uint32_t first, std::uint64_t clusters) {
  std::uint32_t c = first;
  for (std::uint64_t k = 1; k < clusters; ++k) {
    c = ReadFatEntry(c, volume.reader(), volume.layout());
    if (!volume.layout().OnVolume(c)) return false;
  }
  return ReadFatEntry(c, volume.reader(), volume.layout()) == kEndOfChain;
}

// The cluster after the given one under a rule; 0 when there is none.
class ClusterWalk {
 public:
  ClusterWalk(const ExFatVolume& volume, ClusterRule rule) : m_volume(volume), m_rule(rule) {}

  std::uint32_t next(std::uint32_t cluster) {
    const ExFatLayout& layout = m_volume.layout();
    std::int64_t next = std::int64_t{cluster} + 1;
    if (m_rule == ClusterRule::Chain) {
      next = ReadFatEntry(cluster, m_volume.reader(), layout);
    } else if (m_rule == ClusterRule::FirstThenFree && !m_noneFreeAbove) {
      // Once no free cluster is left above, the very next ones follow.
      const std::uint32_t free = m_volume.NextFree(cluster);
      m_noneFreeAbove = free == 0;
      if (free != 0) next = free;
    }
    return layout.OnVolume(next) ? static_cast<std::uint32_t>(next) : 0;
  }

 private:
  const ExFatVolume& m_volume;
  ClusterRule m_rule;
  bool m_noneFreeAbove = false;
};

}  // namespace

ClusterRule ClusterRuleOf(const ExFatVolume& volume, const EntrySet& set) {
  if (set.noFatChain) return ClusterRule::OneRun;
  const std::uint64_t clusters = clustersFor(set.dataLength, volume.layout().ClusterBytes());
  if (clusters > 0 && volume.layout().OnVolume(set.firstCluster) && chainIsWhole(volume, set.firstCluster, clusters))
    return ClusterRule::Chain;
  return ClusterRule::FirstThenFree;
}

std::int8_t RateFile(const ExFatVolume& volume, const EntrySet& set) {
  if (!volume.BitmapKnown()) return kStatusError;
  const ExFatLayout& layout = volume.layout();
  // A size the data area cannot hold is no file's size any more.
  if (set.dataLength == 0 || set.dataLength > static_cast<std::uint64_t>(layout.HeapBytes())) return kStatusOverwritten;
  const auto inPlace = [&](std::int64_t c) {
    return layout.OnVolume(c) && volume.InSource(static_cast<std::uint32_t>(c)) && volume.IsFree(c);
  };
  const ClusterRule rule = ClusterRuleOf(volume, set);
  if (rule == ClusterRule::FirstThenFree) {
    // The FAT engine's count: the clusters assumed contiguous from the first,
    // one more than the size fills.
    const std::uint64_t assumed = set.dataLength / static_cast<std::uint64_t>(layout.ClusterBytes()) + 1;
    std::uint64_t run = 0;
    while (run < assumed && inPlace(std::int64_t{set.firstCluster} + static_cast<std::int64_t>(run))) ++run;
    return share(run, assumed);
  }
  const std::uint64_t clusters = clustersFor(set.dataLength, layout.ClusterBytes());
  ClusterWalk walk(volume, rule);
  std::uint64_t run = 0;
  for (std::uint32_t c = set.firstCluster; run < clusters && c != 0 && inPlace(c); c = walk.next(c)) ++run;
  return share(run, clusters);
}

Result<FileRuns> ExFatFileRuns(ExFatVolume& volume, const TFoundFile& file) {
  const SetOnVolume found = ReadSetOnVolume(volume, file);
  if (found.fault != Fault::None) return found.fault;
  if (!found.stillAsFound(file)) return Fault::EntriesChanged;
  const EntrySet& set = *found.set;
  const ExFatLayout& layout = volume.layout();
  const std::int64_t clusterBytes = layout.ClusterBytes();
  FileRuns runs(static_cast<std::int64_t>(set.dataLength), clusterBytes, layout.ClusterOffset(2));
  // Past the valid data length the file system reads zeros, whatever the clusters hold.
  runs.setValidLength(static_cast<std::int64_t>(set.validDataLength));
  ClusterWalk walk(volume, ClusterRuleOf(volume, set));
  for (std::uint32_t cluster = set.firstCluster; runs.covered() < runs.validLength(); cluster = walk.next(cluster)) {
    // The volume has no more clusters to take the rest from.
    if (cluster == 0) return runs;
    if (layout.OnVolume(cluster)) {
      runs.source(layout.ClusterOffset(cluster), clusterBytes);
    } else {
      runs.lost(clusterBytes);
    }
  }
  // Past the valid data length no cluster is needed.
  runs.zeros(runs.size() - runs.covered());
  return runs;
}

}  // namespace nuvrel::exfat
