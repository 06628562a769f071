#pragma once

#include <filesystem>
#include <string>

#include "volume/program.h"

namespace nuvrel {

// Scans drive CurrentDrive with the engine its file system names; false when
// no engine reads it or the drive did not open.
bool ScanCurrentDrive(Program& program);

// Where a found file is recovered to: the target folder, below it the file's
// own folder path when the folder structure is kept, then its name. Every
// component is made safe, so the result always lies inside the target folder.
std::filesystem::path UndeleteTargetPath(const TFoundFile& file, bool keepFolderStructure,
                                         const std::filesystem::path& targetFolder);

// Copies a found file out; creates the kept folders first. The engine's
// result: false when the target could not be made or written or the drive
// did not open.
bool UndeleteFoundFile(Program& program, const TFoundFile& file, bool keepFolderStructure,
                       const std::filesystem::path& targetFolder);

// Overwrites the found file's remains on its volume; false when that failed.
bool WipeFoundFile(Program& program, const TFoundFile& file);

}  // namespace nuvrel
