#include "ntfs/ntfs_scan.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/le_view.h"
#include "ntfs/ntfs_names.h"
#include "ntfs/ntfs_volume.h"

namespace nuvrel::ntfs {
namespace {

constexpr std::int64_t kRootRecord = 5;
constexpr int kPathDepth = 20;
constexpr std::int64_t kPanelEvery = 100;

bool blankName(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

class MftScanner {
 public:
  MftScanner(const RunContext& context, Catalogue& catalogue, DriveInfo& drive, NtfsVolume& volume)
      : m_context(context), m_catalogue(catalogue), m_drive(drive), m_volume(volume) {}

  Result<> ScanMft() {
    const auto bitmapAttribute = FindAttribute(m_volume.MftRecordZero(), kBitmap, 0);
    if (!bitmapAttribute) return Fault::MftBitmapMissing;
    const std::uint32_t records = m_volume.RecordCount();
    const std::vector<std::uint8_t> mftBitmap =
        m_volume.ReadAttributeValue(*bitmapAttribute, (std::size_t{records} + 7) / 8);
    m_context.facts.partBegins();
    MftWalk walk(m_volume);
    for (std::int64_t i = 0; i < records; ++i) {
      m_context.facts.pump();
      if (m_context.stop) break;
      // Records in use cost no read; bits the bitmap does not hold count as in use.
      if (TestBit(mftBitmap, static_cast<std::uint64_t>(i)).value_or(true)) continue;
      const auto record = walk.Record(i);
      if (!record || (record->flags() & (disk::record::kInUse | disk::record::kDirectory)) != 0) continue;
      const ChosenName chosen = ChooseName(record->bytes);
      if (blankName(chosen.name)) continue;
      addFoundFile(i, *record, chosen);
      if (i % kPanelEvery == 0) {
        m_context.facts.filesFound(m_catalogue.FoundCount());
        m_context.facts.progress(i, records);
      }
    }
    m_context.facts.progress(1, 1);
    return Done{};
  }

 private:
  void addFoundFile(std::int64_t number, const RecordView& record, const ChosenName& chosen) {
    Catalogue& catalogue = m_catalogue;
    TFoundFile file;
    file.DriveIndex = catalogue.CurrentDrive;
    file.FileSystem = m_drive.FileSystem;
    file.DriveLetter = m_drive.Letter;
    file.RecordNo = static_cast<std::int32_t>(number);
    file.Name = chosen.name;
    file.Path = parentPath(chosen.parent);
    file.ParentId = static_cast<std::int32_t>(chosen.parent);
    file.EntryCluster = record.lcn;
    file.EntryOffset = record.offset;
    file.Sequence = LeView(record.bytes).u16(disk::record::kSequence).value_or(0);
    if (const auto info = FindAttribute(record.bytes, kStandardInformation, 0)) {
      const LeView value(info->value());
      file.Created = NtfsTimeToDateTime(value.i64(disk::stdinfo::kCreated).value_or(0));
      file.Modified = NtfsTimeToDateTime(value.i64(disk::stdinfo::kRecordChanged).value_or(0));
    }
    // Each named stream is a found file of its own, listed after the file.
    std::vector<TFoundFile> streamFiles;
    if (m_context.options.IncludeStreams) {
      for (const NamedAttribute& stream : NamedAttributes(record.bytes, kData)) {
        TFoundFile& streamFile = streamFiles.emplace_back(file);
        streamFile.Name = chosen.name + ":" + stream.name;
        streamFile.Stream = stream.name;
        streamFile.Size = stream.attribute.dataSize();
        streamFile.Status = status(stream.attribute);
      }
    }
    if (const auto data = FindAttribute(record.bytes, kData, 0)) {
      file.Size = data->dataSize();
      file.Status = status(*data);
      // Where its content starts, so that a search of the free space by
      // content does not list the same file again.
      if (const auto first = data->nonResident() ? FindRun(*data, 0) : std::nullopt; first && first->lcn > 0)
        file.FirstCluster = first->lcn;
    } else {
      // No unnamed $DATA here (it may live in an extension record): nothing
      // this engine can judge or copy.
      file.Status = kStatusError;
    }
    catalogue.AppendFoundFile(std::move(file));
    for (TFoundFile& streamFile : streamFiles) catalogue.AppendFoundFile(std::move(streamFile));
  }

  // The share of the file's clusters that no other file has claimed since.
  std::int8_t status(const Attribute& data) {
    if (!data.nonResident()) return kStatusIntact;
    if ((data.flags() & disk::attr::kEncrypted) != 0) return kStatusEncrypted;
    std::int64_t free = 0;
    std::int64_t used = 0;
    std::int64_t vcn = 0;
    const std::int64_t totalClusters = m_volume.TotalClusters();
    // A file cannot own more clusters than the volume has: a run list that
    // claims more is damaged, and walking it would not end in time.
    for (std::int64_t left = data.lastVcn() + 1; left > 0 && free + used < totalClusters;) {
      const auto run = FindRun(data, vcn);
      if (!run || run->clustersLeft <= 0) break;
      const std::int64_t n = std::min(left, run->clustersLeft);
      if (run->lcn != 0) {
        if (run->lcn < 0 || run->lcn >= totalClusters) break;
        const std::int64_t last = run->lcn + std::min(n, totalClusters - run->lcn);
        for (std::int64_t c = run->lcn; c < last; ++c) {
          const auto inUse = m_volume.ClusterInUse(c);
          if (!inUse) {
            // $Bitmap cannot be read: nothing is known of this file's clusters.
            free = used = 0;
            break;
          }
          // A cluster the source does not hold (a truncated image) or cannot
          // give (bad sectors) is lost, whatever the bitmap says.
          ++(*inUse || !m_volume.ClusterInSource(c) ? used : free);
        }
      }
      vcn += n;
      left -= n;
    }
    if (free + used == 0) return kStatusOverwritten;
    return static_cast<std::int8_t>(
        std::nearbyint(static_cast<double>(free) / static_cast<double>(free + used) * 100.0));
  }

  // Deleted files of one folder mostly follow each other in the MFT.
  const std::string& parentPath(std::int64_t parent) {
    if (parent != m_lastParent) {
      m_lastPath = BuildParentPath(parent);
      m_lastParent = parent;
    }
    return m_lastPath;
  }

  // The folder path of a parent record; the folders on it enter the drive's
  // folder list, which also spares reading them again.
  std::string BuildParentPath(std::int64_t p) {
    std::string relative;
    Catalogue& catalogue = m_catalogue;
    if (p <= kRootRecord) p = kRootRecord;
    for (int steps = 0; p != kRootRecord && steps < kPathDepth; ++steps) {
      if (p >= m_volume.RecordCount()) break;
      if (const TFolderEntry* known = catalogue.FindFolderEntry(static_cast<std::int32_t>(p))) {
        relative.insert(0, known->Name + '\\');
        p = known->ParentId;
        continue;
      }
      const auto record = m_volume.ReadFileRecord(p);
      ChosenName chosen = record ? ChooseName(record->bytes) : ChosenName{};
      bool deleted = false;
      if (!record) {
        // A folder whose record cannot be read (a bad sector, a torn record)
        // still holds its files: under a name that says so and that every
        // target accepts, at the root.
        chosen = {"Unreadable folder " + std::to_string(p), kRootRecord};
      } else if ((record->flags() & disk::record::kDirectory) == 0 || chosen.name.empty()) {
        chosen.name = "Deleted " + std::to_string(p);
        chosen.parent = kRootRecord;
        deleted = true;
      }
      if (record && (record->flags() & disk::record::kInUse) == 0) deleted = true;
      catalogue.AddFolderEntry(static_cast<std::int32_t>(p), chosen.name, static_cast<std::int32_t>(chosen.parent),
                               deleted);
      relative.insert(0, chosen.name + '\\');
      p = chosen.parent;
    }
    return DriveRoot(m_drive.Letter) + relative;
  }

  const RunContext& m_context;
  Catalogue& m_catalogue;
  DriveInfo& m_drive;
  NtfsVolume& m_volume;
  std::int64_t m_lastParent = -1;
  std::string m_lastPath;
};

}  // namespace

Result<> NtfsScan(const RunContext& context, Catalogue& catalogue) {
  DriveInfo* drive = catalogue.CurrentDriveInfo();
  if (drive == nullptr) return Fault::DriveUnreadable;
  const auto volume = NtfsVolume::open(context, *drive);
  if (!volume) return Fault::DriveUnreadable;
  if (!volume->LoadMftRecordZero()) return Fault::MftUnloadable;
  return MftScanner(context, catalogue, *drive, *volume).ScanMft();
}

}  // namespace nuvrel::ntfs
