#include "exfat/exfat_volume.h"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_set>

#include "base/le_view.h"
#include "exfat/exfat_entry.h"

namespace nuvrel::exfat {
namespace {

// The boot region at a sector (0, or 12 for the backup) when its checksum
// sector agrees with its first eleven sectors.
std::optional<ExFatBoot> checkedRegion(TBuffer& reader, std::int64_t firstSector, int sectorShift) {
  const std::int64_t sectorBytes = std::int64_t{1} << sectorShift;
  std::vector<std::uint8_t> region(static_cast<std::size_t>(sectorBytes * disk::kRegionSectors));
  if (reader.Read(static_cast<std::uint32_t>(region.size()), region.data(), firstSector * sectorBytes) == 0)
    return std::nullopt;
  const auto checked = static_cast<std::size_t>(sectorBytes * disk::kChecksummedSectors);
  const std::uint32_t sum = BootRegionChecksum(std::span(region).first(checked));
  const LeView checksums{std::span<const std::uint8_t>(region).subspan(checked)};
  for (std::size_t at = 0; at < checksums.size(); at += 4)
    if (checksums.u32(at) != sum) return std::nullopt;
  return ExFatBoot::decode(region);
}

// The boot region whose checksum holds, the main one first. A volume whose
// regions both fail it is still read by the main boot sector when that
// gives a usable geometry: a checksum broken by a flag written halfway
// loses no file, and every read stays within the geometry's bounds.
std::optional<ExFatBoot> bootOf(TBuffer& reader) {
  std::array<std::uint8_t, 512> sector0{};
  if (reader.Read(sector0.size(), sector0.data(), 0) == 0) return std::nullopt;
  const std::optional<ExFatBoot> main = ExFatBoot::decode(sector0);
  const int shift = main ? main->sectorShift : sector0[disk::kBytesPerSectorShift];
  if (shift < 9 || shift > 12) return main;
  if (auto checked = checkedRegion(reader, 0, shift)) return checked;
  if (auto backup = checkedRegion(reader, disk::kRegionSectors, shift)) return backup;
  return main;
}

}  // namespace

std::vector<std::uint32_t> ChainClusters(std::uint32_t first, std::uint64_t most, TBuffer& reader,
                                         const ExFatLayout& layout) {
  std::vector<std::uint32_t> chain;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t c = first; chain.size() < most && layout.OnVolume(c) && seen.insert(c).second;
       c = ReadFatEntry(c, reader, layout))
    chain.push_back(c);
  return chain;
}

std::optional<ExFatVolume> ExFatVolume::open(const RunContext& context, const DriveInfo& drive) {
  auto reader = std::make_unique<TBuffer>(context.facts, drive, context.options.DataBufferSectors, ExFatVolumeSectors);
  if (!reader->Opened) return std::nullopt;
  reader->SlowArea = context.options.SlowArea;
  const std::optional<ExFatBoot> boot = bootOf(*reader);
  if (!boot) return std::nullopt;
  ExFatVolume volume(std::move(reader), ExFatLayout(*boot));
  volume.loadBitmap();
  return volume;
}

// The bitmap's entry among the root directory's first entries; nothing
// when the root ends without one.
std::optional<std::array<std::uint8_t, entry::kBytes>> ExFatVolume::bitmapEntry() const {
  const auto entriesPerCluster = static_cast<std::size_t>(m_layout.ClusterBytes()) / entry::kBytes;
  for (const std::uint32_t cluster :
       ChainClusters(m_layout.Boot().rootCluster, m_layout.ClusterCount(), *m_reader, m_layout)) {
    for (std::size_t i = 0; i < entriesPerCluster; ++i) {
      std::array<std::uint8_t, entry::kBytes> e{};
      const std::int64_t at = m_layout.ClusterOffset(cluster) + static_cast<std::int64_t>(i * entry::kBytes);
      if (m_reader->Read(e.size(), e.data(), at) == 0 || e[entry::kType] == kTypeEndOfDirectory) return std::nullopt;
      if (e[entry::kType] == kTypeBitmap) return e;
    }
  }
  return std::nullopt;
}

// The bitmap's clusters: its FAT chain, or, for a bitmap kept in one run
// with no chain in the FAT, the clusters from its first on.
std::vector<std::uint32_t> ExFatVolume::bitmapClusters(std::uint32_t first, std::uint64_t count) const {
  std::vector<std::uint32_t> chain = ChainClusters(first, count, *m_reader, m_layout);
  if (chain.size() == count) return chain;
  chain.clear();
  for (std::uint64_t k = 0; k < count && m_layout.OnVolume(static_cast<std::int64_t>(first + k)); ++k)
    chain.push_back(static_cast<std::uint32_t>(first + k));
  return chain;
}

