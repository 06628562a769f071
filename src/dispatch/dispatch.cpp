/*
 * Chooses the engine that reads a drive's file system and runs scans, undeletes, in-memory reads
 * and wipes through it. Work on a found file starts with its drive from the catalogue, goes on to
 * that drive's open volume in a RunSession, and ends in a copy or a wipe on that volume. The
 * session carries open volumes, target folders and used name numbers from one file to the next.
 * RefuseMountedDrives comes before a run's first wipe and leaves its answers in
 * DrivesFoundUnmounted, where the wipes look them up. Failures travel back as results, and the
 * outer functions hand them to program.words.
 */
#include "dispatch/dispatch.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "dispatch/by_content.h"
#include "exfat/exfat_engine.h"
#include "fat/fat_engine.h"
#include "i18n/own_text.h"
#include "ntfs/ntfs_engine.h"
#include "platform/source_overlap.h"
#include "platform/target_file.h"
#include "volume/copier.h"

namespace nuvrel {
namespace {

// "C:\Documents\Old\" → "Documents/Old", each folder made safe.
std::filesystem::path relativeFolder(const std::string& path) {
  std::filesystem::path relative;
  // Drops the three characters of the drive prefix "C:\"; a path no longer than that has no
  // folders and gives an empty result.
  const std::string folders = path.size() > 3 ? path.substr(3) : std::string{};
  std::size_t start = 0;
  while (start < folders.size()) {
    std::size_t end = folders.find('\\', start);
    if (end == std::string::npos) end = folders.size();
    // Two backslashes in a row give an empty part, which is skipped. For "Documents\Old\" the
    // parts are 0 to 9 and 10 to 13; start is then 14, the length, and the loop ends.
    if (end > start) relative /= platform::SafePathComponent(folders.substr(start, end - start));
    start = end + 1;
  }
  return relative;
}

// The folders below the target folder that a found file goes into.
std::filesystem::path keptFolders(const TFoundFile& file, bool keepFolderStructure) {
  return keepFolderStructure ? relativeFolder(file.Path) : std::filesystem::path{};
}

// Every file system's engine; the drive's kind chooses among them. NTFS
// comes first: its boot sector would also pass FAT's looser test.
const std::array<const Engine*, 3>& engines() {
  static const std::array<const Engine*, 3> all{&ntfs::NtfsEngine(), &exfat::ExFatEngine(), &fat::FatEngine()};
  return all;
}

}  // namespace

const Engine* EngineFor(FileSystemKind kind) {
  for (const Engine* engine : engines())
    if (engine->reads(kind)) return engine;
  return nullptr;
}

// One volume kept by a RunSession. The drive is recognised by its address, so a DriveInfo must
// stay where it is while the session lives. The same drive can have two entries, one for its
// engine's files and one for files found by content.
struct RunSession::Open {
  const DriveInfo* drive = nullptr;
  bool byContent = false;
  std::unique_ptr<OpenVolume> volume;
};

RunSession::RunSession() = default;
RunSession::~RunSession() = default;

Result<OpenVolume*> RunSession::volumeOf(const RunContext& context, const DriveInfo& drive, bool byContent) {
  for (const auto& open : m_open) {
    if (open->drive != &drive || open->byContent != byContent) continue;
    // What the window of an earlier file's work holds may have changed since.
    open->volume->forgetReads();
    return open->volume.get();
  }
  const Engine* engine = EngineFor(drive.FileSystem);
  if (engine == nullptr) return Fault::DriveUnreadable;
  Result<std::unique_ptr<OpenVolume>> volume =
      byContent ? OpenForFilesByContent(context, *engine, drive) : engine->open(context, drive);
  if (!volume) return volume.failure();
  // Stored only after a successful open, so a drive that failed is tried again for the next file.
  // The volume sits behind a unique_ptr, which keeps pointers returned earlier valid when m_open
  // grows.
  m_open.push_back(std::make_unique<Open>(Open{&drive, byContent, std::move(*volume)}));
  return m_open.back()->volume.get();
}

// Returns a pointer into m_target or m_folder, so it holds only until a later call replaces that
// folder. The remembered paths change only after an open or a make succeeds, so they keep matching
// the folders held.
Result<const platform::OutputFolder*> RunSession::folderFor(const std::filesystem::path& targetFolder,
                                                            const std::filesystem::path& folders) {
  if (!m_target || m_targetPath != targetFolder) {
    Result<platform::OutputFolder> opened = platform::OutputFolder::open(targetFolder);
    if (!opened) return opened.failure();
    m_target = std::move(*opened);
    m_targetPath = targetFolder;
    // The kept subfolder belongs to the old target. Without this reset, a file with the same
    // relative folders would be written below the previous target folder.
    m_folder.reset();
  }
  if (folders.empty()) return &*m_target;
  if (!m_folder || m_folderPath != folders) {
    Result<platform::OutputFolder> made = m_target->below(folders);
    if (!made) return made.failure();
    m_folder = std::move(*made);
    m_folderPath = folders;
  }
  return &*m_folder;
}

platform::TargetFile RunSession::createTarget(const std::filesystem::path& targetFolder,
                                              const std::filesystem::path& folders, const std::string& name) {
  const Result<const platform::OutputFolder*> folder = folderFor(targetFolder, folders);
  if (!folder) return platform::TargetFile::notMade(folder.failure());
  const std::string path = (targetFolder / folders / name).string();
  // Keyed by the full wished-for path, so equal names in different folders count separately. If a
  // file had to take number 1, 2 is stored, and the next file with that path starts at 2 instead
  // of 0.
  const auto known = m_nextNumber.find(path);
  platform::TargetFile target =
      platform::TargetFile::create(**folder, name, known == m_nextNumber.end() ? 0 : known->second);
  // Only names that were taken need remembering.
  if (target.isOpen() && target.number() > 0) m_nextNumber[path] = target.number() + 1;
  return target;
}

namespace {

// A volume that does not open ends the work before makeTarget can run, so no target file is
// created for it.
Result<CopiedFile> copyFoundFile(const RunContext& context, RunSession& run, const DriveInfo& drive,
                                 const TFoundFile& file, const platform::TargetMaker& makeTarget) {
  Result<OpenVolume*> open = run.volumeOf(context, drive, file.ByContent);
  if (!open) return open.failure();
  return CopyFoundFile(context, **open, file, makeTarget);
}

Result<const DriveInfo*> driveOfFoundFile(const Catalogue& catalogue, const TFoundFile& file) {
  const DriveInfo* drive = catalogue.DriveOfFile(file);
  if (drive == nullptr) return Fault::DriveNamesAnotherSource;
  return drive;
}

}  // namespace

const DriveInfo* DriveToActOn(Program& program, const TFoundFile& file) {
  const Result<const DriveInfo*> drive = driveOfFoundFile(program.catalogue, file);
  if (!drive) program.words.sayFailed(file, drive.failure());
  return drive ? *drive : nullptr;
}

std::vector<const DriveInfo*> RefuseMountedDrives(Program& program) {
  std::vector<const DriveInfo*> asked;
  std::vector<const DriveInfo*> mounted;
  // Answers from an earlier run must not carry over: a drive listed here is wiped without another
  // mount check.
  program.DrivesFoundUnmounted.clear();
  for (const std::int32_t j : program.RunFiles) {
    const DriveInfo* drive = program.catalogue.DriveOfFile(program.catalogue.FoundFiles[static_cast<std::size_t>(j)]);
    // Many files share a drive, so each drive is asked about once. A file without a matching drive
    // is passed over here, and its own wipe refuses it.
    if (drive == nullptr || std::find(asked.begin(), asked.end(), drive) != asked.end()) continue;
    asked.push_back(drive);
    const std::optional<platform::MountFacts> mount = platform::findMountOver(drive->Source, drive->Extent);
    if (!mount) {
      program.DrivesFoundUnmounted.push_back(drive);
      continue;
    }
    mounted.push_back(drive);
    program.services.out_text(i18n::OwnText(program.LanguageBase, i18n::kOwnWipeRefusedMounted,
                                            {DriveName(drive->Letter), drive->Source, mount->point}),
                              MsgKind::Error, true);
  }
  return mounted;
}

namespace {

// How far the volume that a boot sector describes reaches past the end of
// its image or partition; 0 when the source holds all of it.
std::int64_t missingVolumeBytes(const Engine& engine, const DriveInfo& drive) {
  // Takes the size the boot sector claims less the size of the source: 1,000,000 claimed on a
  // source of 900,000 gives 100,000. A source that cannot be opened or read also gives 0, so 0
  // does not prove that the volume is whole.
  platform::VolumeDevice device =
      platform::VolumeDevice::open(drive.Source, platform::VolumeDevice::Access::Read, drive.Extent);
  std::array<std::uint8_t, 512> sector0{};
  if (!device.isOpen() || device.readAt(sector0.data(), sector0.size(), 0) != static_cast<std::int64_t>(sector0.size()))
    return 0;
  const std::int64_t volumeBytes = engine.claimedBytes(sector0);
  if (volumeBytes <= 0 || device.size() < 0) return 0;
  // A source larger than its volume would give a negative difference, which counts as nothing
  // missing.
  return std::max<std::int64_t>(0, volumeBytes - device.size());
}

// Facts that go nowhere and a stop that never comes: for probing a source
// before it is a drive of a run (with the default options), or reading a
// found file to look at it.
struct Probe {
  Probe() = default;
  explicit Probe(const EngineOptions& engineOptions) : options(engineOptions) {}

