#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/device.h"

namespace nuvrel {

// Recovery status of a found file.
inline constexpr std::int8_t kStatusEncrypted = -3;
inline constexpr std::int8_t kStatusCompressed = -2;
inline constexpr std::int8_t kStatusError = -1;
inline constexpr std::int8_t kStatusOverwritten = 0;
inline constexpr std::int8_t kStatusIntact = 100;

// The root directory's id on both file systems.
inline constexpr std::int32_t kRootFolderId = 5;

// The file systems a drive can hold, as far as the engines care.
enum class FileSystemKind : std::uint8_t { None, Fat, Fat32, Ntfs, ExFat };

// The name shown for a kind: "FAT", "FAT32", "NTFS", "exFAT", or "".
std::string_view FileSystemName(FileSystemKind kind);
// Whether the FAT engine reads it (FAT12, FAT16 or FAT32; exFAT is another file system).
inline bool IsFat(FileSystemKind kind) { return kind == FileSystemKind::Fat || kind == FileSystemKind::Fat32; }
// Whether found files of this kind keep their times in UTC: NTFS does, and
// exFAT does once its entries' offsets from UTC are applied; FAT keeps the
// local time as it was written.
inline bool KeepsUtcTimes(FileSystemKind kind) { return kind == FileSystemKind::Ntfs || kind == FileSystemKind::ExFat; }

// One found deleted file. Strings are UTF-8 and hold at most 255 characters.
// (Members are grouped by width so that a million records stay small.)
struct TFoundFile {
  std::string Name;  // empty once the file was wiped
  std::string Path;  // "C:\Docs\Old\"
  // NTFS: the named data stream this record stands for (its Name ends in
  // ":" and the stream's name); "" for the file's own data.
  std::string Stream;
  std::int64_t FirstCluster = 0;
  std::int64_t Size = 0;
  double Created = 0;  // days since 1899-12-30, 0 for none
  double Modified = 0;
  std::int64_t EntryCluster = 0;
  std::int32_t DriveIndex = 0;
  std::int32_t RecordNo = 0;
  std::int32_t ParentId = 0;
  std::int32_t EntryOffset = 0;
  std::int32_t StartInCluster = 0;
  std::uint16_t TypeIndex = 0;
  std::uint16_t Sequence = 0;  // NTFS: the record's sequence number when it was found; exFAT: the entry set's checksum
  FileSystemKind FileSystem = FileSystemKind::None;
  // FAT: the short entry's first byte when it was found (E5h unless in a
  // deleted folder); exFAT: the File entry's type byte (05h, or 85h in a deleted folder).
  std::uint8_t EntryMark = 0;
  // exFAT: the directory holding the entries lies in consecutive clusters (it keeps no FAT chain).
  bool DirContiguous = false;
  // Found by its content in the free space, not by an entry or record: its
  // clusters are the free ones from FirstCluster on, and it starts
  // StartInCluster bytes into the first (a sector start after a format with
  // larger clusters).
  bool ByContent = false;
  char DriveLetter = 0;  // lower case
  std::int8_t Status = 0;
  std::uint8_t Checked = 0;
};

// One directory: an entry of a drive's folder list, or of the FAT scan's
// directory table (which alone uses Cluster).
struct TFolderEntry {
  std::int32_t Id = 0;
  char DriveLetter = 0;
  std::int32_t Cluster = 0;
  std::int32_t ParentId = 0;
  std::string Name;
  std::uint8_t Deleted = 0;
};

// A folder table that grows in steps of 1000 entries. Lookups by id give the
// first entry with that id, as a search from the start would, but through an
// index so that volumes with many folders stay linear.
class FolderTable {
 public:
  static constexpr std::size_t kGrowthStep = 1000;

  void add(TFolderEntry entry);
  // The first entry with this id, or null. Valid until the next add.
  [[nodiscard]] const TFolderEntry* find(std::int32_t id) const;
  void clear();

