#include "dispatch/by_content.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/day_count.h"
#include "carve/recognise.h"
#include "volume/buffer.h"

namespace nuvrel {
namespace {

constexpr std::int64_t kHeadBytes = 512;
// File systems place clusters on multiples of the smallest sector: the files
// of a layout that an older format left begin on them.
constexpr std::int64_t kSectorBytes = 512;
// The free space is read in pieces this large: sequential reads at the speed of the disk.
constexpr std::int64_t kPieceBytes = std::int64_t{4} << 20;
constexpr std::uint16_t kReaderWindowSectors = 128;
// Ratings of a file found by its content: its structure checked out over
// contiguous clusters; its end was found but not every part checked, or it
// crossed clusters in use; its end had to be guessed.
constexpr std::int8_t kStatusEndFound = 80;
constexpr std::int8_t kStatusEndGuessed = 50;

// Reads what the source holds of length bytes at a volume offset: an image
// cut short holds nothing past its end, and a read across it would take the
// reader's zeros there for bytes. The bytes read from the first on; 0 when
// the reader did not deliver them.
std::int64_t readHeld(TBuffer& reader, std::uint8_t* into, std::int64_t offset, std::int64_t length) {
  const std::int64_t held = std::clamp<std::int64_t>(reader.SourceBytes() - offset, 0, length);
  if (held == 0 || reader.Read(static_cast<std::uint32_t>(held), into, offset) == 0) return 0;
  return held;
}

// One stretch of the free space as a stream: where it starts in the stream,
// and the clusters it covers.
struct Stretch {
  std::int64_t streamOffset = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// The free clusters from one of them on, in order, as one run of bytes
// that starts at a sector of the first: a file found by its content is taken
// to go on in the next free cluster. The free runs are looked up at the
// first read, so a cluster where no file starts (no recogniser reads further
// than its first bytes) costs nothing.
class FreeStream final : public carve::ByteSource {
 public:
  FreeStream(TBuffer& reader, const FreeClusters& clusters, std::int64_t firstCluster, std::int64_t startInCluster)
      : m_reader(reader), m_clusters(clusters), m_firstCluster(firstCluster), m_startInCluster(startInCluster) {}

  std::size_t read(std::int64_t offset, std::span<std::uint8_t> into) override {
    std::size_t copied = 0;
    forEachPiece(offset, static_cast<std::int64_t>(into.size()), [&](std::int64_t volumeOffset, std::int64_t length) {
      const std::int64_t got = readHeld(m_reader, into.data() + copied, volumeOffset, length);
      copied += static_cast<std::size_t>(got);
      return got == length;
    });
    return copied;
  }

  // Calls piece(volume offset, length) for the volume's bytes of the
  // stream's [offset, offset + length), in order, in reads of at most
  // kPieceBytes, until piece says false or the free space ends.
  template <typename Piece>
  void forEachPiece(std::int64_t offset, std::int64_t length, Piece&& piece) {
    const std::int64_t clusterBytes = m_clusters.clusterBytes;
    offset += m_startInCluster;
    while (length > 0) {
      const Stretch* stretch = stretchHolding(offset);
      if (stretch == nullptr) return;
      const std::int64_t inStretch = offset - stretch->streamOffset;
      const std::int64_t n = std::min({length, (stretch->to - stretch->from) * clusterBytes - inStretch, kPieceBytes});
      if (!piece(m_clusters.offsetOf(stretch->from) + inStretch, n)) return;
      offset += n;
      length -= n;
    }
  }

  // Whether the stream's first length bytes lie on clusters that follow each other.
  bool contiguous(std::int64_t length) {
    const Stretch* first = stretchHolding(0);
    return first != nullptr && (first->to - first->from) * m_clusters.clusterBytes >= m_startInCluster + length;
  }

 private:
  const Stretch* stretchHolding(std::int64_t offset) {
    if (!m_started) start();
    while (m_stretches.empty() || offset >= end(m_stretches.back())) {
      if (m_next == m_clusters.free.end()) return nullptr;
      const std::int64_t at = m_stretches.empty() ? 0 : end(m_stretches.back());
      m_stretches.push_back({at, m_next->first, m_next->second});
      ++m_next;
    }
    const auto it = std::upper_bound(m_stretches.begin(), m_stretches.end(), offset,
                                     [](std::int64_t at, const Stretch& s) { return at < s.streamOffset; });
    return &*std::prev(it);
  }

