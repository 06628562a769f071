#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/target_file.h"
#include "volume/buffer.h"
#include "volume/catalogue.h"
#include "volume/run_facts.h"

namespace nuvrel {

// A found file's copy that read every byte it wrote.
struct CopiedFile {
  std::string target;
  bool cutShort = false;  // a stop ended it: kept as "name (incomplete).ext"
};

// What of a file being copied the source did not give, reported range by
// range as it is found.
class MissingBytes {
 public:
  explicit MissingBytes(RunFacts& facts) : m_facts(facts) {}
  // A piece of the file that the source did not give at all.
  void add(std::int64_t fileOffset, std::int64_t length);
  // The bytes of a piece of the file, read from a volume offset, that the
  // reader gave as zeros because their sectors were unreadable.
  void addUnreadable(const TBuffer& reader, std::int64_t volumeOffset, std::int64_t length, std::int64_t fileOffset);
  [[nodiscard]] std::int64_t bytes() const { return m_bytes; }

 private:
  RunFacts& m_facts;
  std::int64_t m_bytes = 0;
};

// Gives a recovered file the found file's modification time: FAT keeps the
// local time as it was written, NTFS and exFAT keep UTC. Nothing when it has none.
void KeepModifiedTime(const TFoundFile& file, platform::TargetFile& out);

// Ends a copy that has been written and closed. A copy the source did not
// give every byte for fails, and what was read is kept under a name that
// says it is incomplete; so is a copy a stop cut short, which does not fail
// (a stop is the user's choice), so that neither is ever taken for a whole file.
Result<CopiedFile> EndCopy(platform::TargetFile& out, std::int64_t missingBytes, bool cutShort);

// Where an undelete kept a copy: a whole or stopped one, or the incomplete
// part that was read; "" when nothing was kept.
std::string KeptCopy(const Result<CopiedFile>& copied);

}  // namespace nuvrel