  IgnoredFacts facts;
  std::atomic<bool> stop{false};
  EngineOptions options;
  // Must stay the last member: members are initialised in the order they are declared, and the
  // context is built from the three above. The stop flag is an atomic and cannot be copied, so the
  // context must not outlive its Probe.
  RunContext context{facts, stop, options};
};

}  // namespace

bool ScanCurrentDrive(Program& program) {
  const DriveInfo* drive = program.catalogue.CurrentDriveInfo();
  if (drive == nullptr) return false;
  const Engine* engine = EngineFor(drive->FileSystem);
  if (engine == nullptr) return false;
  // The scan rates what lay past the end as lost; the user learns why here.
  if (const std::int64_t missing = missingVolumeBytes(*engine, *drive); missing > 0)
    program.services.out_text(i18n::OwnText(program.LanguageBase, i18n::kOwnVolumeCutShort,
                                            {DriveName(drive->Letter), drive->Source, std::to_string(missing)}),
                              MsgKind::Plain, false);
  // Only DriveUnreadable makes the function return false. After other faults it still returns
  // true, so true does not mean that the scan was complete.
  const Result<> scanned = engine->scan(program.context, program.catalogue);
  if (scanned.failure().fault == Fault::DriveUnreadable) return false;
  program.words.sayScanFailed(scanned.failure());
  // Comes after the entry scan because the search leaves out files already in the catalogue. It is
  // skipped when the scan failed or the user stopped it.
  if (scanned && program.options.SearchByContent && !program.StopRequested) {
    program.words.sayByContentSearch(*drive);
    const Result<> searched = SearchByContent(program.context, *engine, program.catalogue);
    program.words.sayScanFailed(searched.failure());
  }
  return true;
}

std::optional<VolumeSpace> MeasureVolume(const DriveInfo& drive) {
  const Engine* engine = EngineFor(drive.FileSystem);
  if (engine == nullptr) return std::nullopt;
  Probe probe;
  return engine->measure(probe.context, drive);
}

FileSystemKind FileSystemFromBootSector(const std::string& source, platform::SourceExtent extent) {
  platform::VolumeDevice device = platform::VolumeDevice::open(source, platform::VolumeDevice::Access::Read, extent);
  std::array<std::uint8_t, 512> sector0{};
  if (!device.isOpen() || device.readAt(sector0.data(), sector0.size(), 0) != static_cast<std::int64_t>(sector0.size()))
    return FileSystemKind::None;
  Probe probe;
  // Only the source and extent are filled in, since the file system is what is being asked; an
  // engine's recognise has to manage with these and the sector.
  DriveInfo drive;
  drive.Source = source;
  drive.Extent = extent;
  // The first engine to give an answer decides, so the order in engines() matters here.
  for (const Engine* engine : engines())
    if (const std::optional<FileSystemKind> kind = engine->recognise(probe.context, drive, sector0)) return *kind;
  return FileSystemKind::None;
}

const DriveInfo* SourceHoldingFolder(const std::vector<const DriveInfo*>& drives, const std::filesystem::path& folder) {
  std::vector<const DriveInfo*> checked;
  for (const DriveInfo* drive : drives) {
    if (drive == nullptr || std::find(checked.begin(), checked.end(), drive) != checked.end()) continue;
    checked.push_back(drive);
    if (platform::FolderLiesOnSource(folder, drive->Identity)) return drive;
  }
  return nullptr;
}

std::filesystem::path UndeleteTargetPath(const TFoundFile& file, bool keepFolderStructure,
                                         const std::filesystem::path& targetFolder) {
  // Built from the same folders and safe name as UndeleteFoundFile uses, and the two must stay in
  // step. The file may still end up beside this path under a numbered name when the name is taken.
  return targetFolder / keptFolders(file, keepFolderStructure) / platform::SafePathComponent(file.Name);
}

Result<CopiedFile> UndeleteFoundFile(Program& program, const TFoundFile& file, bool keepFolderStructure,
                                     const std::filesystem::path& targetFolder) {
  RunSession run;
  return UndeleteFoundFile(program, run, file, keepFolderStructure, targetFolder);
}

Result<CopiedFile> UndeleteFoundFile(Program& program, RunSession& run, const TFoundFile& file,
                                     bool keepFolderStructure, const std::filesystem::path& targetFolder) {
  // The lambda gathers every early return into one result, so the log line below is reached for
  // failures as well as for copies.
  Result<CopiedFile> copied = [&]() -> Result<CopiedFile> {
    const Result<const DriveInfo*> drive = driveOfFoundFile(program.catalogue, file);
    if (!drive) return drive.failure();
    const std::filesystem::path folders = keptFolders(file, keepFolderStructure);
    const std::string name = platform::SafePathComponent(file.Name);
    return copyFoundFile(program.context, run, **drive, file,
                         [&] { return run.createTarget(targetFolder, folders, name); });
  }();
  program.words.sayUndeleted(file, copied);
  return copied;
}

std::optional<std::vector<std::uint8_t>> ReadFoundFile(Program& program, const TFoundFile& file,
                                                       std::int64_t maxBytes) {
  // Checked before any drive is opened; it also bounds the buffer allocated below to maxBytes.
  if (file.Size <= 0 || file.Size > maxBytes) return std::nullopt;
  const DriveInfo* drive = DriveToActOn(program, file);
  if (drive == nullptr) return std::nullopt;
  // The copy's own log lines and progress belong to undelete runs, not here.
  const Probe reading(program.options);
  // Stays -1 when the copy ends before its target is made, for instance because the volume did not
  // open; there is then nothing to read or close.
  int readBack = -1;
  RunSession run;
  const bool copied = copyFoundFile(reading.context, run, *drive, file, [&] {
                        return platform::TargetFile::createInMemory(file.Name, readBack);
                      }).ok();
  if (readBack < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size));
  // Reads from offset 0 whatever the file position is after the copy. The descriptor is closed
  // before the outcome is judged, so both returns below leave it closed.
  const ssize_t n = ::pread(readBack, bytes.data(), bytes.size(), 0);
  ::close(readBack);
  // A partial copy is discarded: the copy must have succeeded and the full file.Size bytes must
  // have come back.
  if (!copied || n != static_cast<ssize_t>(bytes.size())) return std::nullopt;
  return bytes;
}