void ExFatVolume::loadBitmap() {
  const std::optional<std::array<std::uint8_t, entry::kBytes>> e = bitmapEntry();
  if (!e) return;
  const LeView v(*e);
  const std::uint32_t first = *v.u32(entry::kBitmapFirstCluster);
  const std::uint64_t needed = (std::uint64_t{m_layout.ClusterCount()} + 7) / 8;
  // A bitmap shorter than its clusters, or longer than the source, is no bitmap to trust.
  if (*v.u64(entry::kBitmapLength) < needed || !m_layout.OnVolume(first) ||
      needed > static_cast<std::uint64_t>(m_reader->SourceBytes()))
    return;
  const auto clusterBytes = static_cast<std::uint64_t>(m_layout.ClusterBytes());
  const std::uint64_t count = (needed + clusterBytes - 1) / clusterBytes;
  const std::vector<std::uint32_t> clusters = bitmapClusters(first, count);
  if (clusters.size() < count) return;
  std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(needed));
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    const std::size_t from = k * clusterBytes;
    const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(clusterBytes, bitmap.size() - from));
    const std::int64_t at = m_layout.ClusterOffset(clusters[k]);
    // A bitmap with a bad sector would call clusters free that may not be.
    if (m_reader->Read(piece, bitmap.data() + from, at) == 0 || m_reader->UnreadableBytesIn(at, piece) > 0) return;
  }
  m_bitmap = std::move(bitmap);
}

bool ExFatVolume::IsFree(std::int64_t cluster) const {
  if (m_bitmap.empty() || !m_layout.OnVolume(cluster)) return false;
  const auto bit = static_cast<std::uint64_t>(cluster - 2);
  return (m_bitmap[bit / 8] & (1u << (bit % 8))) == 0;
}

std::uint32_t ExFatVolume::NextFree(std::uint32_t cluster) const {
  for (std::int64_t c = std::int64_t{cluster} + 1; m_layout.OnVolume(c); ++c)
    if (IsFree(c)) return static_cast<std::uint32_t>(c);
  return 0;
}

std::int64_t ExFatVolume::FreeClusters() const {
  std::int64_t used = 0;
  const std::uint64_t bits = m_layout.ClusterCount();
  for (std::uint64_t byte = 0; byte < bits / 8; ++byte) used += std::popcount(m_bitmap[byte]);
  for (std::uint64_t bit = bits / 8 * 8; bit < bits; ++bit) used += (m_bitmap[bit / 8] >> (bit % 8)) & 1;
  return static_cast<std::int64_t>(bits) - used;
}

bool ExFatVolume::InSource(std::uint32_t cluster) const {
  const std::int64_t offset = m_layout.ClusterOffset(cluster);
  return m_layout.OnVolume(cluster) && offset >= 0 && offset <= m_reader->SourceBytes() - m_layout.ClusterBytes();
}

std::optional<VolumeSpace> ExFatVolumeSpace(const RunContext& context, const DriveInfo& drive) {
  std::optional<ExFatVolume> volume = ExFatVolume::open(context, drive);
  if (!volume) return std::nullopt;
  const ExFatLayout& layout = volume->layout();
  VolumeSpace space{layout.HeapBytes(), std::nullopt, static_cast<std::int32_t>(layout.ClusterBytes())};
  if (volume->BitmapKnown()) space.freeBytes = volume->FreeClusters() * layout.ClusterBytes();
  return space;
}

Result<FreeClusters> ExFatFreeClusters(const RunContext& context, const DriveInfo& drive) {
  std::optional<ExFatVolume> volume = ExFatVolume::open(context, drive);
  if (!volume) return Fault::DriveUnreadable;
  // Without the bitmap no cluster is known to be free: nothing is searched.
  if (!volume->BitmapKnown()) return Fault::DriveUnreadable;
  const ExFatLayout& layout = volume->layout();
  FreeClusters clusters{layout.ClusterBytes(), 2, layout.ClusterOffset(2), {}};
  const std::int64_t end = std::int64_t{layout.ClusterCount()} + 2;
  RunCollector free;
  for (std::int64_t c = 2; c < end; ++c) free.take(c, volume->IsFree(c));
  clusters.free = std::move(free).finish(end);
  return clusters;
}

}  // namespace nuvrel::exfat
