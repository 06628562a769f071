/*
 * Holds the results of a scan in memory: the found files, and for the listed drives their folder
 * tables. Found files go into fixed-size blocks, so appending moves no earlier record, while
 * folders go into a vector with an id index beside it that has to be kept in step. The first file
 * found on a drive also notes that drive's source, extent and identity. DriveOfFile compares them
 * with the present drive list before it hands out a drive, and Reset forgets them together with
 * the files.
 */
#include "volume/catalogue.h"

#include <cctype>
#include <stdexcept>

#include "base/text.h"

namespace nuvrel {

void FolderTable::add(TFolderEntry entry) {
  // At 0, 1000, 2000 and so on entries, room for the next 1000 is reserved; this can move the
  // entries, which ends pointers that find gave out.
  if (m_entries.size() % kGrowthStep == 0) m_entries.reserve(m_entries.size() + kGrowthStep);
  entry.Name = CutShortString(entry.Name);
  // Must come before the push_back, while count() is still the new entry's index. An id already
  // present keeps its earlier index, so duplicates resolve to the first entry.
  m_firstById.try_emplace(entry.Id, count());
  m_entries.push_back(std::move(entry));
}

const TFolderEntry* FolderTable::find(std::int32_t id) const {
  auto it = m_firstById.find(id);
  return it == m_firstById.end() ? nullptr : &m_entries[static_cast<std::size_t>(it->second)];
}

void FolderTable::clear() {
  // Assigning a new vector gives the memory back, where clear() would keep the capacity.
  m_entries = std::vector<TFolderEntry>();
  m_firstById = std::unordered_map<std::int32_t, std::int32_t>();
}

void FolderTable::reindex() {
  // Emptied first because try_emplace never overwrites: old positions would otherwise survive.
  m_firstById.clear();
  for (std::size_t i = 0; i < m_entries.size(); ++i)
    m_firstById.try_emplace(m_entries[i].Id, static_cast<std::int32_t>(i));
}

std::string_view FileSystemName(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::Fat:
      return "FAT";
    case FileSystemKind::Fat32:
      return "FAT32";
    case FileSystemKind::Ntfs:
      return "NTFS";
    case FileSystemKind::ExFat:
      return "exFAT";
    case FileSystemKind::None:
      break;
  }
  return "";
}

TFoundFile& FoundFileBlocks::at(std::size_t i) {
  if (i >= m_size) throw std::out_of_range("found file index");
  return (*this)[i];
}

const TFoundFile& FoundFileBlocks::at(std::size_t i) const {
  if (i >= m_size) throw std::out_of_range("found file index");
  return (*this)[i];
}

void FoundFileBlocks::push_back(TFoundFile record) {
  // True at 0, 5000, 10000 and so on: record 5000 opens the second block and becomes its slot 0.
  // Only the last block ever has room.
  if (m_size == capacity()) m_blocks.push_back(std::make_unique<Block>());
  m_blocks.back()->append(std::move(record));
  ++m_size;
}

void FoundFileBlocks::clear() {
  m_blocks = std::vector<std::unique_ptr<Block>>();
  m_size = 0;
}

void Catalogue::AppendFoundFile(TFoundFile record) {
  record.Name = CutShortString(record.Name);
  record.Path = CutShortString(record.Path);
  record.Checked = 0;
  const auto drive = static_cast<std::size_t>(record.DriveIndex);
  if (record.DriveIndex >= 0 && drive < Drives.size()) {
    if (m_scannedSources.size() <= drive) m_scannedSources.resize(drive + 1);
    // Only the first record sets this, so later ones can't change the noted source before Reset.
    if (!m_scannedSources[drive])
      m_scannedSources[drive] = ScannedSource{Drives[drive].Source, Drives[drive].Extent, Drives[drive].Identity};
  }
  FoundFiles.push_back(std::move(record));
}

void Catalogue::Reset() {
  FoundFiles.clear();
  WipedCount = 0;
  ViewIndex = std::vector<std::int32_t>();
  m_scannedSources.clear();
}

void Catalogue::ResetFolderList(std::int32_t driveIndex) {
  if (driveIndex >= 0 && static_cast<std::size_t>(driveIndex) < Drives.size())
    Drives[static_cast<std::size_t>(driveIndex)].Folders.clear();
}

void Catalogue::RemoveFoundFile(std::int32_t index) {
  TFoundFile& file = FoundFiles.at(static_cast<std::size_t>(index));
  // The empty name is the mark of removal, so a second call doesn't raise WipedCount again. The
  // record keeps its slot, and other indices stay valid.
  if (file.Name.empty()) return;  // already removed
  file.Checked = 0;
  file.Name.clear();
  ++WipedCount;
}

const TFolderEntry* Catalogue::FindFolderEntry(std::int32_t id) const {
  const DriveInfo* drive = CurrentDriveInfo();
  return drive == nullptr ? nullptr : drive->Folders.find(id);
}

void Catalogue::AddFolderEntry(std::int32_t id, const std::string& name, std::int32_t parentId, bool deleted) {
  DriveInfo* drive = CurrentDriveInfo();
  if (drive == nullptr) return;
  drive->Folders.add(TFolderEntry{id, drive->Letter, 0, parentId, name, static_cast<std::uint8_t>(deleted ? 1 : 0)});
}

const DriveInfo* Catalogue::DriveOfFile(const TFoundFile& file) const {
  const auto index = static_cast<std::size_t>(file.DriveIndex);
  if (file.DriveIndex < 0 || index >= m_scannedSources.size() || !m_scannedSources[index]) return nullptr;
  const ScannedSource& scanned = *m_scannedSources[index];
  // Looked up by letter, not by DriveIndex, since a rebuilt list may hold the drive at another
  // position.
  const DriveInfo* drive = DriveByLetter(file.DriveLetter);
  if (drive == nullptr || drive->Source != scanned.Source || drive->Extent != scanned.Extent ||
      drive->Identity != scanned.Identity)
    return nullptr;
  return drive;
}

const DriveInfo* Catalogue::DriveByLetter(char letter) const {
  // The cast to unsigned char matters: std::tolower is undefined for negative values other than
  // EOF.
  const char wanted = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  for (const DriveInfo& drive : Drives)
    if (drive.Letter == wanted) return &drive;
  return nullptr;
}

DriveInfo* Catalogue::CurrentDriveInfo() {
  if (CurrentDrive < 0 || static_cast<std::size_t>(CurrentDrive) >= Drives.size()) return nullptr;
  return &Drives[static_cast<std::size_t>(CurrentDrive)];
}

const DriveInfo* Catalogue::CurrentDriveInfo() const {
  if (CurrentDrive < 0 || static_cast<std::size_t>(CurrentDrive) >= Drives.size()) return nullptr;
  return &Drives[static_cast<std::size_t>(CurrentDrive)];
}

std::string DriveName(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ":";
}

std::string DriveRoot(char letter) { return DriveName(letter) + "\\"; }

std::vector<std::int32_t> Catalogue::TickedFiles() const {
  std::vector<std::int32_t> ticked;
  for (std::int32_t j = 0; j < FoundCount(); ++j)
    if (FoundFiles[static_cast<std::size_t>(j)].Checked == 1) ticked.push_back(j);
  return ticked;
}

__int128 Catalogue::TickedBytes() const {
  __int128 bytes = 0;
  // Removed files don't count, as RemoveFoundFile sets their Checked to 0.
  for (const TFoundFile& file : FoundFiles)
    if (file.Checked == 1) bytes += CountedSize(file);
  return bytes;
}

}  // namespace nuvrel
