#include "ntfs/ntfs_undelete.h"

#include <algorithm>
#include <vector>

#include "ntfs/lznt1.h"
#include "ntfs/ntfs_found_record.h"

namespace nuvrel::ntfs {
namespace {

constexpr std::int64_t kUnitClusters = 16;  // the compression unit, whatever the attribute says

// n clusters at an LCN: a sparse run (LCN 0) is zeros, clusters outside the volume are lost.
void addClusters(const NtfsVolume& volume, std::int64_t lcn, std::int64_t n, FileRuns& runs) {
  const std::int64_t bytes = n * volume.ClusterBytes();
  if (lcn == 0) {
    runs.zeros(bytes);
  } else if (lcn < 0 || lcn >= volume.TotalClusters() || n > volume.TotalClusters() - lcn) {
    runs.lost(bytes);
  } else {
    runs.source(lcn * volume.ClusterBytes(), bytes);
  }
}

// The clusters the file still needs from a VCN on, at most the given ones:
// a damaged run list may claim far more than the file's size.
std::int64_t clustersNeeded(const NtfsVolume& volume, const FileRuns& runs, std::int64_t most) {
  const std::int64_t clusterBytes = volume.ClusterBytes();
  const std::int64_t left = runs.size() - runs.covered();
  return std::min(most, left / clusterBytes + (left % clusterBytes != 0 ? 1 : 0));
}

// The attribute's runs in VCN order. They end at a VCN without a run: the
// rest of the file is not on record.
void addRuns(const NtfsVolume& volume, const Attribute& data, FileRuns& runs) {
  const std::int64_t clusters = data.lastVcn() + 1;
  for (std::int64_t vcn = 0; vcn < clusters && !runs.whole();) {
    const auto run = FindRun(data, vcn);
    if (!run || run->clustersLeft <= 0) return;
    const std::int64_t n = clustersNeeded(volume, runs, std::min(run->clustersLeft, clusters - vcn));
    addClusters(volume, run->lcn, n, runs);
    vcn += n;
  }
}

// The runs of one compression unit: its clusters with a place on the disk,
// and how many clusters it maps in all.
struct Unit {
  std::vector<RunPlace> stored;
  std::int64_t real = 0;
  std::int64_t mapped = 0;
};

Unit unitAt(const Attribute& data, std::int64_t unitStart) {
  Unit unit;
  while (unit.mapped < kUnitClusters) {
    const auto run = FindRun(data, unitStart + unit.mapped);
    if (!run || run->clustersLeft <= 0) break;
    const std::int64_t n = std::min(run->clustersLeft, kUnitClusters - unit.mapped);
    if (run->lcn != 0) {
      unit.stored.push_back({run->lcn, n});
      unit.real += n;
    }
    unit.mapped += n;
  }
  return unit;
}

bool onVolume(const NtfsVolume& volume, const RunPlace& place) {
  return place.lcn > 0 && place.lcn < volume.TotalClusters() &&
         place.clustersLeft <= volume.TotalClusters() - place.lcn;
}

// A compressed attribute, unit by unit: a unit of 16 clusters stored in
// fewer is decoded; one stored whole, or cut short by the end of the run
// list, is its stored clusters as they are, then zeros.
void addUnits(const NtfsVolume& volume, const Attribute& data, FileRuns& runs) {
  const std::int64_t clusterBytes = volume.ClusterBytes();
  runs.setDecoder(&Lznt1Decompress, kUnitClusters * clusterBytes);
  for (std::int64_t vcn = 0; !runs.whole();) {
    const Unit unit = unitAt(data, vcn);
    if (unit.mapped == 0) return;
    const bool decoded = unit.real > 0 && unit.real < kUnitClusters && unit.mapped == kUnitClusters;
    const bool outside = std::any_of(unit.stored.begin(), unit.stored.end(),
                                     [&](const RunPlace& place) { return !onVolume(volume, place); });
    if (decoded && outside) {
      runs.lost(unit.mapped * clusterBytes);
    } else if (decoded) {
      std::vector<Extent> extents;
      for (const RunPlace& place : unit.stored)
        extents.push_back({place.lcn * clusterBytes, place.clustersLeft * clusterBytes});
      runs.encoded(extents);
    } else {
      for (const RunPlace& place : unit.stored) addClusters(volume, place.lcn, place.clustersLeft, runs);
      runs.zeros((unit.mapped - unit.real) * clusterBytes);
    }
    vcn += unit.mapped;
  }
}

}  // namespace

Result<FileRuns> NtfsFileRuns(NtfsVolume& volume, const TFoundFile& file) {
  // A record taken by another file since the scan holds that file's data.
  const auto record = ReadRecordAsFound(volume, file);
  if (!record) return Fault::RecordChanged;
  const auto data = file.Stream.empty() ? FindAttribute(record->bytes, kData, 0)
                                        : FindNamedAttribute(record->bytes, kData, file.Stream);
  if (!data) return Fault::RecordHoldsNoData;
  FileRuns runs(file.Size, volume.ClusterBytes(), 0);
  if (!data->nonResident()) {
    runs.held(data->value());
    return runs;
  }
  runs.setValidLength(data->initializedSize());
  if ((data->flags() & disk::attr::kCompressed) != 0) {
    addUnits(volume, *data, runs);
  } else {
    addRuns(volume, *data, runs);
  }
  return runs;
}

}  // namespace nuvrel::ntfs
