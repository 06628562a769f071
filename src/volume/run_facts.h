#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace nuvrel {

// What the reader met on the way that the user is told of at once.
enum class ReadFault : std::uint8_t {
  SectorZeroUnreadable,
  NoSectorsPerCluster,
  SourceUnopened,  // systemError: why
  SourceChanged,   // the path names another image or device than when listed
  OffsetOutsideWindow,
  SectorCountInvalid,
  StartSectorInvalid,
  EndSectorInvalid,
  SourceGone,  // systemError: the device went away in the middle of the run (unplugged)
};

struct ReadFaultFacts {
  ReadFault fault = ReadFault::SectorZeroUnreadable;
  int systemError = 0;
  std::string source;
  char drive = 0;
  // The numbers a bound fault names: the value, the byte offset asked for,
  // the volume's clusters and sectors per cluster.
  std::array<std::int64_t, 4> numbers{};
};

// What the reader and the engines report while they work. They state facts;
// the program's wording place turns them into the user's lines and the
// bar's percent.
class RunFacts {
 public:
  RunFacts() = default;
  RunFacts(const RunFacts&) = delete;
  RunFacts& operator=(const RunFacts&) = delete;
  RunFacts(RunFacts&&) = delete;
  RunFacts& operator=(RunFacts&&) = delete;
  virtual ~RunFacts() = default;

  virtual void readFault(const ReadFaultFacts& facts) = 0;
  // Bytes of the drive's volume that the source would not give, even one
  // sector at a time, or that were skipped in an area too slow to read: the
  // reader handed zeros in their place.
  virtual void unreadable(char drive, std::int64_t offset, std::int64_t length) = 0;
  // Bytes of the file being copied, at an offset in the file, that the
  // source did not give: the copy holds zeros there, or ends before them.
  virtual void bytesMissing(std::int64_t fileOffset, std::int64_t length) = 0;
  // A rating that the volume's own numbers made impossible.
  virtual void ratingFault(Fault fault) = 0;
  // The engine's part of the run begins: nothing of it is done yet.
  virtual void partBegins() = 0;
  // How far the engine's part of the run has come.
  virtual void progress(std::int64_t done, std::int64_t total) = 0;
  virtual void filesFound(std::int64_t count) = 0;
  // Bytes a copy wrote to its target (negative: bytes it took back).
  virtual void bytesCopied(std::int64_t bytes) = 0;
  // Lets the front end handle pending input (a Stop click above all).
  virtual void pump() = 0;
};

// Facts that go nowhere: for measuring and probing, where the user is told nothing.
class IgnoredFacts final : public RunFacts {
 public:
  void readFault(const ReadFaultFacts& /*facts*/) override {}
  void ratingFault(Fault /*fault*/) override {}
  void unreadable(char /*drive*/, std::int64_t /*offset*/, std::int64_t /*length*/) override {}
  void bytesMissing(std::int64_t /*fileOffset*/, std::int64_t /*length*/) override {}
  void partBegins() override {}
  void progress(std::int64_t /*done*/, std::int64_t /*total*/) override {}
  void filesFound(std::int64_t /*count*/) override {}
  void bytesCopied(std::int64_t /*bytes*/) override {}
  void pump() override {}
};

// How the engines read: set by the user, the same for every run.
struct EngineOptions {
  // Window sizes, in 512-byte sectors, of the volume readers.
  std::uint16_t DataBufferSectors = 64;
  std::uint16_t SmallBufferSectors = 2;
  // The NTFS scan also lists every named data stream (alternate data
  // stream) of a deleted file as a found file of its own.
  bool IncludeStreams = false;
  // The FAT scan also searches the free clusters for folders that no folder
  // leads to any more; it reads the whole free space, so it is asked for.
  bool SearchLostFolders = false;
  // After the scan of a drive, search its free space for files by their content.
  bool SearchByContent = false;
  // How long a reader spends on one area of bad sectors before it skips the rest.
  std::chrono::milliseconds SlowArea{5000};
};

// What an engine works with: where its facts go, the stop flag it tests in
// every long loop, and the options.
struct RunContext {
  RunFacts& facts;
  const std::atomic<bool>& stop;
  const EngineOptions& options;
};

}  // namespace nuvrel