  [[nodiscard]] std::int32_t count() const { return static_cast<std::int32_t>(m_entries.size()); }
  [[nodiscard]] std::size_t capacity() const { return m_entries.capacity(); }
  [[nodiscard]] const std::vector<TFolderEntry>& entries() const { return m_entries; }
  [[nodiscard]] std::vector<TFolderEntry>& entries() { return m_entries; }
  // Call after reordering or editing entries() so that lookups follow.
  void reindex();

 private:
  std::vector<TFolderEntry> m_entries;
  std::unordered_map<std::int32_t, std::int32_t> m_firstById;
};

// One listed drive.
struct DriveInfo {
  char Letter = 0;  // lower case
  double SizeMB = 0;
  std::uint8_t Selected = 0;
  FileSystemKind FileSystem = FileSystemKind::None;
  std::int32_t ClusterSize = 0;
  std::int64_t TotalBytes = 0;
  std::int64_t FreeBytes = 0;
  FolderTable Folders;
  // Where the drive lives on this system: a block device or an image file,
  // and its mount point ("" when not mounted).
  std::string Source;
  std::string MountPoint;
  // Where the volume lies in Source: a partition of a whole disk or disk
  // image (its number, from 1, and extent), or all of it (0, the default).
  std::int32_t Partition = 0;
  platform::SourceExtent Extent;
  // What Source named when the drive list was made; a reader refuses a
  // source that is no longer the same.
  platform::SourceIdentity Identity;
  // A block device the user may not open: nothing of it could be read until
  // the system opens it for the program (UnlockDrive).
  bool Locked = false;

  [[nodiscard]] std::int32_t FolderCount() const { return Folders.count(); }
};

// A drive as the user knows it, "C:", and its root as the program shows it, "C:\\".
std::string DriveName(char letter);
std::string DriveRoot(char letter);

// The found files, in blocks of a fixed number of records that never move
// once made: appending costs the same at any size, and a record keeps its
// address while more are found.
class FoundFileBlocks {
 public:
  static constexpr std::size_t kBlockRecords = 5000;

  template <typename Record, typename Owner>
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TFoundFile;
    using difference_type = std::ptrdiff_t;
    using pointer = Record*;
    using reference = Record&;

    Iterator() = default;
    Iterator(Owner* owner, std::size_t index) : m_owner(owner), m_index(index) {}
    reference operator*() const { return (*m_owner)[m_index]; }
    pointer operator->() const { return &(*m_owner)[m_index]; }
    reference operator[](difference_type n) const { return (*m_owner)[m_index + static_cast<std::size_t>(n)]; }
    Iterator& operator++() { return ++m_index, *this; }
    Iterator operator++(int) { return {m_owner, m_index++}; }
    Iterator& operator--() { return --m_index, *this; }
    Iterator operator--(int) { return {m_owner, m_index--}; }
    Iterator& operator+=(difference_type n) { return m_index += static_cast<std::size_t>(n), *this; }
    Iterator& operator-=(difference_type n) { return m_index -= static_cast<std::size_t>(n), *this; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_index <=> b.m_index; }

   private:
    Owner* m_owner = nullptr;
    std::size_t m_index = 0;
  };
  using iterator = Iterator<TFoundFile, FoundFileBlocks>;
  using const_iterator = Iterator<const TFoundFile, const FoundFileBlocks>;

  [[nodiscard]] std::size_t size() const { return m_size; }
  [[nodiscard]] bool empty() const { return m_size == 0; }
  // Records the blocks made so far can hold.
  [[nodiscard]] std::size_t capacity() const { return m_blocks.size() * kBlockRecords; }

  TFoundFile& operator[](std::size_t i) { return m_blocks[i / kBlockRecords]->record(i % kBlockRecords); }
  const TFoundFile& operator[](std::size_t i) const { return m_blocks[i / kBlockRecords]->record(i % kBlockRecords); }
  TFoundFile& front() { return (*this)[0]; }
  TFoundFile& back() { return (*this)[m_size - 1]; }
  [[nodiscard]] const TFoundFile& front() const { return (*this)[0]; }
  [[nodiscard]] const TFoundFile& back() const { return (*this)[m_size - 1]; }
  TFoundFile& at(std::size_t i);
  const TFoundFile& at(std::size_t i) const;

