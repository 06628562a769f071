#include "dispatch/dispatch.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string_view>

#include "base/le_view.h"
#include "fat/fat_scan.h"
#include "fat/fat_undelete.h"
#include "fat/fat_volume.h"
#include "fat/fat_wipe.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "ntfs/ntfs_scan.h"
#include "ntfs/ntfs_undelete.h"
#include "ntfs/ntfs_volume.h"
#include "ntfs/ntfs_wipe.h"
#include "platform/source_overlap.h"
#include "platform/target_file.h"

namespace nuvrel {
namespace {

// "C:\Documents\Old\" → "Documents/Old", each folder made safe.
std::filesystem::path relativeFolder(const std::string& path) {
  std::filesystem::path relative;
  const std::string folders = path.size() > 3 ? path.substr(3) : std::string{};
  std::size_t start = 0;
  while (start < folders.size()) {
    std::size_t end = folders.find('\\', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start) relative /= platform::SafePathComponent(folders.substr(start, end - start));
    start = end + 1;
  }
  return relative;
}

// "C:", as the user knows the drive.
std::string driveName(const DriveInfo& drive) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.Letter)))) + ":";
}

}  // namespace

struct RunSession::Open {
  const DriveInfo* drive = nullptr;
  std::optional<fat::FatVolume> fat;
  std::unique_ptr<ntfs::NtfsVolume> ntfs;
};

RunSession::RunSession() = default;
RunSession::~RunSession() = default;

RunSession::Open* RunSession::volumeOf(Program& program, const DriveInfo& drive, const TFoundFile& file,
                                       bool undelete) {
  const auto fail = [&](i18n::OwnTextNo reason) -> Open* {
    program.services.out_text(i18n::LangText(program.LanguageBase, i18n::kTextError) +
                                  i18n::OwnText(program.LanguageBase, reason, {file.Name}),
                              MsgKind::Plain, false);
    return nullptr;
  };
  for (const auto& open : m_open) {
    if (open->drive != &drive) continue;
    // What the window of an earlier file's work holds may have changed since.
    if (open->fat) open->fat->ForgetReads();
    if (open->ntfs) open->ntfs->ForgetReads();
    return open.get();
  }
  auto open = std::make_unique<Open>();
  open->drive = &drive;
  if (IsFat(drive.FileSystem)) {
    open->fat = fat::FatVolume::open(program, drive, program.SmallBufferSectors);
    if (!open->fat) return fail(i18n::kOwnDriveUnreadable);
  } else if (drive.FileSystem == FileSystemKind::Ntfs) {
    open->ntfs = ntfs::NtfsVolume::open(program, drive);
    if (!open->ntfs) return fail(i18n::kOwnDriveUnreadable);
    if (!open->ntfs->LoadMftRecordZero()) {
      if (undelete) program.services.out_text("Cannot load MFT", MsgKind::Error, true);
      return fail(i18n::kOwnMftUnloadable);
    }
  } else {
    return nullptr;
  }
  m_open.push_back(std::move(open));
  return m_open.back().get();
}

void RunSession::makeFolder(const std::filesystem::path& folder) {
  if (folder == m_lastFolder) return;
  // A folder that cannot be made shows up as the target file's own error.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  m_lastFolder = folder;
}

platform::TargetFile RunSession::createTarget(const std::filesystem::path& path) {
  const auto known = m_nextNumber.find(path.string());
  platform::TargetFile target =
      platform::TargetFile::create(path.string(), known == m_nextNumber.end() ? 0 : known->second);
  // Only names that were taken need remembering.
  if (target.isOpen() && target.number() > 0) m_nextNumber[path.string()] = target.number() + 1;
  return target;
}

namespace {

bool copyFoundFile(Program& program, RunSession& run, const DriveInfo& drive, const TFoundFile& file,
                   const platform::TargetMaker& makeTarget) {
  RunSession::Open* open = run.volumeOf(program, drive, file, true);
  if (open == nullptr) return false;
  if (open->fat) return fat::FatUndeleteFile(program, *open->fat, file, makeTarget);
  if (open->ntfs) return ntfs::NtfsUndeleteFile(program, *open->ntfs, file, makeTarget);
  return false;
}

}  // namespace

const DriveInfo* DriveToActOn(Program& program, const TFoundFile& file) {
  const DriveInfo* drive = program.catalogue.DriveOfFile(file);
  if (drive == nullptr)
    program.services.out_text(i18n::LangText(program.LanguageBase, i18n::kTextError) +
                                  i18n::OwnText(program.LanguageBase, i18n::kOwnDriveNamesAnotherSource,
                                                {std::string(1, file.DriveLetter) + ":", file.Name}),
                              MsgKind::Plain, false);
  return drive;
}