  void start() {
    m_started = true;
    m_next = m_clusters.free.firstEndingAfter(m_firstCluster);
    // From a cluster in use nothing follows.
    if (m_next == m_clusters.free.end() || m_next->first > m_firstCluster) {
      m_next = m_clusters.free.end();
      return;
    }
    m_stretches.push_back({0, m_firstCluster, m_next->second});
    ++m_next;
  }

  [[nodiscard]] std::int64_t end(const Stretch& s) const {
    return s.streamOffset + (s.to - s.from) * m_clusters.clusterBytes;
  }

  TBuffer& m_reader;
  const FreeClusters& m_clusters;
  std::int64_t m_firstCluster;
  std::int64_t m_startInCluster;
  bool m_started = false;
  RangeSet::Ranges::const_iterator m_next;
  std::vector<Stretch> m_stretches;
};

std::int8_t statusOf(const carve::Recognised& found, bool contiguous, std::int64_t unreadableBytes) {
  std::int8_t status = !found.endFound                 ? kStatusEndGuessed
                       : found.validated && contiguous ? kStatusIntact
                                                       : kStatusEndFound;
  // What lies on sectors that could not be read is lost.
  if (unreadableBytes > 0 && found.length > 0)
    status = static_cast<std::int8_t>(std::max<std::int64_t>(
        1, status - (status * std::min(unreadableBytes, found.length) + found.length - 1) / found.length));
  return status;
}

std::int64_t unreadableIn(TBuffer& reader, FreeStream& stream, std::int64_t length) {
  std::int64_t bytes = 0;
  stream.forEachPiece(0, length, [&](std::int64_t volumeOffset, std::int64_t n) {
    bytes += reader.UnreadableBytesIn(volumeOffset, n);
    return true;
  });
  return bytes;
}

// Where a file found by its content starts: a cluster, and a sector in it.
struct Start {
  std::int64_t cluster = 0;
  std::int64_t inCluster = 0;  // bytes
};

TFoundFile foundFile(const DriveInfo& drive, std::int32_t driveIndex, const FreeClusters& clusters, Start start,
                     const carve::Recognised& found) {
  TFoundFile file;
  // Named, and numbered in the list (c:N), by the sector where it starts:
  // each is its own, also where two start in one cluster.
  const std::int64_t sector = (clusters.offsetOf(start.cluster) + start.inCluster) / kSectorBytes;
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "%08lld.", static_cast<long long>(sector));
  file.Name = name.data() + std::string(found.extension);
  file.Path = DriveRoot(drive.Letter) + "Found by content\\" + found.extension + "\\";
  file.FirstCluster = start.cluster;
  file.StartInCluster = static_cast<std::int32_t>(start.inCluster);
  file.RecordNo = static_cast<std::int32_t>(std::min<std::int64_t>(sector, std::numeric_limits<std::int32_t>::max()));
  file.Size = found.length;
  if (found.made > 0) file.Created = file.Modified = kUnixEpochDays + static_cast<double>(found.made) / kSecondsPerDay;
  file.DriveIndex = driveIndex;
  file.FileSystem = drive.FileSystem;
  file.DriveLetter = drive.Letter;
  file.ByContent = true;
  return file;
}

// The clusters where files the entry scan found begin, each with the
// largest size found there: not listed again, nor what lies inside them.
std::unordered_map<std::int64_t, std::int64_t> startsOfFoundFiles(const Catalogue& catalogue) {
  std::unordered_map<std::int64_t, std::int64_t> starts;
  for (const TFoundFile& file : catalogue.FoundFiles)
    if (file.DriveIndex == catalogue.CurrentDrive && file.FirstCluster > 0 && !file.ByContent) {
      std::int64_t& size = starts[file.FirstCluster];
      size = std::max(size, file.Size);
    }
  return starts;
}

// The search over the free space in order: the start of every free cluster,
// and where clusters hold more than a sector, every sector start in them. A
// file found covers the sectors its length takes in the stream; nothing is
// looked for there.
class Search {
 public:
  Search(const RunContext& context, Catalogue& catalogue, const DriveInfo& drive, TBuffer& reader,
         const FreeClusters& clusters)
      : m_context(context),
        m_catalogue(catalogue),
        m_drive(drive),
        m_reader(reader),
        m_clusters(clusters),
        m_total(clusters.free.total()),
        m_foundStarts(startsOfFoundFiles(catalogue)) {}

