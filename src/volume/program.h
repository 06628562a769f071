#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "i18n/lang_text.h"
#include "volume/catalogue.h"
#include "volume/run_services.h"

namespace nuvrel {

// The program-wide state that every long operation shares: the front end's
// run services, the stop flag, the run counters, the engine settings, the
// current language and the catalogue.
struct Program {
  explicit Program(RunServices& runServices) : services(runServices) {}

  RunServices& services;
  // Set by a Stop click or Ctrl+C; every long loop tests it.
  std::atomic<bool> StopRequested{false};
  std::int64_t RunTotal = 0;
  std::int64_t RunDone = 0;
  std::vector<std::int32_t> RunFiles;  // indices into FoundFiles
  // Window sizes, in 512-byte sectors, of the volume readers.
  std::uint16_t DataBufferSectors = 64;
  std::uint16_t SmallBufferSectors = 2;
  std::int32_t LanguageBase = i18n::kEnglishBase;
  Catalogue catalogue;
};

}  // namespace nuvrel
