#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "platform/target_file.h"
#include "volume/engine.h"
#include "volume/program.h"
#include "volume/volume_space.h"

namespace nuvrel {

// The drive a found file is to be undeleted from or wiped on: the drive with
// its letter while that still names the source the file was found on. Null,
// with a log line naming the file, when it no longer does.
const DriveInfo* DriveToActOn(Program& program, const TFoundFile& file);

// The drives of the run's files (RunFiles) whose volume is mounted anywhere,
// read-only included: the file system there keeps its own picture of the
// volume and may write it back, so a wipe must write nothing to it. Each is
// refused with one line, shown in a box as well; a run asks this once,
// before the first write, and its files there count as failed. The others
// are kept in DrivesFoundUnmounted for the run's files; the run clears it
// when it ends.
std::vector<const DriveInfo*> RefuseMountedDrives(Program& program);

// The engine that reads a file system; null for one that none reads.
const Engine* EngineFor(FileSystemKind kind);

// Scans drive CurrentDrive with the engine its file system names, after a
// log line when its boot sector gives the volume more bytes than its image
// or partition holds; false when no engine reads it or the drive did not open.
bool ScanCurrentDrive(Program& program);

// Size, free space and cluster size of a FAT or NTFS drive from the
// volume's own structures, read the way the engines read them; nothing for
// other file systems or unusable structures. Logs nothing.
std::optional<VolumeSpace> MeasureVolume(const DriveInfo& drive);

// The file system a source's boot sector describes, as the engines judge
// it: NTFS when the boot sector gives a usable cluster and record size, FAT
// or FAT32 when the FAT geometry holds. For sources the system cannot name
// (two signatures make libblkid undecided, a damaged MFT makes it give up).
FileSystemKind FileSystemFromBootSector(const std::string& source, platform::SourceExtent extent = {});

// What a run of undeletes or wipes keeps from one file to the next: each
// drive's volume, opened and its source checked on the run's first file
// there, and the last target folder made. Each file's own checks still read
// the volume as it is when that file's turn comes. A run keeps one for its
// whole length; a single file's work makes its own.
class RunSession {
 public:
  RunSession();
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;
  RunSession(RunSession&&) = delete;
  RunSession& operator=(RunSession&&) = delete;

  struct Open;  // one drive's open volume

  // The drive's open volume, opened now when the run has none yet: for the
  // files its engine found, or for those found by their content.
  Result<OpenVolume*> volumeOf(const RunContext& context, const DriveInfo& drive, bool byContent = false);
  // Creates a target file in the target folder, or in the folders below it
  // that keep a found file's folder path, under the name or beside it under
  // the first free numbered name: the numbers this run took for the same
  // path are not tried again (a camera's IMG_0001.JPG from a thousand
  // folders would otherwise cost half a million tries). The target folder
  // is opened once; the folders below are made when missing, once for a row
  // of files in the same folder, and never reached through a symbolic link.
  // One that cannot be made or opened is the target file's own failure.
  platform::TargetFile createTarget(const std::filesystem::path& targetFolder, const std::filesystem::path& folders,
                                    const std::string& name);

 private:
  Result<const platform::OutputFolder*> folderFor(const std::filesystem::path& targetFolder,
                                                  const std::filesystem::path& folders);

  std::vector<std::unique_ptr<Open>> m_open;
  std::optional<platform::OutputFolder> m_target;
  std::filesystem::path m_targetPath;
  std::optional<platform::OutputFolder> m_folder;  // the last folders below the target folder
  std::filesystem::path m_folderPath;
  std::unordered_map<std::string, int> m_nextNumber;
};

// The first of the drives (nulls and repeats skipped) whose source the
// folder lies on: a target there would write to a volume that files are
// recovered from. Null when it lies on none of them.
const DriveInfo* SourceHoldingFolder(const std::vector<const DriveInfo*>& drives, const std::filesystem::path& folder);

// Where a found file is recovered to: the target folder, below it the file's
// own folder path when the folder structure is kept, then its name. Every
// component is made safe, so the result always lies inside the target folder.
std::filesystem::path UndeleteTargetPath(const TFoundFile& file, bool keepFolderStructure,
                                         const std::filesystem::path& targetFolder);

// Copies a found file out into the target folder, which exists (a run makes
// it: Runs::MakeTargetFolder); the kept folders below it are made as the
// file is created. The log says how it went. A failure when the target could
// not be made or written (a symbolic link where a kept folder goes is
// refused), the drive did not open or no longer names the file's source, or
// the copy is incomplete (the failure then names the copy kept).
Result<CopiedFile> UndeleteFoundFile(Program& program, const TFoundFile& file, bool keepFolderStructure,
                                     const std::filesystem::path& targetFolder);
// The same as one file of a run.
Result<CopiedFile> UndeleteFoundFile(Program& program, RunSession& run, const TFoundFile& file,
                                     bool keepFolderStructure, const std::filesystem::path& targetFolder);

// A found file's content in memory, read the way an undelete reads it, for
// looking at; nothing is written anywhere and nothing is logged. Nothing
// when it is empty, larger than maxBytes, or cannot be read in full.
std::optional<std::vector<std::uint8_t>> ReadFoundFile(Program& program, const TFoundFile& file, std::int64_t maxBytes);

// Overwrites the found file's remains on its volume; the log says how it
// went. A failure when that failed or was refused (the remains changed since
// the scan, the drive no longer names the file's source, or its volume is mounted).
Result<> WipeFoundFile(Program& program, const TFoundFile& file);
// The same as one file of a run.
Result<> WipeFoundFile(Program& program, RunSession& run, const TFoundFile& file);

}  // namespace nuvrel