std::vector<const DriveInfo*> RefuseMountedDrives(Program& program) {
  std::vector<const DriveInfo*> asked;
  std::vector<const DriveInfo*> mounted;
  program.DrivesFoundUnmounted.clear();
  for (const std::int32_t j : program.RunFiles) {
    const DriveInfo* drive = program.catalogue.DriveOfFile(program.catalogue.FoundFiles[static_cast<std::size_t>(j)]);
    if (drive == nullptr || std::find(asked.begin(), asked.end(), drive) != asked.end()) continue;
    asked.push_back(drive);
    const std::optional<platform::MountFacts> mount = platform::findMountOver(drive->Source, drive->Extent);
    if (!mount) {
      program.DrivesFoundUnmounted.push_back(drive);
      continue;
    }
    mounted.push_back(drive);
    program.services.out_text(i18n::OwnText(program.LanguageBase, i18n::kOwnWipeRefusedMounted,
                                            {driveName(*drive), drive->Source, mount->point}),
                              MsgKind::Error, true);
  }
  return mounted;
}

namespace {

// How far the volume that a FAT or NTFS boot sector describes (its total
// sectors × bytes per sector) reaches past the end of its image or
// partition; 0 when the source holds all of it.
std::int64_t missingVolumeBytes(const DriveInfo& drive) {
  platform::VolumeDevice device =
      platform::VolumeDevice::open(drive.Source, platform::VolumeDevice::Access::Read, drive.Extent);
  std::array<std::uint8_t, 512> sector0{};
  if (!device.isOpen() || device.readAt(sector0.data(), sector0.size(), 0) != static_cast<std::int64_t>(sector0.size()))
    return 0;
  const bool ntfs = drive.FileSystem == FileSystemKind::Ntfs;
  const std::int64_t sectors = ntfs ? ntfs::NtfsVolumeSectors(sector0) : fat::FatVolumeSectors(sector0);
  const std::int64_t bytesPerSector =
      LeView(sector0).u16(ntfs ? ntfs::disk::boot::kBytesPerSector : fat::disk::kBytesPerSector).value_or(0);
  if (sectors <= 0 || bytesPerSector == 0 || device.size() < 0) return 0;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const std::int64_t volumeBytes = sectors > kMost / bytesPerSector ? kMost : sectors * bytesPerSector;
  return std::max<std::int64_t>(0, volumeBytes - device.size());
}

}  // namespace

bool ScanCurrentDrive(Program& program) {
  const DriveInfo* drive = program.catalogue.CurrentDriveInfo();
  if (drive == nullptr) return false;
  // The scan rates what lay past the end as lost; the user learns why here.
  if (IsFat(drive->FileSystem) || drive->FileSystem == FileSystemKind::Ntfs)
    if (const std::int64_t missing = missingVolumeBytes(*drive); missing > 0)
      program.services.out_text(i18n::OwnText(program.LanguageBase, i18n::kOwnVolumeCutShort,
                                              {driveName(*drive), drive->Source, std::to_string(missing)}),
                                MsgKind::Plain, false);
  if (IsFat(drive->FileSystem)) return fat::FatScan(program);
  if (drive->FileSystem == FileSystemKind::Ntfs) return ntfs::NtfsScan(program);
  return false;
}

std::optional<VolumeSpace> MeasureVolume(const DriveInfo& drive) {
  QuietRunServices quiet;
  Program program(quiet);
  if (IsFat(drive.FileSystem)) return fat::FatVolumeSpace(program, drive);
  if (drive.FileSystem == FileSystemKind::Ntfs) return ntfs::NtfsVolumeSpace(program, drive);
  return std::nullopt;
}

FileSystemKind FileSystemFromBootSector(const std::string& source, platform::SourceExtent extent) {
  platform::VolumeDevice device = platform::VolumeDevice::open(source, platform::VolumeDevice::Access::Read, extent);
  std::array<std::uint8_t, 512> sector0{};
  if (!device.isOpen() || device.readAt(sector0.data(), sector0.size(), 0) != static_cast<std::int64_t>(sector0.size()))
    return FileSystemKind::None;
  QuietRunServices quiet;
  Program program(quiet);
  DriveInfo drive;
  drive.Source = source;
  drive.Extent = extent;
  constexpr std::string_view kNtfsOem = "NTFS    ";
  if (std::equal(kNtfsOem.begin(), kNtfsOem.end(), sector0.begin() + ntfs::disk::boot::kOemId)) {
    drive.FileSystem = FileSystemKind::Ntfs;
    // A damaged or cut MFT still makes an NTFS volume: its scan says what it lacks.
    const auto volume = ntfs::NtfsVolume::open(program, drive);
    return volume && volume->GeometryUsable() ? FileSystemKind::Ntfs : FileSystemKind::None;
  }
  const fat::FatBootSector boot = fat::FatBootSector::decode(sector0);
  if (LeView(sector0).u16(fat::disk::kSignature) != 0xAA55 || !boot.DataClusters()) return FileSystemKind::None;
  return boot.SectorsPerFat16 == 0 ? FileSystemKind::Fat32 : FileSystemKind::Fat;
}

