#pragma once

#include "volume/program.h"

namespace nuvrel::ntfs {

// Finds the deleted files of drive CurrentDrive: MFT records that the MFT
// bitmap marks free but that still describe a file. False when the drive
// did not open; true otherwise (also after "Cannot load MFT" or a stop).
bool NtfsScan(Program& program);

}  // namespace nuvrel::ntfs
