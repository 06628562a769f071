/*
 * Accounts for what a copy lacks and settles how it ends. The copier feeds MissingBytes while
 * writing, sets the time before closing the target, then hands the total to EndCopy. KeptCopy
 * reads the kept path back from that result.
 */
#include "volume/copy_report.h"

#include <cmath>
#include <ctime>

#include "base/day_count.h"

namespace nuvrel {

void MissingBytes::add(std::int64_t fileOffset, std::int64_t length) {
  if (length <= 0) return;
  m_bytes += length;
  m_facts.bytesMissing(fileOffset, length);
}

void MissingBytes::addUnreadable(const TBuffer& reader, std::int64_t volumeOffset, std::int64_t length,
                                 std::int64_t fileOffset) {
  // Ranges come as volume offsets: with volumeOffset 8192 and fileOffset 4096, 8704 to 9216 is
  // reported as 512 bytes at 4608.
  for (const auto& [from, to] : reader.UnreadableRangesIn(volumeOffset, length))
    add(fileOffset + (from - volumeOffset), to - from);
}

void KeepModifiedTime(const TFoundFile& file, platform::TargetFile& out) {
  if (file.Modified == 0) return;
  const auto seconds = static_cast<std::time_t>(std::llround((file.Modified - kUnixEpochDays) * kSecondsPerDay));
  if (KeepsUtcTimes(file.FileSystem)) {
    out.setModifiedTime(seconds);
    return;
  }
  std::tm fields{};
  gmtime_r(&seconds, &fields);  // the stored local time's fields
  // -1 lets mktime work out whether daylight saving held at that local time.
  fields.tm_isdst = -1;
  out.setModifiedTime(std::mktime(&fields));
}

Result<CopiedFile> EndCopy(platform::TargetFile& out, std::int64_t missingBytes, bool cutShort) {
  // Checked first, so a stopped copy that also lacks bytes fails.
  if (missingBytes > 0) {
    const bool kept = out.keepAsIncomplete();
    return Failure{kept ? Fault::PartUnreadableKept : Fault::PartUnreadableLeft, 0, out.path(), missingBytes};
  }
  if (cutShort) out.keepAsIncomplete();
  return CopiedFile{out.path(), cutShort};
}

std::string KeptCopy(const Result<CopiedFile>& copied) {
  if (copied) return copied->target;
  const Failure& failure = copied.failure();
  const bool partKept = failure.fault == Fault::PartUnreadableKept || failure.fault == Fault::PartUnreadableLeft;
  return partKept ? failure.subject : std::string{};
}

}  // namespace nuvrel
