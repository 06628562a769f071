/*
 * Reads a found file's directory entries again from the volume and compares them with what the
 * scan recorded. ReadSetOnVolume collects the entries one by one, using NextDirectoryCluster where
 * the set crosses a cluster boundary; stillAsFound then judges the decoded result.
 */
#include "exfat/exfat_set_place.h"

namespace nuvrel::exfat {

bool SetOnVolume::stillAsFound(const TFoundFile& file) const {
  return fault == Fault::None && set && set->fileType == file.EntryMark && set->checksum == file.Sequence &&
         set->firstCluster == file.FirstCluster && static_cast<std::int64_t>(set->dataLength) == file.Size;
}

std::uint32_t NextDirectoryCluster(std::uint32_t cluster, bool contiguous, TBuffer& reader, const ExFatLayout& layout) {
  // kEndOfChain widens to 4294967295, above every cluster number, so OnVolume turns it into 0.
  const std::int64_t next = contiguous ? std::int64_t{cluster} + 1 : ReadFatEntry(cluster, reader, layout);
  return layout.OnVolume(next) ? static_cast<std::uint32_t>(next) : 0;
}

SetOnVolume ReadSetOnVolume(ExFatVolume& volume, const TFoundFile& file) {
  const ExFatLayout& layout = volume.layout();
  const std::int64_t clusterBytes = layout.ClusterBytes();
  SetOnVolume out;
  auto cluster = static_cast<std::uint32_t>(file.EntryCluster);
  std::int64_t offset = file.EntryOffset;
  if (!layout.OnVolume(file.EntryCluster) || offset < 0 || offset % entry::kBytes != 0 || offset >= clusterBytes) {
    out.fault = Fault::EntryUnreadable;
    return out;
  }
  // Only the first entry tells how long the set is: a secondary count of 2 raises this to 3 after
  // the first read.
  std::size_t entries = 1;
  for (std::size_t k = 0; k < entries; ++k) {
    if (offset == clusterBytes) {
      cluster = NextDirectoryCluster(cluster, file.DirContiguous, volume.reader(), layout);
      offset = 0;
      // The directory ended early: fault stays None, and only the entries read so far are decoded.
      if (cluster == 0) break;
    }
    const std::int64_t at = layout.ClusterOffset(cluster) + offset;
    if (volume.reader().Read(entry::kBytes, out.bytes.data() + k * entry::kBytes, at) == 0 ||
        volume.reader().UnreadableBytesIn(at, entry::kBytes) > 0) {
      out.fault = Fault::EntryUnreadable;
      return out;
    }
    out.offsets.push_back(at);
    if (k == 0) entries = std::min<std::size_t>(std::size_t{out.bytes[entry::kSecondaryCount]} + 1, kMaxSetEntries);
    offset += entry::kBytes;
  }
  out.set = DecodeEntrySet(std::span(out.bytes).first(out.offsets.size() * entry::kBytes));
  return out;
}

}  // namespace nuvrel::exfat
