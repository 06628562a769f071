#pragma once

#include "volume/program.h"

namespace nuvrel::fat {

// Finds the deleted files of drive CurrentDrive, and every file inside a
// deleted directory, and appends them to the catalogue. False when the drive
// did not open (the reader has said why); true otherwise, also when stopped.
bool FatScan(Program& program);

}  // namespace nuvrel::fat
