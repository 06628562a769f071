#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace nuvrel {

// Recovery status of a found file.
inline constexpr std::int8_t kStatusEncrypted = -3;
inline constexpr std::int8_t kStatusCompressed = -2;
inline constexpr std::int8_t kStatusError = -1;
inline constexpr std::int8_t kStatusOverwritten = 0;
inline constexpr std::int8_t kStatusIntact = 100;

// The root directory's id on both file systems.
inline constexpr std::int32_t kRootFolderId = 5;

// One found deleted file. Strings are UTF-8 and hold at most 255 characters.
// (Members are grouped by width so that a million records stay small.)
struct TFoundFile {
  std::string FileSystem;  // "FAT", "FAT32" or "NTFS"
  std::string Name;        // empty once the file was wiped
  std::string Path;        // "C:\Docs\Old\"
  std::int64_t FirstCluster = 0;
  std::int64_t Size = 0;
  double Created = 0;  // days since 1899-12-30, 0 for none
  double Modified = 0;
  std::int64_t EntryCluster = 0;
  std::int32_t DriveIndex = 0;
  std::int32_t RecordNo = 0;
  std::int32_t ParentId = 0;
  std::int32_t EntryOffset = 0;
  std::uint16_t TypeIndex = 0;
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
  std::string FileSystem;  // "FAT32", "FAT", "NTFS" or ""
  std::int32_t ClusterSize = 0;
  std::int64_t TotalBytes = 0;
  std::int64_t FreeBytes = 0;
  FolderTable Folders;
  // Where the drive lives on this system: a block device or an image file,
  // and its mount point ("" when not mounted).
  std::string Source;
  std::string MountPoint;

  [[nodiscard]] std::int32_t FolderCount() const { return Folders.count(); }
};

// The found-file catalogue, the drive table and the drive being worked on.
class Catalogue {
 public:
  static constexpr std::size_t kGrowthStep = 5000;

  std::vector<TFoundFile> FoundFiles;
  std::int32_t WipedCount = 0;
  std::vector<std::int32_t> ViewIndex;
  std::vector<DriveInfo> Drives;
  std::int32_t CurrentDrive = 0;

  [[nodiscard]] std::int32_t FoundCount() const { return static_cast<std::int32_t>(FoundFiles.size()); }

  // Appends a record with Checked 0 and Name and Path cut to 255 characters.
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

  // The drive a found file came from: its DriveIndex while that drive still
  // has the file's letter (the drive list may have been rebuilt since), else
  // the drive with its letter; null when there is none.
  [[nodiscard]] const DriveInfo* DriveOfFile(const TFoundFile& file) const;
  // What an engine needs of a found file's drive (no folder list); an
  // unknown letter gives a drive with nothing behind it, whose reader then
  // says that it cannot read it.
  [[nodiscard]] DriveInfo DriveForFile(const TFoundFile& file) const;
  // The drive with this letter (either case), or null.
  [[nodiscard]] const DriveInfo* DriveByLetter(char letter) const;
  [[nodiscard]] DriveInfo* CurrentDriveInfo();
  [[nodiscard]] const DriveInfo* CurrentDriveInfo() const;
};

}  // namespace nuvrel
