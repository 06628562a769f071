#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/range_set.h"
#include "base/result.h"
#include "platform/device.h"
#include "volume/catalogue.h"
#include "volume/run_facts.h"

namespace nuvrel {

// The sector count a file system's boot sector gives its volume; 0 when it gives none.
using VolumeBound = std::int64_t (*)(std::span<const std::uint8_t, 512> sector0);

// Raw reader and writer of one drive's volume. Reads any byte range through
// a window of whole 512-byte sectors and writes whole sectors. What goes
// wrong is reported as facts; see Opened after construction.
class TBuffer {
 public:
  static constexpr std::int64_t kSectorBytes = 512;

  // The sectors per cluster that byte 13 of a boot sector gives: the byte
  // itself up to 80h; above it NTFS writes a negative power of two (F8h is
  // 2^8 sectors, for clusters above 64 KiB). 0 for a value that means none.
  static std::int64_t ClusterSectors(std::uint8_t field);

  // Reads sector 0. Opened then says whether the reader is usable: it is
  // not when sector 0 was unreadable or the drive's source is no longer the
  // one the drive list showed (DriveUnreadable), or sector 0 gave 0 sectors
  // per cluster (NoClusterSize). Reads are
  // bounded by the file system's own sector count (bound), or without one by
  // the size of the source.
  TBuffer(RunFacts& facts, const DriveInfo& drive, std::uint16_t windowSectors, VolumeBound bound = nullptr);

  // Copies count bytes at a byte offset of the volume; returns count, or 0
  // when the bytes could not be delivered (nothing usable is copied then).
  std::int64_t Read(std::uint32_t count, void* destination, std::int64_t offset);
  // The same straight from the source, never from the window: the bytes as
  // the volume holds them now, in one read; count, or 0 when the source did
  // not deliver all of them.
  std::int64_t ReadNow(std::uint32_t count, void* destination, std::int64_t offset);
  // Drops what the window holds, so the next read asks the source again: an
  // operation that checks a file against its scan starts from the volume as
  // it is now, not from bytes an earlier file's work left in the window.
  void ForgetWindow();
  // Reads count sectors into Data past the window bookkeeping: bytes read, 0
  // when the device did not open or nothing was there, -1 on a read error.
  std::int64_t ReadSectors(std::uint16_t count, std::int64_t firstSector);
  // Bytes written, 0 when the device did not open for writing or no longer
  // reads as the source the drive list showed (checked before every write),
  // -1 when the write failed; WriteError() then holds errno. Reports nothing itself.
  std::int64_t WriteSectors(std::uint16_t count, const void* source, std::int64_t firstSector);

  // Copies length bytes of the volume at a byte offset to the end of an open
  // file without passing them through memory; the bytes copied (fewer when
  // the range leaves the volume or the system cannot copy this way).
  std::int64_t CopyToFile(int targetDescriptor, std::int64_t offset, std::int64_t length);

  // Bytes of [offset, offset + length) of the volume that reads handed as
  // zeros because the source would not give them: what lies there is lost,
  // not zeros.
  [[nodiscard]] std::int64_t UnreadableBytesIn(std::int64_t offset, std::int64_t length) const;
  // The same bytes as ranges: first byte to the byte past them, in order.
  [[nodiscard]] std::vector<std::pair<std::int64_t, std::int64_t>> UnreadableRangesIn(std::int64_t offset,
                                                                                      std::int64_t length) const {
    return m_unreadable.partsIn(offset, offset + length);
  }

  // How long the reader spends on one area of bad sectors, sector by
  // sector, before it skips the rest of it: a dying disk can spend seconds
  // on each.
  std::chrono::milliseconds SlowArea = EngineOptions{}.SlowArea;

  [[nodiscard]] int WriteError() const { return m_writeError; }
  [[nodiscard]] std::int64_t VolumeSectors() const;
  // Bytes the source really holds (a truncated image holds fewer than its
  // volume claims): what lies past them is missing, not zeros.
  [[nodiscard]] std::int64_t SourceBytes() const { return m_sourceBytes; }

  Result<> Opened = Done{};
  std::string Drive;
  std::uint32_t ValidBytes = 0;
  std::int64_t WindowStart = 0;
  std::int64_t WindowEnd = 0;
  std::int64_t WindowCount = 0;
  std::int64_t VolumeClusters = 0;
  std::int64_t SectorsPerCluster = 0;

 private:
  [[nodiscard]] std::int64_t volumeBytes() const;
  // An image's map (from imaging a failing drive) says which of its areas
  // were never read from the drive: the image holds zeros there, not the
  // volume's bytes, so they are unreadable from the start.
  void takeImageMap();
  std::int64_t readWindowed(std::uint32_t count, std::uint8_t* destination, std::int64_t offset);
  void refill(std::int64_t offset);
  // Reads volume bytes from the source, past bad sectors: a failed read is
  // tried again in halves down to one sector, and a sector that still fails
  // (or lies in an area past its time) reads as zeros and is reported. The
  // bytes read, fewer at the end of the source; -1 when the source did not
  // open or went away.
  std::int64_t readSource(std::uint8_t* destination, std::size_t length, std::int64_t offset);
  // The same for bytes not yet known to be bad.
  std::int64_t readFresh(std::uint8_t* destination, std::size_t length, std::int64_t offset);
  // False when the source went away in the middle.
  bool readInHalves(std::uint8_t* destination, std::size_t length, std::int64_t offset,
                    std::chrono::steady_clock::time_point areaStart);
  // The last read failed because the source is gone (unplugged): said once, and nothing more is read.
  bool sourceWentAway();
  void markUnreadable(std::uint8_t* destination, std::size_t length, std::int64_t offset);
  void reportBound(ReadFault fault, std::int64_t value, std::int64_t offset);
  void report(ReadFault fault, int systemError = 0);
  bool openForReading();
  bool sameSource(const platform::VolumeDevice& device);

  RunFacts& m_facts;
  std::string m_source;
  platform::SourceExtent m_extent;
  platform::SourceIdentity m_identity;
  std::int64_t m_sourceBytes = 0;
  std::uint16_t m_windowSectors;
  // The window's bytes, zeros from the system and touched only where read
  // into: a reader whose window is a 2 MiB cluster costs nothing until used.
  struct Free {
    void operator()(std::uint8_t* bytes) const {
      std::free(bytes);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    }
  };
  std::unique_ptr<std::uint8_t, Free> m_window;
  std::span<std::uint8_t> m_data;
  std::size_t m_dirtyBytes = 0;  // beyond them the window holds zeros
  // The volume's byte ranges that read as zeros.
  RangeSet m_unreadable;
  platform::VolumeDevice m_reader;
  bool m_gone = false;  // the source stopped answering: unplugged
  platform::VolumeDevice m_writer;
  int m_writeError = 0;
};

}  // namespace nuvrel
