#include "exfat/exfat_scan.h"

#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "exfat/exfat_entry.h"
#include "exfat/exfat_undelete.h"
#include "exfat/exfat_volume.h"

namespace nuvrel::exfat {
namespace {

constexpr std::int32_t kFirstDirId = kRootFolderId;          // the directory table numbers its entries from 5
constexpr std::int32_t kRootParentId = 4;                    // an id no directory has
constexpr int kPathDepth = 20;                               // only the innermost folders are named
constexpr std::int64_t kProgressEvery = 100;                 // live files
constexpr std::uint64_t kMostDirectoryBytes = 256ULL << 20;  // no exFAT directory is larger

// A directory to walk, as its parent's entry set gives it.
struct SubDirectory {
  std::uint32_t firstCluster = 0;
  std::uint64_t bytes = 0;  // 0 for the root, whose chain alone says where it ends
  bool contiguous = false;
  std::string name;
  bool deleted = false;
  std::int32_t parentId = kRootParentId;
};

// One directory being walked: its clusters, and the next entry to read.
struct DirWalk {
  std::int32_t id = 0;
  bool deleted = false;
  bool contiguous = false;
  std::vector<std::uint32_t> clusters;
  std::size_t next = 0;
  bool ended = false;
};

class ExFatScanner {
 public:
  ExFatScanner(const RunContext& context, Catalogue& catalogue, DriveInfo& drive, ExFatVolume& volume)
      : m_context(context),
        m_catalogue(catalogue),
        m_drive(drive),
        m_volume(volume),
        m_layout(volume.layout()),
        m_entriesPerCluster(static_cast<std::size_t>(volume.layout().ClusterBytes()) / entry::kBytes),
        m_usedBytes(drive.TotalBytes - drive.FreeBytes) {}

  void run() {
    m_context.facts.partBegins();
    walkTree({m_layout.Boot().rootCluster, 0, false, DriveName(m_drive.Letter), false, kRootParentId});
    m_context.facts.progress(1, 1);
  }

 private:
  // Depth first, each subdirectory walked at once before the next entry of
  // its parent; on an explicit stack, so that deep or hostile trees cannot
  // exhaust the call stack.
  void walkTree(const SubDirectory& root) {
    std::vector<DirWalk> stack;
    enter(root, stack);
    while (!stack.empty()) {
      if (stack.back().ended || m_context.stop) {
        stack.pop_back();
        continue;
      }
      if (std::optional<SubDirectory> sub = walkEntry(stack.back())) enter(*sub, stack);
    }
  }

  void enter(const SubDirectory& dir, std::vector<DirWalk>& stack) {
    // A deleted folder whose first cluster is in use again holds something
    // else's bytes by now: nothing of its own.
    if (dir.deleted && m_volume.BitmapKnown() && !m_volume.IsFree(dir.firstCluster)) return;
    std::vector<std::uint32_t> clusters = directoryClusters(dir);
    if (clusters.empty()) return;
    const std::int32_t id = addDirectory(dir);
    stack.push_back(DirWalk{id, dir.deleted, dir.contiguous, std::move(clusters)});
  }

  // The directory's clusters, each claimed: one already walked ends the list
  // there, which ends chains that loop and folders that point back up.
  std::vector<std::uint32_t> directoryClusters(const SubDirectory& dir) {
    const auto clusterBytes = static_cast<std::uint64_t>(m_layout.ClusterBytes());
    std::vector<std::uint32_t> clusters;
    if (dir.bytes == 0) {
      clusters = ChainClusters(dir.firstCluster, m_layout.ClusterCount(), m_volume.reader(), m_layout);
    } else {
      const std::uint64_t count = (dir.bytes + clusterBytes - 1) / clusterBytes;
      if (dir.contiguous) {
        for (std::uint64_t k = 0;
             k < count && m_layout.OnVolume(std::int64_t{dir.firstCluster} + static_cast<std::int64_t>(k)); ++k)
          clusters.push_back(static_cast<std::uint32_t>(dir.firstCluster + k));
      } else {
        clusters = ChainClusters(dir.firstCluster, count, m_volume.reader(), m_layout);
      }
    }
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      if (!m_walked.insert(clusters[k]).second) {
        clusters.resize(k);
        break;
      }
    }
    return clusters;
  }

  std::int32_t addDirectory(const SubDirectory& dir) {
    const auto id = static_cast<std::int32_t>(m_dirTable.size()) + kFirstDirId;
    m_dirTable.push_back(TFolderEntry{id, 0, static_cast<std::int32_t>(dir.firstCluster), dir.parentId, dir.name,
                                      static_cast<std::uint8_t>(dir.deleted ? 1 : 0)});
    return id;
  }

  [[nodiscard]] std::size_t entryCount(const DirWalk& w) const { return w.clusters.size() * m_entriesPerCluster; }

  [[nodiscard]] std::int64_t entryOffset(const DirWalk& w, std::size_t index) const {
    return m_layout.ClusterOffset(w.clusters[index / m_entriesPerCluster]) +
           static_cast<std::int64_t>(index % m_entriesPerCluster * entry::kBytes);
  }

  // Reads up to count entries from index on into set; the number read.
  std::size_t readEntries(const DirWalk& w, std::size_t index, std::size_t count, std::span<std::uint8_t> set) {
    std::size_t k = 0;
    for (; k < count && index + k < entryCount(w); ++k)
      if (m_volume.reader().Read(entry::kBytes, set.data() + k * entry::kBytes, entryOffset(w, index + k)) == 0) break;
    return k;
  }

