#include "volume/copy_report.h"

#include <cmath>
#include <ctime>
#include <string>

#include "base/day_count.h"

namespace nuvrel {

bool ReportIncompleteCopy(Program& program, platform::TargetFile& out, std::int64_t missingBytes) {
  const std::string kept = out.keepAsIncomplete() ? "; what was read is kept as " : "; what was read is left as ";
  program.LastCopy = CopyOutcome{out.path(), false};
  program.services.out_text(i18n::LangText(program.LanguageBase, i18n::kTextError) + std::to_string(missingBytes) +
                                " bytes of the file could not be read from the source" + kept + out.path(),
                            MsgKind::Plain, false);
  return false;
}

void KeepModifiedTime(const TFoundFile& file, platform::TargetFile& out) {
  if (file.Modified == 0) return;
  const auto seconds = static_cast<std::time_t>(std::llround((file.Modified - kUnixEpochDays) * kSecondsPerDay));
  if (file.FileSystem == FileSystemKind::Ntfs) {
    out.setModifiedTime(seconds);
    return;
  }
  std::tm fields{};
  gmtime_r(&seconds, &fields);  // the stored local time's fields
  fields.tm_isdst = -1;
  out.setModifiedTime(std::mktime(&fields));
}

bool ReportCopied(Program& program, platform::TargetFile& out, bool cutShort) {
  if (cutShort) out.keepAsIncomplete();
  program.LastCopy = CopyOutcome{out.path(), !cutShort};
  program.services.out_text(
      i18n::LangText(program.LanguageBase, cutShort ? i18n::kTextFileInterrupted : i18n::kTextUndeleted) + out.path(),
      MsgKind::Plain, false);
  return true;
}

}  // namespace nuvrel
