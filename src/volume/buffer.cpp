#include "volume/buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "volume/rescue_map.h"

namespace nuvrel {
namespace {

// FAT and NTFS keep sectors per cluster in byte 13; exFAT, which names
// itself at byte 3, keeps zeros there and its sizes as powers of two.
constexpr std::size_t kSectorsPerCluster = 13;   // u8
constexpr std::size_t kFileSystemName = 3;       // 8 bytes
constexpr std::size_t kExFatSectorShift = 108;   // u8: log2 of bytes per sector
constexpr std::size_t kExFatClusterShift = 109;  // u8: log2 of sectors per cluster
constexpr std::string_view kExFatName = "EXFAT   ";
constexpr int kExFatLargestShift = 25;  // clusters of 32 MiB

// 512-byte sectors per cluster that a boot sector gives; 0 for none.
std::int64_t bootClusterSectors(std::span<const std::uint8_t, TBuffer::kSectorBytes> sector0) {
  const bool exFat = std::equal(kExFatName.begin(), kExFatName.end(), sector0.begin() + kFileSystemName);
  if (!exFat) return TBuffer::ClusterSectors(sector0[kSectorsPerCluster]);
  const int sectorShift = sector0[kExFatSectorShift];
  const int shift = sectorShift + sector0[kExFatClusterShift];
  if (sectorShift < 9 || shift > kExFatLargestShift) return 0;
  return std::int64_t{1} << (shift - 9);
}

}  // namespace

TBuffer::TBuffer(RunFacts& facts, const DriveInfo& drive, std::uint16_t windowSectors, VolumeBound bound)
    : Drive(1, drive.Letter),
      m_facts(facts),
      m_source(drive.Source),
      m_extent(drive.Extent),
      m_identity(drive.Identity),
      m_windowSectors(std::max<std::uint16_t>(windowSectors, 1)),
      // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): zeroed pages, untouched
      m_window(static_cast<std::uint8_t*>(std::calloc(m_windowSectors, kSectorBytes))),
      m_data(m_window.get(), m_window ? std::size_t{m_windowSectors} * kSectorBytes : 0) {
  if (!m_window) throw std::bad_alloc();
  ValidBytes = static_cast<std::uint32_t>(m_data.size());
  takeImageMap();
  if (ReadSectors(1, 0) <= 0 || UnreadableBytesIn(0, kSectorBytes) > 0) {
    report(ReadFault::SectorZeroUnreadable);
    Opened = Fault::DriveUnreadable;
    return;
  }
  const std::span<const std::uint8_t, kSectorBytes> sector0(m_data.data(), kSectorBytes);
  const std::int64_t sectors = bound != nullptr ? bound(sector0) : m_sourceBytes / kSectorBytes;
  const std::int64_t perCluster = bootClusterSectors(sector0);
  if (perCluster == 0) {
    report(ReadFault::NoSectorsPerCluster);
    Opened = Fault::NoClusterSize;
    return;
  }
  VolumeClusters = sectors / perCluster;
  SectorsPerCluster = perCluster;
}

void TBuffer::takeImageMap() {
  const std::optional<RescueMap> map = RescueMap::besideImage(m_source);
  if (!map) return;
  const std::int64_t volumeEnd =
      m_extent.length < 0 ? std::numeric_limits<std::int64_t>::max() : m_extent.offset + m_extent.length;
  for (const RescueMap::Block& block : map->blocks()) {
    if (block.status == RescueMap::Finished) continue;
    const std::int64_t from = std::max(block.pos, m_extent.offset);
    const std::int64_t to = std::min(block.pos + block.size, volumeEnd);
    if (from < to) m_unreadable.add(from - m_extent.offset, to - m_extent.offset);
  }
}

std::int64_t TBuffer::ClusterSectors(std::uint8_t field) {
  constexpr std::uint8_t kLargestPlain = 0x80;
  constexpr int kLargestShift = 24;  // clusters of 8 GiB: beyond any volume
  if (field <= kLargestPlain) return field;
  const int shift = 256 - field;
  return shift <= kLargestShift ? std::int64_t{1} << shift : 0;
}

std::int64_t TBuffer::VolumeSectors() const { return VolumeClusters * SectorsPerCluster; }

std::int64_t TBuffer::volumeBytes() const {
  // Sector 0 can claim any count; past what a byte offset can say it bounds nothing.
  const std::int64_t sectors = VolumeSectors();
  if (sectors <= 0) return 0;
  return sectors > std::numeric_limits<std::int64_t>::max() / kSectorBytes ? std::numeric_limits<std::int64_t>::max()
                                                                           : sectors * kSectorBytes;
}

std::int64_t TBuffer::Read(std::uint32_t count, void* destination, std::int64_t offset) {
  auto* out = static_cast<std::uint8_t*>(destination);
  const auto capacity = static_cast<std::int64_t>(m_data.size());
  if (offset % kSectorBytes + std::int64_t{count} < capacity) return readWindowed(count, out, offset);

  // As long as the window or longer (large clusters, runs of clusters): it
  // is read straight into the destination, one transfer instead of a refill
  // and a copy per window; the window stays as it was.
  if (ReadNow(count, out, offset) == count) return count;
  // Otherwise in window-sized pieces, with the bounds of every refill. It is
  // delivered only when every piece is.
  bool delivered = true;
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t at = offset + done;
    const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>(count - done, capacity - at % kSectorBytes));
    if (readWindowed(piece, out + done, at) == 0) {
      std::memset(out + done, 0, piece);
      delivered = false;
    }
    done += piece;
  }
  return delivered ? count : 0;
}

