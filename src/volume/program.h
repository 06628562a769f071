#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "i18n/lang_text.h"
#include "volume/catalogue.h"
#include "volume/run_relay.h"
#include "volume/run_services.h"

namespace nuvrel {

// Where the last undelete of one file wrote, and whether that holds the
// whole file.
struct CopyOutcome {
  std::string target;
  bool complete = false;
};

// The program-wide state that every long operation shares: the front end's
// run services, the stop flag, the run counters, the engine settings, the
// current language and the catalogue.
struct Program {
  explicit Program(RunServices& frontEnd) : relay(frontEnd, StopRequested), services(relay) {}

  // Set by a Stop click or Ctrl+C; every long loop tests it.
  std::atomic<bool> StopRequested{false};
  // The front end's services as the engines use them: their progress mapped
  // onto the whole run by the run logic.
  RunRelay relay;
  RunServices& services;
  std::int64_t RunTotal = 0;
  std::int64_t RunDone = 0;
  std::vector<std::int32_t> RunFiles;  // indices into FoundFiles
  // The drives a running wipe found unmounted before its first write: its
  // files there need not read the mount table again each (a wipe of many
  // thousand files would spend minutes on it). Empty outside a wipe run.
  std::vector<const DriveInfo*> DrivesFoundUnmounted;
  // Set by an undelete that wrote a target; cleared before each one.
  std::optional<CopyOutcome> LastCopy;
  // Window sizes, in 512-byte sectors, of the volume readers.
  std::uint16_t DataBufferSectors = 64;
  std::uint16_t SmallBufferSectors = 2;
  // The NTFS scan also lists every named data stream (alternate data
  // stream) of a deleted file as a found file of its own.
  bool IncludeStreams = false;
  // The FAT scan also searches the free clusters for folders that no folder
  // leads to any more; it reads the whole free space, so it is asked for.
  bool SearchLostFolders = false;
  std::int32_t LanguageBase = i18n::kEnglishBase;
  Catalogue catalogue;
};

}  // namespace nuvrel
