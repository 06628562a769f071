/*
 * Words the facts and outcomes of a run for the user and sends them to the run services as log
 * lines, message boxes and bar positions. Faults met while reading are told at once, but
 * unreadable sectors are gathered per drive and summed up when sayUnreadable() is called. The
 * outcome of a file goes through sayUndeleted() or sayWiped(), and on failure through sayFailed(),
 * which takes its reason from failureReason(). Progress is turned into whole percent, either from
 * an engine's done and total or from the bytes copied so far. beginRun() must come before a new
 * run's facts, or the last run's sectors are counted again.
 */
#include "volume/run_words.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "base/text.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"

namespace nuvrel {
namespace {

// The bar counts whole percent.
constexpr std::int64_t kPercent = 100;
// Sector numbers told to the user count units of this size, whatever sector size a drive itself
// has.
constexpr std::int64_t kSectorBytes = 512;

// These lines are fixed English and do not follow the chosen language, unlike the ones made with
// LangText or OwnText.
std::string readFaultLine(const ReadFaultFacts& facts) {
  // Only the bound faults use the numbers; at() throws for an index past the four that the facts
  // hold.
  const auto number = [&](std::size_t i) { return std::to_string(facts.numbers.at(i)); };
  switch (facts.fault) {
    case ReadFault::SectorZeroUnreadable:
      return " Unable to read drive. Administrator rights may be required.";
    case ReadFault::NoSectorsPerCluster:
      return " Sector Per Cluster - Zero";
    case ReadFault::SourceUnopened:
      return "Open disk error - " + std::to_string(facts.systemError);
    case ReadFault::SourceChanged:
      return " " + facts.source + " is no longer the source that drive " + std::string(1, facts.drive) +
             ": was listed with. Refresh the drive list and scan again.";
    case ReadFault::SourceGone:
      return " " + facts.source +
             " stopped answering (unplugged, or the disk gave up: " + std::strerror(facts.systemError) +
             "); nothing more of drive " + std::string(1, facts.drive) + ": can be read.";
    case ReadFault::OffsetOutsideWindow:
      return "Start Offset Error" + number(0) + "||" + number(1) + "||" + "512";
    case ReadFault::SectorCountInvalid:
      return "Sector count invalid" + number(0) + "||" + number(1) + "||" + number(2) + "||" + number(3);
    case ReadFault::StartSectorInvalid:
      return "Start Sector invalid" + number(0) + "||" + number(1) + "||" + number(2) + "||" + number(3);
    case ReadFault::EndSectorInvalid:
      return "End Sector invalid" + number(0) + "||" + number(1) + "||" + number(2) + "||" + number(3);
  }
  return {};
}

// The bound faults fill the log only; the others stop the user with a box.
bool readFaultInBox(ReadFault fault) {
  // Only these three stay out of a box; OffsetOutsideWindow does bring one.
  return fault != ReadFault::SectorCountInvalid && fault != ReadFault::StartSectorInvalid &&
         fault != ReadFault::EndSectorInvalid;
}

}  // namespace

std::string RunWords::text(int number) const { return i18n::LangText(m_languageBase, number); }

void RunWords::readFault(const ReadFaultFacts& facts) {
  m_services.out_text(readFaultLine(facts), MsgKind::Error, readFaultInBox(facts.fault));
}

void RunWords::ratingFault(Fault fault) {
  // The digit tells the two divisions apart: 1 for a missing sector size, 2 for any other fault
  // passed in.
  const char* which = fault == Fault::NoSectorSize ? "1" : "2";
  m_services.out_text(std::string("Division by Zero - CheckRecoveryQuality - ") + which, MsgKind::Error, false);
}

void RunWords::unreadable(char drive, std::int64_t offset, std::int64_t length) {
  // Widens the bytes to whole sectors, with the end exclusive: the start rounds down and the end
  // rounds up. 100 bytes at offset 500 touch sectors 0 and 1, so 0 to 2 is added.
  m_unreadable[drive].add(offset / kSectorBytes, (offset + length + kSectorBytes - 1) / kSectorBytes);
}

void RunWords::beginRun() {
  m_unreadable.clear();
  // Cleared together with the sectors: if the last run told of 8 and this one also found 8,
  // sayUnreadable() would take them as told and stay silent.
  m_unreadableSaid.clear();
  m_missingInFile.clear();
}

std::vector<std::pair<std::int64_t, std::int64_t>> RunWords::unreadableSectors(char drive) const {
  // find() rather than [], so that asking about a drive without unreadable sectors adds no entry
  // for it.
  const auto it = m_unreadable.find(drive);
  if (it == m_unreadable.end()) return {};
  return {it->second.begin(), it->second.end()};
}

// Hands the ranges over and forgets them, so that those of one file are not taken for the next
// file's. A second call in a row returns nothing.
std::vector<std::pair<std::int64_t, std::int64_t>> RunWords::takeMissingInFile() {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges(m_missingInFile.begin(), m_missingInFile.end());
  m_missingInFile.clear();
  return ranges;
}

// Returns the drive's count of unreadable sectors whether or not a line is logged, so it can be
// called repeatedly in a run.
std::int64_t RunWords::sayUnreadable(char drive) {
  const auto ranges = unreadableSectors(drive);
  std::int64_t sectors = 0;
  for (const auto& [from, to] : ranges) sectors += to - from;
  std::int64_t& said = m_unreadableSaid[drive];
  // Nothing new since the last line, which also covers a drive with no unreadable sectors at all.
  // When the count has changed, the line gives the whole new total, not just the increase.
  if (sectors == said) return sectors;
  said = sectors;
  constexpr std::size_t kRangesShown = 5;
  std::string where;
  for (std::size_t i = 0; i < ranges.size() && i < kRangesShown; ++i) {
    // The stored end is exclusive but the shown one is inclusive: 20 to 24 reads "20-23", and 10
    // to 11 reads just "10".
    const auto& [from, to] = ranges[i];
    where += (where.empty() ? "" : ", ") + std::to_string(from) + (to - from > 1 ? "-" + std::to_string(to - 1) : "");
  }
  if (ranges.size() > kRangesShown) where += ", ...";
  m_services.out_text(
      i18n::OwnText(m_languageBase, i18n::kOwnSectorsUnreadable, {DriveName(drive), std::to_string(sectors), where}),
      MsgKind::Error, false);
  return sectors;
}

void RunWords::sayImaging(const DriveInfo& drive, const std::string& imagePath, const std::string& mapPath) {
  m_services.out_text(i18n::OwnText(m_languageBase, i18n::kOwnImaging, {DriveName(drive.Letter), imagePath, mapPath}),
                      MsgKind::Plain, false);
}

void RunWords::sayImaged(const DriveInfo& drive, const Result<ImageSummary>& imaged) {
  // A stopped run is a success in the Result, so it has to be told apart before the finished case;
  // its line gives only what was copied.
  if (imaged && imaged->stopped) {
    m_services.out_text(i18n::OwnText(m_languageBase, i18n::kOwnImageStopped, {SizeText(imaged->copied)}),
                        MsgKind::Information, false);
  } else if (imaged) {
    // An image with bad areas still counts as finished, but its line is logged as an error,
    // without a box.
    m_services.out_text(
        i18n::OwnText(m_languageBase, i18n::kOwnImageFinished, {SizeText(imaged->copied), SizeText(imaged->bad)}),
        imaged->bad > 0 ? MsgKind::Error : MsgKind::Information, false);
  } else if (imaged.failure().fault == Fault::SourceGone) {
    m_services.out_text(i18n::OwnText(m_languageBase, i18n::kOwnImageSourceGone, {DriveName(drive.Letter)}),
                        MsgKind::Error, true);
  } else {
    const Failure& failure = imaged.failure();
    // This fault is described by fixed words; for the others the reason comes from the system
    // error number.
    const std::string reason = failure.fault == Fault::DriveNamesAnotherSource
                                   ? "no longer the source the drive was listed with"
                                   : std::strerror(failure.systemError);
    m_services.out_text(i18n::OwnText(m_languageBase, i18n::kOwnImageFailed, {failure.subject, reason}), MsgKind::Error,
                        true);
  }
}

void RunWords::sayByContentSearch(const DriveInfo& drive) {
  m_services.out_text(i18n::OwnText(m_languageBase, i18n::kOwnSearchingByContent, {DriveName(drive.Letter)}),
                      MsgKind::Plain, false);
}

void RunWords::sayWipeSkipsByContent(std::int64_t count) {
  m_services.out_text(i18n::OwnText(m_languageBase, i18n::kOwnWipeSkipsByContent, {std::to_string(count)}),
                      MsgKind::Information, false);
}

void RunWords::partBegins() {
  // The bar's unit is percent again, whatever the run before used.
  m_services.set_progress_max(kPercent);
  // Behind RunRelay this is the start of the part, not an empty bar: for a part from 0.5 to 1 the
  // bar shows at least 50.
  m_services.set_progress_position(0);
}

void RunWords::progress(std::int64_t done, std::int64_t total) {
  // The wide type keeps done * 100 from overflowing for large byte counts. The result is cut, not
  // rounded, so 3 of 8 gives 37 and 100 appears only when done reaches total. Without a total the
  // position is 0.
  const __int128 percent = total > 0 ? std::min<__int128>(kPercent, __int128{done} * kPercent / total) : 0;
  m_services.set_progress_position(static_cast<std::int64_t>(percent));
}

void RunWords::filesFound(std::int64_t count) { m_services.set_file_count(text(i18n::kTextFiles), count); }

// A negative count lowers the sum again when a copy takes bytes back.
void RunWords::bytesCopied(std::int64_t bytes) {
  m_runDone += bytes;
  // The bytes are counted even without a known total; only the bar is left alone, as the share
  // would divide by zero.
  if (m_runTotal <= 0) return;
  m_services.set_progress_position(
      std::llround(static_cast<double>(m_runDone) / static_cast<double>(m_runTotal) * static_cast<double>(kPercent)));
}

// A copy that was cut short still arrives as a success; cutShort only chooses the wording, and
// both lines name the target.
void RunWords::sayUndeleted(const TFoundFile& file, const Result<CopiedFile>& outcome) {
  if (outcome) {
    m_services.out_text(text(outcome->cutShort ? i18n::kTextFileInterrupted : i18n::kTextUndeleted) + outcome->target,
                        MsgKind::Plain, false);
    return;
  }
  sayFailed(file, outcome.failure());
}

void RunWords::sayWiped(const TFoundFile& file, const Result<>& outcome) {
  if (!outcome) {
    sayFailed(file, outcome.failure(), true);
    return;
  }
  // A wipe's success carries no word of being cut short, so the stop flag decides: once a stop is
  // asked for, a file that succeeded is reported as interrupted.
  const int line = m_stopRequested ? i18n::kTextFileInterrupted : i18n::kTextWiped;
  // The NTFS line has always ended in " .".
  m_services.out_text(text(line) + file.Name + (file.FileSystem == FileSystemKind::Ntfs ? " ." : ""), MsgKind::Plain,
                      false);
}

// Only these two faults are told, both in a box; any other scan failure passes without a line
// here.
void RunWords::sayScanFailed(const Failure& failure) {
  if (failure.fault == Fault::MftUnloadable) m_services.out_text("Cannot load MFT", MsgKind::Error, true);
  if (failure.fault == Fault::MftBitmapMissing)
    m_services.out_text("error in MFT AttributeBitmap", MsgKind::Error, true);
}

void RunWords::sayFailed(const TFoundFile& file, const Failure& failure, bool wiping) {
  // None means there is nothing to tell, so not even the error prefix is logged.
  if (failure.fault == Fault::None) return;
  // Without its record map an undelete cannot begin: the user is stopped with a box first.
  if (failure.fault == Fault::MftUnloadable && !wiping) m_services.out_text("Cannot load MFT", MsgKind::Error, true);
  // Logged after the box line above, so that RunRelay::last_line() holds the reason for the file
  // and not the general message.
  m_services.out_text(text(i18n::kTextError) + failureReason(file, failure, wiping), MsgKind::Plain, false);
}

// The wiping flag changes only the texts for changed entries and changed records, which say
// whether the file was not wiped or not copied. Some faults share one text, such as the two for
// the MFT. With no default case, a compiler can warn when a new Fault has no reason here.
std::string RunWords::failureReason(const TFoundFile& file, const Failure& failure, bool wiping) const {
  const auto own = [&](i18n::OwnTextNo number) { return i18n::OwnText(m_languageBase, number, {file.Name}); };
  switch (failure.fault) {
    case Fault::None:
      break;
    case Fault::PartUnreadableKept:
    case Fault::PartUnreadableLeft:
      // Both faults give the number of bytes lost and where the partial copy is; they differ only
      // in "kept as" and "left as".
      return std::to_string(failure.bytes) + " bytes of the file could not be read from the source" +
             (failure.fault == Fault::PartUnreadableKept ? "; what was read is kept as "
                                                         : "; what was read is left as ") +
             failure.subject;
    case Fault::TargetFailed:
    case Fault::WriteFailed:
      // strerror may reuse its buffer on the next call, so its text is copied into a string at
      // once.
      return std::string(std::strerror(failure.systemError)) + ": " + failure.subject;
    case Fault::DriveNamesAnotherSource:
      return i18n::OwnText(m_languageBase, i18n::kOwnDriveNamesAnotherSource,
                           {std::string(1, file.DriveLetter) + ":", file.Name});
    case Fault::FileOnMountedDrive:
      return i18n::OwnText(m_languageBase, i18n::kOwnFileOnMountedDrive,
                           {DriveName(file.DriveLetter), failure.subject, file.Name});
    case Fault::StreamGoesWithItsFile:
      return own(i18n::kOwnStreamGoesWithItsFile);
    case Fault::NoEntriesOfItsOwn:
      return own(i18n::kOwnFoundByContentOnly);
    case Fault::ContentChanged:
      return own(i18n::kOwnContentChanged);
    case Fault::SourceGone:
      return "the source stopped answering: " + std::string(std::strerror(failure.systemError));
    case Fault::DriveUnreadable:
      return own(i18n::kOwnDriveUnreadable);
    case Fault::MftUnloadable:
    case Fault::MftBitmapMissing:
      return own(i18n::kOwnMftUnloadable);
    case Fault::NoSectorSize:
    case Fault::NoClusterSize:
      return own(i18n::kOwnNoClusterSize);
    case Fault::EntriesChanged:
      return own(wiping ? i18n::kOwnEntriesChangedNotWiped : i18n::kOwnEntriesChangedNotCopied);
    case Fault::EntryUnreadable:
      return own(i18n::kOwnEntryUnreadable);
    case Fault::EntriesPastRootArea:
      return own(i18n::kOwnEntriesPastRootArea);
    case Fault::EntriesWithoutShortEntry:
      return own(i18n::kOwnEntriesWithoutShortEntry);
    case Fault::EntriesEndless:
      return own(i18n::kOwnEntriesEndless);
    case Fault::DirectoryNotOnSectors:
      return own(i18n::kOwnDirectoryNotOnSectors);
    case Fault::RecordChanged:
      return own(wiping ? i18n::kOwnRecordChangedNotWiped : i18n::kOwnRecordChangedNotCopied);
    case Fault::RecordHoldsNoData:
      return own(i18n::kOwnRecordHoldsNoData);
    case Fault::RecordNotOnSectors:
      return own(i18n::kOwnRecordNotOnSectors);
    case Fault::RecordPlaceUnknown:
      return own(i18n::kOwnRecordPlaceUnknown);
  }
  // Reached for Fault::None, which sayFailed() has already turned away, or for a value outside the
  // enumeration.
  return {};
}

}  // namespace nuvrel
