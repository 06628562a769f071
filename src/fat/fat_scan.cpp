#include "fat/fat_scan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "base/le_view.h"
#include "fat/fat_entry.h"
#include "fat/fat_undelete.h"
#include "fat/fat_volume.h"

namespace nuvrel::fat {
namespace {

constexpr std::int32_t kFirstDirId = kRootFolderId;  // DirTable numbers its entries from 5
constexpr std::int32_t kRootParentId = 4;            // an id no directory has
constexpr int kPathDepth = 20;                       // only the innermost folders are named
constexpr std::int64_t kProgressEvery = 100;         // live files

using Entry = std::array<std::uint8_t, entry::kBytes>;

// Where a directory entry lies: its cluster (0 in the fixed root area) and
// the byte offset within it.
struct EntryPlace {
  std::uint32_t cluster = 0;
  std::int64_t offset = 0;
};

// One directory being walked.
struct DirWalk {
  std::int32_t id;
  bool deleted;
  bool rootArea;            // the fixed root area of FAT12/FAT16
  std::uint32_t cluster;    // current cluster of the directory's chain
  std::int64_t offset = 0;  // within the current cluster or the root area
  std::int64_t read = 0;    // bytes of entries read in this directory
  bool rootExhausted = false;
  bool ended = false;
  // The last entry read lies on a sector the source would not give: its
  // zeros are no end of the directory.
  bool onBadSector = false;
};

struct SubDirectory {
  std::uint32_t firstCluster;
  std::string name;
  bool deleted;
  std::int32_t parentId;
};

class FatScanner {
 public:
  FatScanner(const RunContext& context, Catalogue& catalogue, DriveInfo& drive, FatVolume& volume, TBuffer& chainReader)
      : m_context(context),
        m_catalogue(catalogue),
        m_drive(drive),
        m_volume(volume),
        m_chain(chainReader),
        m_layout(volume.layout),
        m_usedBytes(drive.TotalBytes - drive.FreeBytes) {}

  void run() {
    m_context.facts.partBegins();
    const std::string rootName = DriveName(m_drive.Letter);
    const std::uint32_t root = m_layout.FatWidth() == 32 ? m_layout.Boot().RootCluster : 0;
    walkTree({root, rootName, false, kRootParentId});
    if (m_context.options.SearchLostFolders) findLostFolders();
    m_context.facts.progress(1, 1);
  }

 private:
  // Depth first, each subdirectory walked at once before the next entry of
  // its parent; kept on an explicit stack so that deep or hostile trees
  // cannot exhaust the call stack.
  void walkTree(const SubDirectory& root) {
    std::vector<DirWalk> stack;
    enter(root, stack);
    while (!stack.empty()) {
      if (stack.back().ended || m_context.stop) {
        stack.pop_back();
        continue;
      }
      std::optional<SubDirectory> sub = walkEntry(stack.back());
      if (sub) enter(*sub, stack);
    }
  }

  // Folders that no folder leads to any more (their entry was reused or its
  // chain is gone) still hold their files' entries: a free cluster that no
  // walk has read and that starts with a directory's "." and ".." entries is
  // one. Each is walked as a deleted folder "Lost folder N" of the root.
  void findLostFolders() {
    constexpr std::uint32_t kPumpEvery = 64;
    constexpr std::uint32_t kProgressEvery = 4096;
    const std::uint64_t last = std::uint64_t{m_layout.DriveClusterCount()} + 1;
    int found = 0;
    for (std::uint64_t c = 2; c <= last && !m_context.stop; ++c) {
      const auto cluster = static_cast<std::uint32_t>(c);
      if (cluster % kPumpEvery == 0) m_context.facts.pump();
      if (cluster % kProgressEvery == 0)
        m_context.facts.progress(static_cast<std::int64_t>(c), static_cast<std::int64_t>(last));
      if (m_walkedClusters.count(cluster) != 0 || m_visitedFirstClusters.count(cluster) != 0) continue;
      if (ReadFatEntry(cluster, m_chain, m_layout) != 0 || !startsADirectory(cluster)) continue;
      walkTree({cluster, "Lost folder " + std::to_string(++found), true, kFirstDirId});
    }
  }

  bool startsADirectory(std::uint32_t cluster) {
    std::array<Entry, 2> entries{};
    const std::int64_t offset = m_layout.ClusterOffset(cluster);
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (m_volume.volumeReader->Read(entry::kBytes, entries[k].data(),
                                      offset + static_cast<std::int64_t>(k * entry::kBytes)) !=
          static_cast<std::int64_t>(entry::kBytes))
        return false;
      if ((EntryAttributes(entries[k]) & kAttrDirectory) == 0) return false;
    }
    return TrimmedBase(entries[0]) == "." && TrimmedBase(entries[1]) == "..";
  }