  void push_back(TFoundFile record);
  // Releases every block.
  void clear();

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, m_size}; }
  [[nodiscard]] const_iterator begin() const { return {this, 0}; }
  [[nodiscard]] const_iterator end() const { return {this, m_size}; }

 private:
  // Room for kBlockRecords records, each made only when it is appended: a
  // scan writes every record once, not a default first.
  class Block {
   public:
    Block() : m_records(std::allocator<TFoundFile>().allocate(kBlockRecords)) {}
    ~Block() {
      std::destroy_n(m_records, m_made);
      std::allocator<TFoundFile>().deallocate(m_records, kBlockRecords);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&&) = delete;
    Block& operator=(Block&&) = delete;

    TFoundFile& record(std::size_t i) { return m_records[i]; }
    [[nodiscard]] const TFoundFile& record(std::size_t i) const { return m_records[i]; }
    void append(TFoundFile&& record) { std::construct_at(m_records + m_made++, std::move(record)); }

   private:
    TFoundFile* m_records;
    std::size_t m_made = 0;
  };
  std::vector<std::unique_ptr<Block>> m_blocks;
  std::size_t m_size = 0;
};

// A file's size as totals count it: a damaged record's negative size is nothing.
inline __int128 CountedSize(const TFoundFile& file) { return std::max<std::int64_t>(file.Size, 0); }

// A total of sizes as a 64-bit count: at most the largest std::int64_t.
inline std::int64_t SaturatedTotal(__int128 bytes) {
  return static_cast<std::int64_t>(std::min<__int128>(bytes, std::numeric_limits<std::int64_t>::max()));
}

// The found-file catalogue, the drive table and the drive being worked on.
class Catalogue {
 public:
  static constexpr std::size_t kGrowthStep = FoundFileBlocks::kBlockRecords;

  FoundFileBlocks FoundFiles;
  std::int32_t WipedCount = 0;
  std::vector<std::int32_t> ViewIndex;
  std::vector<DriveInfo> Drives;
  std::int32_t CurrentDrive = 0;

  [[nodiscard]] std::int32_t FoundCount() const { return static_cast<std::int32_t>(FoundFiles.size()); }
  // The indices of the ticked found files, in order.
  [[nodiscard]] std::vector<std::int32_t> TickedFiles() const;
  // The exact total size of the ticked found files: no number of sizes below
  // 2^63 overflows it.
  [[nodiscard]] __int128 TickedBytes() const;

  // Appends a record with Checked 0 and Name and Path cut to 255 characters.
  // The first record of a drive notes which source the drive named then.
  void AppendFoundFile(TFoundFile record);
  // Start of a scan run: the found files and the view are released.
  void Reset();
  // A drive's folder list is emptied when the scan run comes to the drive.
  void ResetFolderList(std::int32_t driveIndex);
  // After a wipe: the record stays in place but is never shown again. The
  // caller lowers the count of its file type.
  void RemoveFoundFile(std::int32_t index);

  // Folder list of drive CurrentDrive; nothing when CurrentDrive is no drive.
  [[nodiscard]] const TFolderEntry* FindFolderEntry(std::int32_t id) const;
  void AddFolderEntry(std::int32_t id, const std::string& name, std::int32_t parentId, bool deleted);

  // The drive that holds a found file now: the drive with the file's letter
  // while it still names the source the file was found on. Null when the
  // drive list was rebuilt since and the letter now names another source
  // (or none): acting on it would touch another volume.
  [[nodiscard]] const DriveInfo* DriveOfFile(const TFoundFile& file) const;
  // The drive with this letter (either case), or null.
  [[nodiscard]] const DriveInfo* DriveByLetter(char letter) const;
  [[nodiscard]] DriveInfo* CurrentDriveInfo();
  [[nodiscard]] const DriveInfo* CurrentDriveInfo() const;

 private:
  // Where each drive's found files were found: its source and identity then.
  struct ScannedSource {
    std::string Source;
    platform::SourceExtent Extent;
    platform::SourceIdentity Identity;
  };
  std::vector<std::optional<ScannedSource>> m_scannedSources;  // by DriveIndex
};

}  // namespace nuvrel