std::int64_t TBuffer::ReadNow(std::uint32_t count, void* destination, std::int64_t offset) {
  if (offset < 0 || offset > volumeBytes() - static_cast<std::int64_t>(count) || !openForReading()) return 0;
  return readSource(static_cast<std::uint8_t*>(destination), count, offset) == static_cast<std::int64_t>(count) ? count
                                                                                                                : 0;
}

std::int64_t TBuffer::readSource(std::uint8_t* destination, std::size_t length, std::int64_t offset) {
  const auto bytes = static_cast<std::int64_t>(length);
  if (UnreadableBytesIn(offset, bytes) == 0) return readFresh(destination, length, offset);
  // Sectors already found bad are not asked for again (a dying disk spends
  // seconds on each): they read as zeros, and only the pieces between them are read.
  for (std::int64_t at = offset; at < offset + bytes;) {
    const auto bad = m_unreadable.firstEndingAfter(at);
    std::uint8_t* into = destination + (at - offset);
    if (bad != m_unreadable.end() && bad->first <= at) {
      const std::int64_t end = std::min(offset + bytes, bad->second);
      std::memset(into, 0, static_cast<std::size_t>(end - at));
      // Said again in every run that reads there, not only the one that found it.
      m_facts.unreadable(Drive.at(0), at, end - at);
      at = end;
      continue;
    }
    const std::int64_t end = bad == m_unreadable.end() ? offset + bytes : std::min(offset + bytes, bad->first);
    const std::int64_t got = readFresh(into, static_cast<std::size_t>(end - at), at);
    if (got < 0) return -1;
    if (got < end - at) {
      std::memset(into + got, 0, static_cast<std::size_t>(offset + bytes - at - got));
      return at - offset + got;
    }
    at = end;
  }
  return bytes;
}

std::int64_t TBuffer::readFresh(std::uint8_t* destination, std::size_t length, std::int64_t offset) {
  if (m_gone) return -1;
  const std::int64_t got = m_reader.readAt(destination, length, offset);
  if (got == static_cast<std::int64_t>(length) || (got >= 0 && m_reader.error() == 0)) return got;
  if (sourceWentAway()) return -1;
  // What came before the failure is kept; the rest is read again in halves.
  const std::int64_t kept = std::max<std::int64_t>(got, 0) / kSectorBytes * kSectorBytes;
  const auto left = length - static_cast<std::size_t>(kept);
  const auto firstHalf = std::max<std::size_t>(left / 2 / kSectorBytes * kSectorBytes, kSectorBytes);
  const auto areaStart = std::chrono::steady_clock::now();
  const bool answered =
      readInHalves(destination + kept, std::min(firstHalf, left), offset + kept, areaStart) &&
      (firstHalf >= left || readInHalves(destination + kept + firstHalf, left - firstHalf,
                                         offset + kept + static_cast<std::int64_t>(firstHalf), areaStart));
  return answered ? static_cast<std::int64_t>(length) : -1;
}

