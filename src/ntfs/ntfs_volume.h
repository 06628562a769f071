#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/range_set.h"
#include "ntfs/ntfs_record.h"
#include "volume/buffer.h"
#include "volume/volume_space.h"

namespace nuvrel::ntfs {

// The volume's sector count from its boot sector; a reader's bound.
std::int64_t NtfsVolumeSectors(std::span<const std::uint8_t, 512> sector0);

// The size of an NTFS volume (its total clusters), the bytes of the clusters
// $Bitmap marks free, and its cluster size; nothing when they cannot be read.
std::optional<VolumeSpace> NtfsVolumeSpace(const RunContext& context, const DriveInfo& drive);
// The clusters $Bitmap marks free.
Result<FreeClusters> NtfsFreeClusters(const RunContext& context, const DriveInfo& drive);

// The two figures of the volume data that the NTFS driver keeps: the bytes
// per MFT record and the valid data length of the MFT. The driver writes
// MFT record 0 as soon as the MFT grows, so reading them from the volume
// shows what a mounted NTFS has done.
struct MftValidData {
  std::int32_t bytesPerRecord = 0;
  std::int64_t validDataLength = 0;
  // The MFT's own bitmap of records in use, when asked for and readable.
  std::optional<std::vector<std::uint8_t>> recordBitmap;
};

// The figures as the volume holds them now; nothing when they cannot be read.
std::optional<MftValidData> ReadMftValidData(const RunContext& context, const DriveInfo& drive, bool withRecordBitmap);

// One MFT record where it was read, and where it lies on the volume: its
// first byte is at lcn × cluster bytes + offset.
struct RecordView {
  std::span<const std::uint8_t> bytes;
  std::int64_t lcn = 0;
  std::int32_t offset = 0;

  [[nodiscard]] std::uint16_t flags() const;
};

// One MFT record read on its own, with its own bytes.
struct FileRecord {
  std::vector<std::uint8_t> bytes;
  std::int64_t lcn = 0;
  std::int32_t offset = 0;

  [[nodiscard]] std::uint16_t flags() const { return view().flags(); }
  [[nodiscard]] RecordView view() const { return {bytes, lcn, offset}; }
};

// The state of one engine operation on one NTFS volume: the reader, the
// geometry, MFT record 0 and the window onto the cluster bitmap. Released
// when the operation ends.
class NtfsVolume {
 public:
  // Opens the reader (with a window of a whole cluster at least) and reads
  // the geometry; nothing when the reader could not open the drive.
  static std::unique_ptr<NtfsVolume> open(const RunContext& context, const DriveInfo& drive);

  // Drops the windows onto the volume and its cluster bitmap: the next work
  // reads the volume as it is then.
  void ForgetReads();

  // Loads MFT record 0, the map of the MFT; false when it is no record or
  // has no unnamed $DATA (the caller says "Cannot load MFT").
  bool LoadMftRecordZero();

  // Bytes of a non-resident attribute from a byte offset, only those: a
  // bitmap of a few bytes costs no megabyte cluster. Sparse runs, runs
  // outside the volume and what the source does not deliver read as zeros;
  // false when a byte has no run (the rest is zeros, not on record).
  bool ReadAttributeBytes(const Attribute& attribute, std::int64_t offset, std::span<std::uint8_t> out);
  // The whole value of an attribute, at most maxBytes long.
  std::vector<std::uint8_t> ReadAttributeValue(const Attribute& attribute, std::size_t maxBytes);
  // Record number as the volume holds it now (never from an earlier read),
  // fixed up; nothing when it is no record or cannot be read.
  std::optional<FileRecord> ReadFileRecord(std::int64_t number);
  // The byte offset on the volume of every 512-byte sector of a record, each
  // placed through the MFT's run list (a record can span two fragments of
  // the MFT when clusters are smaller than records); nothing when a sector
  // has no run or lies outside the volume.
  std::optional<std::vector<std::int64_t>> RecordSectorOffsets(std::int64_t number);
  // Whether the source holds the whole of cluster c: not when an image ends
  // before it, nor when a sector of it is known to be unreadable (a bad
  // sector, or an area that an image's map says was never read).
  [[nodiscard]] bool ClusterInSource(std::int64_t c) const;
  // Whether cluster c belongs to a file, through the bitmap window;
  // nothing when $Bitmap cannot be read.
  std::optional<bool> ClusterInUse(std::int64_t c);

