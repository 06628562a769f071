#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "i18n/lang_text.h"
#include "volume/catalogue.h"
#include "volume/run_facts.h"
#include "volume/run_relay.h"
#include "volume/run_services.h"
#include "volume/run_words.h"

namespace nuvrel {

// The program-wide state that every long operation shares: the front end's
// run services, the stop flag, the run counters, the engine options, the
// current language and the catalogue, and the context the engines get of it.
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
  EngineOptions options;
  std::int32_t LanguageBase = i18n::kEnglishBase;
  Catalogue catalogue;
  // Where the reader's and the engines' facts are worded for the user.
  RunWords words{relay, LanguageBase, StopRequested, RunDone, RunTotal};
  // What the engines work with.
  RunContext context{words, StopRequested, options};
};

}  // namespace nuvrel