bool TBuffer::sourceWentAway() {
  const int error = m_reader.error();
  if (error != ENODEV && error != ENXIO) return false;
  // An unplugged disk fails every read from now on: that is no bad sector,
  // nothing is made up for it, and it is said once.
  report(ReadFault::SourceGone, error);
  m_gone = true;
  return true;
}

bool TBuffer::readInHalves(std::uint8_t* destination, std::size_t length, std::int64_t offset,
                           std::chrono::steady_clock::time_point areaStart) {
  const std::int64_t got = m_reader.readAt(destination, length, offset);
  if (got == static_cast<std::int64_t>(length)) return true;
  if (got >= 0 && m_reader.error() == 0) {
    // The end of the source: nothing lies past it to be lost.
    std::memset(destination + got, 0, length - static_cast<std::size_t>(got));
    return true;
  }
  if (sourceWentAway()) return false;
  // Once the area has had its time, each piece left gets one read: what
  // fails then is skipped whole, not taken apart sector by sector.
  if (length <= static_cast<std::size_t>(kSectorBytes) || std::chrono::steady_clock::now() - areaStart > SlowArea) {
    markUnreadable(destination, length, offset);
    return true;
  }
  const auto half = std::max<std::size_t>(length / 2 / kSectorBytes * kSectorBytes, kSectorBytes);
  return readInHalves(destination, half, offset, areaStart) &&
         readInHalves(destination + half, length - half, offset + static_cast<std::int64_t>(half), areaStart);
}

void TBuffer::markUnreadable(std::uint8_t* destination, std::size_t length, std::int64_t offset) {
  std::memset(destination, 0, length);
  m_unreadable.add(offset, offset + static_cast<std::int64_t>(length));
  m_facts.unreadable(Drive.at(0), offset, static_cast<std::int64_t>(length));
}

std::int64_t TBuffer::UnreadableBytesIn(std::int64_t offset, std::int64_t length) const {
  return m_unreadable.coveredIn(offset, offset + length);
}

void TBuffer::ForgetWindow() { ValidBytes = 0; }

std::int64_t TBuffer::readWindowed(std::uint32_t count, std::uint8_t* destination, std::int64_t offset) {
  const auto capacity = static_cast<std::int64_t>(m_data.size());
  const bool endFits = offset <= std::numeric_limits<std::int64_t>::max() - count;
  std::int64_t p = 0;
  // The sector holding the byte just after the request must lie in the
  // window too, so a request ending on a sector boundary needs one more.
  if (ValidBytes != 0 && endFits && (offset + count) / kSectorBytes + 1 <= WindowEnd &&
      offset / kSectorBytes >= WindowStart &&
      offset % kSectorBytes + (offset / kSectorBytes - WindowStart) * kSectorBytes + count <= capacity) {
    p = offset % kSectorBytes + (offset / kSectorBytes - WindowStart) * kSectorBytes;
  } else {
    refill(offset);
    const std::int64_t got = ReadSectors(static_cast<std::uint16_t>(WindowCount), WindowStart);
    if (got <= 0) {
      ValidBytes = 0;
      return 0;
    }
    ValidBytes = static_cast<std::uint32_t>(got);
    p = offset % kSectorBytes;
  }
  if (p > std::int64_t{ValidBytes} || p < 0) {
    m_facts.readFault({ReadFault::OffsetOutsideWindow, 0, m_source, Drive.at(0), {p, offset, 0, 0}});
    // The window does not hold the request; its first bytes are not the
    // requested ones, so nothing is delivered.
    return 0;
  }
  std::memcpy(destination, m_data.data() + p, count);
  return count;
}