  // The clusters $Bitmap marks free; bits past its runs count as in use.
  // Nothing when $Bitmap cannot be read or is not a plain run list on the volume.
  std::optional<std::int64_t> CountFreeClusters();
  // The same clusters as runs of cluster numbers.
  std::optional<RangeSet> FreeClusterRuns();

  [[nodiscard]] std::int64_t ClusterBytes() const { return m_clusterBytes; }
  [[nodiscard]] std::int32_t BytesPerRecord() const { return m_bytesPerRecord; }
  [[nodiscard]] std::uint32_t RecordCount() const { return m_recordCount; }
  [[nodiscard]] std::int64_t TotalClusters() const { return m_totalClusters; }
  [[nodiscard]] std::span<const std::uint8_t> MftRecordZero() const { return m_mftRecordZero; }
  [[nodiscard]] TBuffer& reader() { return *m_reader; }
  [[nodiscard]] bool GeometryUsable() const { return m_bytesPerRecord > 0 && m_clusterBytes > 0; }

  NtfsVolume(std::unique_ptr<TBuffer> reader, std::span<const std::uint8_t, 512> boot);

 private:
  // Reads $Bitmap in chunks, each given with the number of the cluster its
  // first bit stands for; false when it cannot be read or is no plain run
  // list on the volume (bits past its runs are not given).
  bool readBitmap(const std::function<void(std::int64_t, std::span<const std::uint8_t>)>& chunkRead);
  // $MFTMirr holds a copy of the first four records.
  static constexpr std::int64_t kMirroredRecords = 4;
  // Replaces a record that lay on bad sectors at offset with its copy in
  // $MFTMirr, when that reads whole; false when the record was readable or
  // the copy is not.
  bool readMirroredRecord(std::vector<std::uint8_t>& bytes, std::int64_t offset, std::int64_t number);
  // Reads one record's bytes at a byte offset: false unless all of them
  // came from the source and start with the record signature.
  bool readRecordBytes(std::vector<std::uint8_t>& bytes, std::int64_t offset);

  std::unique_ptr<TBuffer> m_reader;
  std::int64_t m_bytesPerSector = 0;
  std::int64_t m_sectorsPerCluster = 0;
  std::int64_t m_clusterBytes = 0;
  std::int32_t m_bytesPerRecord = 0;  // 0 when the boot sector gives no sane size
  std::int64_t m_totalClusters = 0;
  std::vector<std::uint8_t> m_mftRecordZero;
  std::uint32_t m_recordCount = 0;
  std::optional<std::int64_t> mftByteOffset(std::int64_t mftByte, std::int64_t length) const;

  std::vector<std::uint8_t> m_bitmapWindow;
  std::optional<FileRecord> m_bitmapRecord;  // $Bitmap's record, read on the window's first fill
  std::int64_t m_windowBase = 0;
  std::int64_t m_mftLcn = 0;
  std::int64_t m_mftMirrLcn = 0;
};

// The MFT read front to back in large pieces, for a walk over every record:
// one read per piece (a megabyte, a whole cluster at least, never past a
// fragment of the MFT), each record fixed up and decoded where it lies.
class MftWalk {
 public:
  explicit MftWalk(NtfsVolume& volume);

  // Record number, for numbers that only go up; nothing when it is no record
  // or the read of its piece did not deliver all of its bytes. The view
  // holds until the next call.
  std::optional<RecordView> Record(std::int64_t number);

 private:
  void load(std::int64_t number);

  NtfsVolume& m_volume;
  std::vector<std::uint8_t> m_piece;
  std::int64_t m_pieceStart = -1;  // the MFT byte the piece starts at
  std::int64_t m_pieceBytes = 0;   // the bytes the piece covers
  std::int64_t m_delivered = 0;    // of them, the bytes the read delivered; -1 when the read failed
  std::int64_t m_pieceLcn = 0;
  std::optional<FileRecord> m_single;  // a record that spans two fragments
};

}  // namespace nuvrel::ntfs