std::filesystem::path UndeleteTargetPath(const TFoundFile& file, bool keepFolderStructure,
                                         const std::filesystem::path& targetFolder) {
  std::filesystem::path target = targetFolder;
  if (keepFolderStructure) target /= relativeFolder(file.Path);
  return target / platform::SafePathComponent(file.Name);
}

bool UndeleteFoundFile(Program& program, const TFoundFile& file, bool keepFolderStructure,
                       const std::filesystem::path& targetFolder) {
  RunSession run;
  return UndeleteFoundFile(program, run, file, keepFolderStructure, targetFolder);
}

bool UndeleteFoundFile(Program& program, RunSession& run, const TFoundFile& file, bool keepFolderStructure,
                       const std::filesystem::path& targetFolder) {
  program.LastCopy.reset();
  const DriveInfo* drive = DriveToActOn(program, file);
  if (drive == nullptr) return false;
  const std::filesystem::path target = UndeleteTargetPath(file, keepFolderStructure, targetFolder);
  if (keepFolderStructure) run.makeFolder(target.parent_path());
  return copyFoundFile(program, run, *drive, file, [&] { return run.createTarget(target); });
}

std::optional<std::vector<std::uint8_t>> ReadFoundFile(Program& program, const TFoundFile& file,
                                                       std::int64_t maxBytes) {
  if (file.Size <= 0 || file.Size > maxBytes) return std::nullopt;
  const DriveInfo* drive = DriveToActOn(program, file);
  if (drive == nullptr) return std::nullopt;
  // The copy's own log lines and progress belong to undelete runs, not here.
  QuietRunServices quiet;
  Program reading(quiet);
  reading.DataBufferSectors = program.DataBufferSectors;
  reading.SmallBufferSectors = program.SmallBufferSectors;
  int readBack = -1;
  RunSession run;
  const bool copied = copyFoundFile(reading, run, *drive, file,
                                    [&] { return platform::TargetFile::createInMemory(file.Name, readBack); });
  if (readBack < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size));
  const ssize_t n = ::pread(readBack, bytes.data(), bytes.size(), 0);
  ::close(readBack);
  if (!copied || n != static_cast<ssize_t>(bytes.size())) return std::nullopt;
  return bytes;
}

bool WipeFoundFile(Program& program, const TFoundFile& file) {
  RunSession run;
  return WipeFoundFile(program, run, file);
}

bool WipeFoundFile(Program& program, RunSession& run, const TFoundFile& file) {
  // A stream's remains are its file's record: wiping it would wipe the file
  // and every other stream with it, which the user did not choose.
  if (!file.Stream.empty()) {
    program.services.out_text(i18n::LangText(program.LanguageBase, i18n::kTextError) +
                                  i18n::OwnText(program.LanguageBase, i18n::kOwnStreamGoesWithItsFile, {file.Name}),
                              MsgKind::Plain, false);
    return false;
  }
  const DriveInfo* drive = DriveToActOn(program, file);
  if (drive == nullptr) return false;
  const auto& unmounted = program.DrivesFoundUnmounted;
  const bool askedThisRun = std::find(unmounted.begin(), unmounted.end(), drive) != unmounted.end();
  if (const auto mount = askedThisRun ? std::nullopt : platform::findMountOver(drive->Source, drive->Extent)) {
    program.services.out_text(i18n::LangText(program.LanguageBase, i18n::kTextError) +
                                  i18n::OwnText(program.LanguageBase, i18n::kOwnFileOnMountedDrive,
                                                {driveName(*drive), mount->point, file.Name}),
                              MsgKind::Plain, false);
    return false;
  }
  RunSession::Open* open = run.volumeOf(program, *drive, file, false);
  if (open == nullptr) return false;
  if (open->fat) return fat::FatWipeFile(program, *open->fat, file);
  if (open->ntfs) return ntfs::NtfsWipeFile(program, *open->ntfs, file);
  return false;
}

}  // namespace nuvrel