void TBuffer::refill(std::int64_t offset) {
  const std::int64_t volumeSectors = VolumeSectors();
  WindowStart = offset / kSectorBytes;
  WindowEnd = WindowStart + m_windowSectors;
  if (volumeSectors < std::numeric_limits<std::int64_t>::max() && WindowEnd > volumeSectors + 1)
    WindowEnd = volumeSectors;
  WindowCount = std::min<std::int64_t>(WindowEnd - WindowStart, m_windowSectors);

  if (WindowCount > volumeSectors || WindowCount < 0) {
    reportBound(ReadFault::SectorCountInvalid, WindowCount, offset);
    WindowCount = 0;
  }
  if (WindowStart > volumeSectors || WindowStart < 0 || WindowStart > WindowEnd) {
    reportBound(ReadFault::StartSectorInvalid, WindowStart, offset);
    WindowStart = 0;
  }
  if (WindowEnd > volumeSectors || WindowEnd < 0) {
    reportBound(ReadFault::EndSectorInvalid, WindowEnd, offset);
    WindowEnd = 0;
  }
}

void TBuffer::reportBound(ReadFault fault, std::int64_t value, std::int64_t offset) {
  m_facts.readFault({fault, 0, m_source, Drive.at(0), {value, offset, VolumeClusters, SectorsPerCluster}});
}

void TBuffer::report(ReadFault fault, int systemError) {
  m_facts.readFault({fault, systemError, m_source, Drive.at(0), {}});
}

bool TBuffer::openForReading() {
  if (m_reader.isOpen()) return true;
  platform::VolumeDevice reader =
      platform::VolumeDevice::open(m_source, platform::VolumeDevice::Access::Read, m_extent);
  if (!reader.isOpen()) {
    report(ReadFault::SourceUnopened, reader.error());
    return false;
  }
  if (!sameSource(reader)) return false;
  m_sourceBytes = std::max<std::int64_t>(reader.size(), 0);
  m_reader = std::move(reader);
  return true;
}

// The path may name another image or device than when the drive list was
// made (a file replaced, a stick swapped): reading or writing it would act
// on a volume the user never chose.
bool TBuffer::sameSource(const platform::VolumeDevice& device) {
  if (!m_identity.known() || device.identity() == m_identity) return true;
  report(ReadFault::SourceChanged);
  return false;
}

std::int64_t TBuffer::CopyToFile(int targetDescriptor, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length < 0 || offset > volumeBytes() - length || !openForReading()) return 0;
  return m_reader.copyTo(targetDescriptor, offset, length);
}

std::int64_t TBuffer::ReadSectors(std::uint16_t count, std::int64_t firstSector) {
  if (!openForReading()) return 0;
  if (firstSector < 0 || firstSector > std::numeric_limits<std::int64_t>::max() / kSectorBytes) return -1;
  const auto bytes = std::min<std::size_t>(std::size_t{count} * kSectorBytes, m_data.size());
  const std::int64_t got = readSource(m_data.data(), bytes, firstSector * kSectorBytes);
  // What the source did not deliver must not show through as an earlier window's bytes.
  const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(got, 0));
  if (m_dirtyBytes > kept) std::memset(m_data.data() + kept, 0, m_dirtyBytes - kept);
  m_dirtyBytes = kept;
  return got;
}

std::int64_t TBuffer::WriteSectors(std::uint16_t count, const void* source, std::int64_t firstSector) {
  if (!m_writer.isOpen()) {
    platform::VolumeDevice writer =
        platform::VolumeDevice::open(m_source, platform::VolumeDevice::Access::Write, m_extent);
    if (!writer.isOpen()) {
      m_writeError = writer.error();
      return 0;
    }
    if (!sameSource(writer)) {
      m_writeError = ESTALE;
      return 0;
    }
    m_writer = std::move(writer);
  } else if (!sameSource(m_writer)) {
    // Opened for an earlier file of the run: the image may have been
    // rewritten in place or the device may hold another medium since.
    m_writeError = ESTALE;
    return 0;
  }
  // Nothing is written outside what the source holds: a write past the end
  // of an image would grow it with bytes that were never on the volume.
  if (firstSector < 0 || firstSector > m_sourceBytes / kSectorBytes ||
      std::int64_t{count} * kSectorBytes > m_sourceBytes - firstSector * kSectorBytes) {
    m_writeError = EINVAL;
    return -1;
  }
  const std::int64_t written = m_writer.writeAt(source, std::size_t{count} * kSectorBytes, firstSector * kSectorBytes);
  if (written < 0) m_writeError = m_writer.error();
  return written;
}

}  // namespace nuvrel
