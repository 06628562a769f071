#pragma once

#include <memory>

#include "base/result.h"
#include "volume/catalogue.h"
#include "volume/engine.h"
#include "volume/run_facts.h"

namespace nuvrel {

// Searches the free space of the catalogue's current drive for files by
// their content (after a quick format, or where a folder's entries are
// gone) and appends them under "Found by content\<type>\". Only cluster
// starts are looked at; a file the entry scan found already, or one that
// lies inside a file found here, is not listed again.
Result<> SearchByContent(const RunContext& context, const Engine& engine, Catalogue& catalogue);

// Opens a drive for copying the files found on it by their content: a copy
// checks first that the file's clusters are still free and its content
// still starts as found. Such files have nothing of their own to wipe.
Result<std::unique_ptr<OpenVolume>> OpenForFilesByContent(const RunContext& context, const Engine& engine,
                                                          const DriveInfo& drive);

}  // namespace nuvrel