  // One entry of a directory, or the set that starts there. Returns the
  // subdirectory to walk next, if the set is one.
  std::optional<SubDirectory> walkEntry(DirWalk& w) {
    m_context.facts.pump();
    if (w.next >= entryCount(w)) {
      w.ended = true;
      return std::nullopt;
    }
    std::array<std::uint8_t, kMaxSetBytes> bytes{};
    const std::size_t index = w.next;
    if (readEntries(w, index, 1, bytes) == 0) {
      w.ended = true;
      return std::nullopt;
    }
    ++w.next;
    const std::uint8_t type = bytes[entry::kType];
    // The end of the directory, unless a bad sector only reads as one.
    if (type == kTypeEndOfDirectory && m_volume.reader().UnreadableBytesIn(entryOffset(w, index), entry::kBytes) == 0) {
      w.ended = true;
      return std::nullopt;
    }
    if ((type | kInUse) != kTypeFile) return std::nullopt;
    const std::size_t wanted = std::min<std::size_t>(std::size_t{bytes[entry::kSecondaryCount]} + 1, kMaxSetEntries);
    const std::size_t read = readEntries(w, index, wanted, bytes);
    const std::optional<EntrySet> set = DecodeEntrySet(std::span(bytes).first(read * entry::kBytes));
    if (!set || !ValidName(set->name)) return std::nullopt;
    w.next = index + set->entries;
    const bool deleted = set->deleted || w.deleted;
    if (set->directory()) {
      if (set->dataLength == 0 || set->dataLength > kMostDirectoryBytes) return std::nullopt;
      return SubDirectory{
          set->firstCluster, set->dataLength, set->noFatChain, CutShortString(WideToAnsi(set->name)), deleted, w.id};
    }
    if (!deleted) {
      countLive(*set);
      return std::nullopt;
    }
    // An empty file has nothing to recover; the FAT engine does not list one either.
    if (set->dataLength > 0) addFoundFile(*set, w, index);
    return std::nullopt;
  }

  void countLive(const EntrySet& set) {
    m_liveBytes += static_cast<std::int64_t>(set.dataLength);
    if (++m_liveFiles % kProgressEvery == 0) m_context.facts.progress(m_liveBytes, m_usedBytes);
  }

  void addFoundFile(const EntrySet& set, const DirWalk& w, std::size_t index) {
    TFoundFile file;
    file.DriveIndex = m_catalogue.CurrentDrive;
    file.FileSystem = m_drive.FileSystem;
    file.DriveLetter = m_drive.Letter;
    file.RecordNo = m_catalogue.FoundCount();
    file.FirstCluster = set.firstCluster;
    file.Name = CutShortString(WideToAnsi(set.name));
    file.Path = buildPath(w.id);
    file.ParentId = w.id;
    file.Size = static_cast<std::int64_t>(std::min<std::uint64_t>(set.dataLength, INT64_MAX));
    file.Status = RateFile(m_volume, set);
    file.Created = set.created;
    file.Modified = set.modified;
    file.EntryCluster = w.clusters[index / m_entriesPerCluster];
    file.EntryOffset = static_cast<std::int32_t>(index % m_entriesPerCluster * entry::kBytes);
    file.EntryMark = set.fileType;
    file.Sequence = set.checksum;
    file.DirContiguous = w.contiguous;
    m_catalogue.AppendFoundFile(std::move(file));
    m_context.facts.filesFound(m_catalogue.FoundCount());
  }

  // The folder path of a directory; the folders on it enter the drive's
  // folder list. A directory enters the table before any directory inside
  // it, so the search position only ever moves down.
  std::string buildPath(std::int32_t id) {
    std::string path;
    std::int64_t searchFrom = static_cast<std::int64_t>(m_dirTable.size()) - 1;
    for (int steps = kPathDepth; id != kRootFolderId && steps > 0; --steps) {
      if (const TFolderEntry* known = m_catalogue.FindFolderEntry(id)) {
        path.insert(0, known->Name + '\\');
        id = known->ParentId;
        continue;
      }
      const std::int64_t index = std::int64_t{id} - kFirstDirId;
      if (index < 0 || index > searchFrom) break;
      searchFrom = index;
      const TFolderEntry& dir = m_dirTable[static_cast<std::size_t>(index)];
      m_catalogue.AddFolderEntry(dir.Id, dir.Name, dir.ParentId, dir.Deleted != 0);
      path.insert(0, dir.Name + '\\');
      id = dir.ParentId;
    }
    return DriveRoot(m_drive.Letter) + path;
  }

  const RunContext& m_context;
  Catalogue& m_catalogue;
  DriveInfo& m_drive;
  ExFatVolume& m_volume;
  const ExFatLayout& m_layout;
  std::size_t m_entriesPerCluster;
  std::vector<TFolderEntry> m_dirTable;
  std::unordered_set<std::uint32_t> m_walked;
  std::int64_t m_liveFiles = 0;
  std::int64_t m_liveBytes = 0;
  std::int64_t m_usedBytes = 0;
};

}  // namespace

Result<> ExFatScan(const RunContext& context, Catalogue& catalogue) {
  DriveInfo* drive = catalogue.CurrentDriveInfo();
  if (drive == nullptr) return Fault::DriveUnreadable;
  std::optional<ExFatVolume> volume = ExFatVolume::open(context, *drive);
  if (!volume) return Fault::DriveUnreadable;
  ExFatScanner(context, catalogue, *drive, *volume).run();
  return Done{};
}

}  // namespace nuvrel::exfat