  void enter(const SubDirectory& dir, std::vector<DirWalk>& stack) {
    // A directory whose first cluster is already in the table is never walked
    // twice: this also ends directories that point back up.
    // A deleted folder whose first cluster the FAT gives to something again
    // holds another folder's or file's entries by now: nothing of its own.
    // It must not claim the cluster either, or the live folder there would
    // never be walked.
    if (dir.deleted && dir.firstCluster >= 2 && ReadFatEntry(dir.firstCluster, m_chain, m_layout) != 0) return;
    if (!m_visitedFirstClusters.insert(dir.firstCluster).second) return;
    const std::int32_t id = AddScanDir(dir);
    const bool rootArea = m_layout.FatWidth() != 32 && dir.firstCluster == 0;
    stack.push_back(DirWalk{id, dir.deleted, rootArea, dir.firstCluster});
  }

  std::int32_t AddScanDir(const SubDirectory& dir) {
    if (m_dirTable.size() % 1000 == 0) m_dirTable.reserve(m_dirTable.size() + 1000);
    const auto id = static_cast<std::int32_t>(m_dirTable.size()) + kFirstDirId;
    m_dirTable.push_back(TFolderEntry{id, 0, static_cast<std::int32_t>(dir.firstCluster), dir.parentId, dir.name,
                                      static_cast<std::uint8_t>(dir.deleted ? 1 : 0)});
    return id;
  }

  [[nodiscard]] bool chainEnded(const DirWalk& w) const {
    return w.rootArea ? w.rootExhausted : m_layout.IsEndOfChain(w.cluster);
  }

  // A directory cluster outside the data area cannot be read; one already
  // read belongs to a chain that loops or is cross-linked.
  bool claimCluster(std::uint32_t cluster) {
    const std::uint64_t last = std::uint64_t{m_layout.DriveClusterCount()} + 1;
    if (cluster < 2 || cluster > last) return false;
    return m_walkedClusters.insert(cluster).second;
  }

  // Reads the entry at the walk's position, moves past it and, at the end of
  // a cluster, on to the next cluster of the chain. False when nothing was read.
  bool readNext(DirWalk& w, Entry& out, EntryPlace& place) {
    std::int64_t position = 0;
    if (w.rootArea) {
      if (w.rootExhausted) return false;
      position = m_layout.RootAreaOffset() + w.offset;
    } else {
      if (w.offset == 0 && !claimCluster(w.cluster)) return false;
      position = m_layout.ClusterOffset(w.cluster) + w.offset;
    }
    if (m_volume.volumeReader->Read(entry::kBytes, out.data(), position) != static_cast<std::int64_t>(entry::kBytes))
      return false;
    w.onBadSector = m_volume.volumeReader->UnreadableBytesIn(position, entry::kBytes) > 0;
    place = {w.rootArea ? 0 : w.cluster, w.offset};
    w.offset += entry::kBytes;
    w.read += entry::kBytes;
    if (w.rootArea) {
      if (m_layout.RootAreaBytes() - w.offset < static_cast<std::int64_t>(entry::kBytes)) w.rootExhausted = true;
    } else if (m_layout.ClusterBytes() - w.offset < static_cast<std::int64_t>(entry::kBytes)) {
      w.cluster = NextCluster(w.cluster, w.deleted, m_chain, m_layout);
      w.offset = 0;
    }
    return true;
  }

  // One entry of a directory: its long-name run, its name and times, and what
  // it is. Returns the subdirectory to walk next, if the entry is one.
  std::optional<SubDirectory> walkEntry(DirWalk& w) {
    m_context.facts.pump();
    Entry e{};
    EntryPlace place;
    if (!readNext(w, e, place)) {
      w.ended = true;
      return std::nullopt;
    }
    // The first cluster of a deleted directory may belong to something else by now.
    if (w.deleted && w.read == static_cast<std::int64_t>(entry::kBytes) && TrimmedBase(e) != ".") {
      w.ended = true;
      return std::nullopt;
    }

    std::string name;
    bool longName = false;
    if (EntryAttributes(e) == kAttrLongName) {
      longName = true;
      Entry e2 = e;
      name = LongNamePart(e2);
      EntryPlace ignored;
      while (readNext(w, e2, ignored) && !chainEnded(w) && EntryAttributes(e2) == kAttrLongName)
        name.insert(0, LongNamePart(e2));
      e = e2;
    } else {
      name = ShortName(e);
    }
    // The padding of a long-name entry converts to "?".
    while (!name.empty() && name.back() == '?') name.pop_back();

    const LeView fields(e);
    const double modified = FatDateTime(*fields.u16(entry::kModifiedDate), *fields.u16(entry::kModifiedTime));
    const double created = FatDateTime(*fields.u16(entry::kCreatedDate), *fields.u16(entry::kCreatedTime));
    const std::uint8_t attributes = EntryAttributes(e);
    const bool deletedEntry = e[0] == kDeletedMark;

    std::optional<SubDirectory> sub;
    if (ValidFileName(name) && ValidAttributes(attributes) && ShortNameBytesValid(e)) {
      const bool directory = (attributes & kAttrDirectory) != 0;
      const bool label = (attributes & kAttrVolumeLabel) != 0;
      if (directory && !label && e[0] != kDotMark) {
        if (deletedEntry) {
          sub = SubDirectory{EntryFirstCluster(e), longName ? name : MarkLostFirstByte(name, true), true, w.id};
        } else {
          // A live directory inside a deleted one counts as deleted too.
          sub = SubDirectory{EntryFirstCluster(e), name, w.deleted, w.id};
        }
      }
      if (attributes != kAttrLongName && !directory && !deletedEntry && !name.empty() && !w.deleted) {
        m_liveBytes += EntrySize(e);
        ++m_liveFiles;
      }
      if (m_liveFiles % kProgressEvery == 0 && m_liveBytes > 0) {
        m_context.facts.progress(m_liveBytes, m_usedBytes);
      }
      if (!directory && !label && !name.empty() && EntrySize(e) != 0 && (deletedEntry || w.deleted))
        addFoundFile(e, longName || !deletedEntry ? name : MarkLostFirstByte(name, false), w.id, place, created,
                     modified);
    }
    if ((name.empty() && !w.onBadSector) || chainEnded(w)) w.ended = true;
    return sub;
  }