  void run() {
    m_context.facts.partBegins();
    const std::int64_t clusterBytes = m_clusters.clusterBytes;
    const std::int64_t clustersPerPiece = std::max<std::int64_t>(1, kPieceBytes / clusterBytes);
    std::vector<std::uint8_t> piece;
    for (const auto& [from, to] : m_clusters.free) {
      for (std::int64_t first = from; first < to && !m_context.stop; first += clustersPerPiece) {
        const std::int64_t count = std::min(clustersPerPiece, to - first);
        m_context.facts.pump();
        m_context.facts.progress(m_done, m_total);
        if (m_skipUntil >= (m_done + count) * clusterBytes) {
          m_done += count;
          continue;
        }
        piece.resize(static_cast<std::size_t>(count * clusterBytes));
        // What the source does not hold or give is no file's start.
        const std::int64_t got =
            readHeld(m_reader, piece.data(), m_clusters.offsetOf(first), static_cast<std::int64_t>(piece.size()));
        std::fill(piece.begin() + got, piece.end(), 0);
        for (std::int64_t i = 0; i < count; ++i, ++m_done)
          lookInCluster(first + i,
                        std::span<const std::uint8_t>(piece).subspan(static_cast<std::size_t>(i * clusterBytes),
                                                                     static_cast<std::size_t>(clusterBytes)));
      }
    }
    if (!m_context.stop) m_context.facts.progress(m_total, m_total);
  }

 private:
  void lookInCluster(std::int64_t cluster, std::span<const std::uint8_t> bytes) {
    const std::int64_t clusterBytes = m_clusters.clusterBytes;
    for (std::int64_t inCluster = 0; inCluster < clusterBytes; inCluster += kSectorBytes) {
      const std::int64_t position = m_done * clusterBytes + inCluster;
      if (position < m_skipUntil) continue;
      const auto head = bytes.subspan(static_cast<std::size_t>(inCluster),
                                      static_cast<std::size_t>(std::min(kHeadBytes, clusterBytes - inCluster)));
      lookAt({cluster, inCluster}, position, head);
    }
  }

  void lookAt(Start start, std::int64_t position, std::span<const std::uint8_t> head) {
    if (start.inCluster == 0) {
      if (const auto found = m_foundStarts.find(start.cluster); found != m_foundStarts.end()) {
        // The entry scan's file: whatever lies inside it is part of it.
        skip(position, found->second);
        return;
      }
    }
    FreeStream stream(m_reader, m_clusters, start.cluster, start.inCluster);
    const std::optional<carve::Recognised> found =
        carve::Recognise(head, stream, start.inCluster == 0 ? carve::StartKind::Cluster : carve::StartKind::Sector);
    if (!found || found->length <= 0) return;
    TFoundFile file = foundFile(m_drive, m_catalogue.CurrentDrive, m_clusters, start, *found);
    file.ParentId = folderOf(found->extension);
    file.Status = statusOf(*found, stream.contiguous(found->length), unreadableIn(m_reader, stream, found->length));
    m_catalogue.AppendFoundFile(std::move(file));
    m_context.facts.filesFound(m_catalogue.FoundCount());
    skip(position, found->length);
  }

  // The folder "Found by content\<type>" of the drive's folder tree, added
  // with the first file of the type, after every folder the scan listed.
  std::int32_t folderOf(const std::string& extension) {
    if (m_typeFolders.empty()) {
      for (const TFolderEntry& folder : m_drive.Folders.entries()) m_nextFolderId = std::max(m_nextFolderId, folder.Id);
      m_foundByContentFolder = ++m_nextFolderId;
      m_catalogue.AddFolderEntry(m_foundByContentFolder, "Found by content", kRootFolderId, false);
    }
    auto [folder, added] = m_typeFolders.try_emplace(extension, 0);
    if (added) {
      folder->second = ++m_nextFolderId;
      m_catalogue.AddFolderEntry(folder->second, extension, m_foundByContentFolder, false);
    }
    return folder->second;
  }

