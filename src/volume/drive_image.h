#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "volume/catalogue.h"
#include "volume/run_facts.h"

namespace nuvrel {

// What an imaging run did: the bytes of the source the image holds now,
// those that could not be read, and whether it was stopped before the end.
struct ImageSummary {
  std::int64_t copied = 0;
  std::int64_t bad = 0;
  bool stopped = false;
};

// Copies a drive's source into an image file, as rescue tools do for a
// failing disk: the readable areas first in large reads, then the areas
// where a large read failed, in halves down to single sectors. The map (GNU ddrescue's
// mapfile format) says what is done and what is bad; it is replaced whole
// every second and at the end, so a run that is stopped or killed goes on
// from it the next time, and ddrescue can go on from it too. An existing
// image is written into only where the map says nothing was copied yet.
// A source that goes away (unplugged) ends the run with SourceGone; what was
// copied and the map are kept. The caller checks that the image and map
// lie on no source and may be written. Both are reached through their
// folders' descriptors: a symbolic link at either name is refused (ELOOP),
// never followed.
Result<ImageSummary> ImageDrive(const RunContext& context, const DriveInfo& drive, const std::string& imagePath,
                                const std::string& mapPath);

}  // namespace nuvrel