  void addFoundFile(const Entry& e, const std::string& name, std::int32_t dirId, const EntryPlace& place,
                    double created, double modified) {
    Catalogue& catalogue = m_catalogue;
    TFoundFile file;
    file.DriveIndex = catalogue.CurrentDrive;
    file.FileSystem = m_drive.FileSystem;
    file.DriveLetter = m_drive.Letter;
    file.RecordNo = catalogue.FoundCount();
    file.FirstCluster = EntryFirstCluster(e);
    file.Name = name;
    file.Path = BuildFatPath(dirId);
    file.ParentId = dirId;
    file.Size = EntrySize(e);
    // A size the data area cannot hold is no file's size any more.
    file.Status =
        file.Size > std::int64_t{m_layout.DriveClusterCount()} * m_layout.ClusterBytes()
            ? kStatusOverwritten
            : CheckRecoveryQuality(m_context.facts, m_layout, *m_volume.fatReader, EntryFirstCluster(e), file.Size);
    file.Created = created;
    file.Modified = modified;
    file.EntryCluster = place.cluster;
    file.EntryOffset = static_cast<std::int32_t>(place.offset);
    file.EntryMark = e[entry::kName];
    catalogue.AppendFoundFile(std::move(file));
    m_context.facts.filesFound(catalogue.FoundCount());
  }

  // The folder path of a directory; the folders on it enter the drive's
  // folder list. A directory enters the table before any directory inside
  // it, so the search position only ever moves down.
  std::string BuildFatPath(std::int32_t id) {
    std::string path;
    std::int64_t searchFrom = static_cast<std::int64_t>(m_dirTable.size()) - 1;
    Catalogue& catalogue = m_catalogue;
    for (int steps = kPathDepth; id != kRootFolderId && steps > 0; --steps) {
      if (const TFolderEntry* known = catalogue.FindFolderEntry(id)) {
        path.insert(0, known->Name + '\\');
        id = known->ParentId;
        continue;
      }
      // Ids in the table are its index + 5, so a downward search from the
      // position finds id exactly when its index is not above the position.
      const std::int64_t index = std::int64_t{id} - kFirstDirId;
      if (index < 0 || index > searchFrom) break;
      searchFrom = index;
      const TFolderEntry& dir = m_dirTable[static_cast<std::size_t>(index)];
      catalogue.AddFolderEntry(dir.Id, dir.Name, dir.ParentId, dir.Deleted != 0);
      path.insert(0, dir.Name + '\\');
      id = dir.ParentId;
    }
    return DriveRoot(m_drive.Letter) + path;
  }

  const RunContext& m_context;
  Catalogue& m_catalogue;
  DriveInfo& m_drive;
  FatVolume& m_volume;
  TBuffer& m_chain;
  const FatLayout& m_layout;
  std::vector<TFolderEntry> m_dirTable;
  std::unordered_set<std::uint32_t> m_visitedFirstClusters;
  std::unordered_set<std::uint32_t> m_walkedClusters;
  std::int64_t m_liveFiles = 0;
  std::int64_t m_liveBytes = 0;
  std::int64_t m_usedBytes = 0;
};

}  // namespace

Result<> FatScan(const RunContext& context, Catalogue& catalogue) {
  DriveInfo* drive = catalogue.CurrentDriveInfo();
  if (drive == nullptr) return Fault::DriveUnreadable;
  std::optional<FatVolume> volume = FatVolume::open(context, *drive, context.options.DataBufferSectors);
  if (!volume) return Fault::DriveUnreadable;
  TBuffer chainReader(context.facts, *drive, context.options.DataBufferSectors, FatVolumeSectors);
  FatScanner(context, catalogue, *drive, *volume, chainReader).run();
  return Done{};
}

}  // namespace nuvrel::fat