Result<> WipeFoundFile(Program& program, const TFoundFile& file) {
  RunSession run;
  return WipeFoundFile(program, run, file);
}

namespace {

// Makes its refusals in order, before the volume is opened for the wipe: streams, files found by
// content, a drive that no longer matches, then a mounted volume.
Result<> wipeFoundFile(Program& program, RunSession& run, const TFoundFile& file) {
  // A stream's remains are its file's record: wiping it would wipe the file
  // and every other stream with it, which the user did not choose.
  if (!file.Stream.empty()) return Fault::StreamGoesWithItsFile;
  if (file.ByContent) return Fault::NoEntriesOfItsOwn;
  const Result<const DriveInfo*> drive = driveOfFoundFile(program.catalogue, file);
  if (!drive) return drive.failure();
  const auto& unmounted = program.DrivesFoundUnmounted;
  // A drive that RefuseMountedDrives found unmounted is not looked up again for each file. One it
  // refused, or one in a single wipe outside a run, is not in the list and is checked now.
  const bool askedThisRun = std::find(unmounted.begin(), unmounted.end(), *drive) != unmounted.end();
  if (const auto mount = askedThisRun ? std::nullopt : platform::findMountOver((*drive)->Source, (*drive)->Extent))
    return Failure{Fault::FileOnMountedDrive, 0, mount->point};
  Result<OpenVolume*> open = run.volumeOf(program.context, **drive);
  if (!open) return open.failure();
  return (*open)->wipe(file);
}

}  // namespace

Result<> WipeFoundFile(Program& program, RunSession& run, const TFoundFile& file) {
  // The inner function has several ways out; logging here covers them all with one call.
  Result<> wiped = wipeFoundFile(program, run, file);
  program.words.sayWiped(file, wiped);
  return wiped;
}

}  // namespace nuvrel