  void skip(std::int64_t position, std::int64_t length) {
    const std::int64_t sectors = std::max<std::int64_t>(1, (length + kSectorBytes - 1) / kSectorBytes);
    m_skipUntil = std::max(m_skipUntil, position + sectors * kSectorBytes);
  }

  const RunContext& m_context;
  Catalogue& m_catalogue;
  const DriveInfo& m_drive;
  TBuffer& m_reader;
  const FreeClusters& m_clusters;
  const std::int64_t m_total;
  std::unordered_map<std::int64_t, std::int64_t> m_foundStarts;
  std::map<std::string, std::int32_t> m_typeFolders;
  std::int32_t m_nextFolderId = kRootFolderId;
  std::int32_t m_foundByContentFolder = 0;
  std::int64_t m_done = 0;       // free clusters passed, in stream order
  std::int64_t m_skipUntil = 0;  // the first byte of the stream of all free clusters looked at again
};

class OpenForContent final : public OpenVolume {
 public:
  OpenForContent(std::unique_ptr<TBuffer> reader, FreeClusters clusters)
      : m_reader(std::move(reader)), m_clusters(std::move(clusters)) {}

  void forgetReads() override { m_reader->ForgetWindow(); }

  TBuffer& reader() override { return *m_reader; }

  // The free clusters from its first on, as the search read them.
  Result<FileRuns> runs(const TFoundFile& file) override {
    FreeStream stream(*m_reader, m_clusters, file.FirstCluster, file.StartInCluster);
    if (!stillAsFound(file, stream)) return Fault::ContentChanged;
    FileRuns runs(file.Size, m_clusters.clusterBytes, m_clusters.firstClusterOffset);
    stream.forEachPiece(0, file.Size, [&runs](std::int64_t volumeOffset, std::int64_t length) {
      runs.source(volumeOffset, length);
      return true;
    });
    return runs;
  }

  Result<> wipe(const TFoundFile& /*file*/) override { return Fault::NoEntriesOfItsOwn; }

 private:
  // Its clusters are still free and its content still starts as found: a
  // cluster taken by a new file since would give that file's bytes.
  bool stillAsFound(const TFoundFile& file, FreeStream& stream) {
    if (file.StartInCluster < 0 || file.StartInCluster >= m_clusters.clusterBytes) return false;
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min(kHeadBytes, m_clusters.clusterBytes - file.StartInCluster)));
    if (stream.read(0, head) != head.size()) return false;
    const std::optional<carve::Recognised> found =
        carve::Recognise(head, stream, file.StartInCluster == 0 ? carve::StartKind::Cluster : carve::StartKind::Sector);
    return found && found->length == file.Size && file.Name.ends_with(std::string(".") + found->extension);
  }

  std::unique_ptr<TBuffer> m_reader;
  FreeClusters m_clusters;
};

}  // namespace

Result<> SearchByContent(const RunContext& context, const Engine& engine, Catalogue& catalogue) {
  const DriveInfo* drive = catalogue.CurrentDriveInfo();
  if (drive == nullptr) return Fault::DriveUnreadable;
  Result<FreeClusters> clusters = engine.freeClusters(context, *drive);
  if (!clusters) return clusters.failure();
  if (clusters->clusterBytes <= 0) return Fault::NoClusterSize;
  TBuffer reader(context.facts, *drive, kReaderWindowSectors);
  if (!reader.Opened) return reader.Opened.failure();
  Search(context, catalogue, *drive, reader, *clusters).run();
  return Done{};
}

Result<std::unique_ptr<OpenVolume>> OpenForFilesByContent(const RunContext& context, const Engine& engine,
                                                          const DriveInfo& drive) {
  Result<FreeClusters> clusters = engine.freeClusters(context, drive);
  if (!clusters) return clusters.failure();
  if (clusters->clusterBytes <= 0) return Fault::NoClusterSize;
  auto reader = std::make_unique<TBuffer>(context.facts, drive, kReaderWindowSectors);
  if (!reader->Opened) return reader->Opened.failure();
  return std::unique_ptr<OpenVolume>(std::make_unique<OpenForContent>(std::move(reader), std::move(*clusters)));
}

}  // namespace nuvrel
