/*
 * Carries out the long operations on drives and found files: imaging, scanning, undeleting and
 * wiping. Each starts with beginRun, which clears the stop flag and resets the relay and the
 * words, then unlocks drives where needed and works item by item. The loops over drives and files
 * look at StopRequested before each new item, so a stop leaves earlier results in place. RunFiles,
 * RunTotal and RunDone are shared through the program and must be set before the per-file steps,
 * which read them. Outcomes are gathered in a returned struct while the log lines go out through
 * the services.
 */
#include "dispatch/runs.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>

#include "dispatch/dispatch.h"
#include "dispatch/drive_list.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "platform/output_folder.h"
#include "platform/target_file.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;

// The summary of a run names the reasons of its first failed files only.
constexpr std::size_t kReasonsShown = 3;

// Where each drive's part of a scan run ends, as a share of the run: by the
// ticked drives' sizes, for a scan reads more of a larger drive, or equal
// parts when a size is unknown. A drive that is not ticked has no part; the
// last ticked one ends at exactly 1.
std::vector<double> scanPartEnds(const std::vector<DriveInfo>& drives) {
  // Drives that are not ticked cannot spoil the sizes, but a single ticked one of unknown size
  // puts all ticked drives on equal weights, as bytes and a plain 1.0 cannot be mixed.
  const bool sized =
      std::all_of(drives.begin(), drives.end(), [](const DriveInfo& d) { return d.Selected != 1 || d.TotalBytes > 0; });
  const auto weight = [&](const DriveInfo& d) {
    return d.Selected != 1 ? 0.0 : sized ? static_cast<double>(d.TotalBytes) : 1.0;
  };
  double total = 0;
  for (const DriveInfo& d : drives) total += weight(d);
  std::vector<double> ends;
  double sum = 0;
  for (const DriveInfo& d : drives) {
    // For ticked drives of 100 and 300 bytes with an unticked one between them, the ends are 0.25,
    // 0.25 and 1. The sum adds the same weights in the same order as total did, so rounding cannot
    // keep the last end from being exactly 1.
    sum += weight(d);
    ends.push_back(total > 0 ? sum / total : 1.0);
  }
  return ends;
}

std::string trimmed(const std::string& line) {
  const std::size_t start = line.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : line.substr(start);
}

// Whether anything has the image's name (a link too, wherever it leads) and
// nothing the map's: there is nothing to go on from.
bool imageWithoutMap(const fs::path& image, const fs::path& map) {
  // symlink_status looks at the link itself, so a dangling link still counts as a name in use.
  std::error_code ec;
  return fs::exists(fs::symlink_status(image, ec)) && !fs::exists(fs::symlink_status(map, ec));
}

// ImageDrive, after an image without its map was taken away when the run starts again.
Result<ImageSummary> imageDrive(const RunContext& context, const DriveInfo& drive, const std::string& imagePath,
                                const std::string& mapPath, bool startAgain) {
  // Starting again removes an image only when its map is missing. When both exist, they are left
  // for ImageDrive to deal with.
  if (startAgain && imageWithoutMap(imagePath, mapPath)) {
    const Result<platform::FileInFolder> image = platform::OpenFolderOf(imagePath);
    if (!image) return image.failure();
    if (Result<> removed = image->folder.removeFile(image->name); !removed) return removed.failure();
  }
  return ImageDrive(context, drive, imagePath, mapPath);
}

// One key per MFT record of one drive: the streams of a wiped record are gone with it.
std::int64_t recordKey(const TFoundFile& file) {
  // Drive 1, record 5 gives 0x100000005. The unsigned cast confines the record number to the low
  // half; sign extension of a negative one would overwrite the drive index.
  return (std::int64_t{file.DriveIndex} << 32) | static_cast<std::uint32_t>(file.RecordNo);
}

}  // namespace

bool ScanOutcome::anyRead() const {
  return std::any_of(drives.begin(), drives.end(), [](const Drive& d) { return d.read; });
}

bool ScanOutcome::unreadableAreas() const {
  return std::any_of(drives.begin(), drives.end(), [](const Drive& d) { return d.unreadableSectors > 0; });
}

// A run with no drives at all counts as failed too, since anyRead is then false; any_of alone
// would report no failure for it.
bool ScanOutcome::driveFailed() const {
  return !anyRead() || std::any_of(drives.begin(), drives.end(), [](const Drive& d) { return !d.read; });
}

// Two tests are needed for the same file: comparing normalized paths works before either file
// exists, while equivalent sees through links but needs files that exist. An error from equivalent
// counts as not the same.
ImageFilesCheck RefuseImageFiles(const DriveInfo& drive, const fs::path& image, const fs::path& map, bool startAgain) {
  std::error_code same;
  if (fs::absolute(image).lexically_normal() == fs::absolute(map).lexically_normal() ||
      fs::equivalent(image, map, same))
    return {ImageRefusal::OneFile, map.string()};
  for (const fs::path& file : {image, map}) {
    // The source itself (an image file) would be replaced by the image or the map.
    if (fs::equivalent(file, drive.Source, same)) return {ImageRefusal::IsSource, file.string()};
    if (SourceHoldingFolder({&drive}, fs::absolute(file).parent_path()) != nullptr)
      return {ImageRefusal::OnDrive, file.string()};
  }
  // This comes last, so a missing map is reported only for paths that are otherwise acceptable.
  if (!startAgain && imageWithoutMap(image, map)) return {ImageRefusal::NoMap, image.string()};
  return {};
}

std::string ImageRefusalText(std::int32_t languageBase, const DriveInfo& drive, const ImageFilesCheck& check) {
  const std::string letter = DriveName(drive.Letter);
  switch (check.refusal) {
    case ImageRefusal::None:
      break;
    case ImageRefusal::OneFile:
      return i18n::OwnText(languageBase, i18n::kOwnImageOneFile);
    case ImageRefusal::IsSource:
      return i18n::OwnText(languageBase, i18n::kOwnImageIsSource, {check.file, letter});
    case ImageRefusal::OnDrive:
      return i18n::OwnText(languageBase, i18n::kOwnImageOnDrive, {check.file, letter});
    case ImageRefusal::NoMap:
      return i18n::OwnText(languageBase, i18n::kOwnImageWithoutMap, {check.file});
  }
  return {};
}

Result<ImageSummary> Runs::Image(const DriveInfo& listed, const std::string& imagePath, const std::string& mapPath,
                                 bool startAgain) {
  beginRun();
  // The work is done on a copy, so what an unlock changes in it does not reach the caller's entry.
  // A failed unlock does not end the run: imaging is still tried, and its own result is what gets
  // reported.
  DriveInfo drive = listed;
  (void)unlock(drive, platform::VolumeDevice::Access::Read);
  m_program.words.sayImaging(drive, imagePath, mapPath);
  Result<ImageSummary> imaged = imageDrive(m_program.context, drive, imagePath, mapPath, startAgain);
  m_program.words.sayImaged(drive, imaged);
  m_program.relay.end_run();
  return imaged;
}

void Runs::log(int number, const std::string& value, MsgKind kind, bool box) {
  m_program.services.out_text(i18n::LangText(m_program.LanguageBase, number) + value, kind, box);
}

// True means there was nothing to unlock or the system opened the drive. A drive that is not
// locked still needs asking when it is a block device to be written and the user lacks write
// access; an image file that is not locked is never asked for.
bool Runs::unlock(DriveInfo& drive, platform::VolumeDevice::Access access) {
  const bool write = access == platform::VolumeDevice::Access::Write;
  if (!drive.Locked && !(write && platform::isBlockDevice(drive.Source) && !platform::sourceWritable(drive.Source)))
    return true;
  const platform::Unlock unlocked = UnlockDrive(drive, access);
  m_program.services.out_text(UnlockText(m_program.LanguageBase, drive, unlocked),
                              unlocked.opened() ? MsgKind::Plain : MsgKind::Error, false);
  return unlocked.opened();
}

// Without clearing the flag, a stop requested in the previous run would end this one before its
// first item.
void Runs::beginRun() {
  m_program.StopRequested = false;
  m_program.relay.begin_run();
  m_program.words.beginRun();
}

// The index must equal catalogue.CurrentDrive, because ScanCurrentDrive is given only the program
// and not the drive.
ScanOutcome::Drive Runs::scanDrive(std::size_t index) {
  DriveInfo& drive = m_program.catalogue.Drives[index];
  log(i18n::kTextScan, DriveRoot(drive.Letter) + " ...");
  (void)unlock(drive, platform::VolumeDevice::Access::Read);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!ScanCurrentDrive(m_program)) {
    log(i18n::kTextDriveError);
    return {index, false, m_program.words.sayUnreadable(drive.Letter)};
  }
  // Unreadable sectors are told on both the failed and the successful path, and here before the
  // closing line, so that they appear within the drive's own part of the log.
  const std::int64_t unreadable = m_program.words.sayUnreadable(drive.Letter);
  if (m_program.StopRequested) {
    log(i18n::kTextInterrupted);
  } else {
    log(i18n::kTextEndScan, DriveRoot(drive.Letter));
  }
  // A scan broken off by a stop still counts as read, so what it found is not treated as a drive
  // failure.
  return {index, true, unreadable};
}

std::int64_t Runs::sayUnreadable() {
  std::int64_t sectors = 0;
  for (const DriveInfo& drive : m_program.catalogue.Drives) sectors += m_program.words.sayUnreadable(drive.Letter);
  return sectors;
}

ScanOutcome Runs::Scan() {
  beginRun();
  Catalogue& catalogue = m_program.catalogue;
  // Earlier finds are dropped before any drive is scanned; Drives is still used below, with its
  // ticks.
  catalogue.Reset();
  ScanOutcome outcome;
  const std::vector<double> partEnds = scanPartEnds(catalogue.Drives);
  for (std::size_t d = 0; d < catalogue.Drives.size(); ++d) {
    catalogue.CurrentDrive = static_cast<std::int32_t>(d);
    // The folder list is reset for every drive, ticked or not, which is why this stands before the
    // test that skips drives.
    catalogue.ResetFolderList(catalogue.CurrentDrive);
    if (catalogue.Drives[d].Selected != 1 || m_program.StopRequested) continue;
    // An unticked drive repeats the end before it, so partEnds[d - 1] is the right start even when
    // the previous drive was skipped. With ends 0.25, 0.25 and 1, the third drive covers 0.25 to
    // 1.
    m_program.relay.enter_part(d == 0 ? 0.0 : partEnds[d - 1], partEnds[d]);
    outcome.drives.push_back(scanDrive(d));
  }
  m_program.relay.end_run();
  if (catalogue.FoundCount() > 0) log(i18n::kTextBuildingList);
  if (!catalogue.Drives.empty()) log(i18n::kTextRecoverableFiles, std::to_string(catalogue.FoundCount()));
  if (!outcome.anyRead()) log(i18n::kTextNoDrivesToScan, {}, MsgKind::Error);
  return outcome;
}

// Reads RunFiles, so the run's file list must be filled first. Each drive is gathered once,
// however many files come from it, and only drives that supply a file of this run are compared
// with the folder.
bool Runs::targetLiesOnASource(const fs::path& targetFolder) {
  std::vector<const DriveInfo*> drives;
  for (std::int32_t j : m_program.RunFiles) {
    const DriveInfo* drive =
        m_program.catalogue.DriveOfFile(m_program.catalogue.FoundFiles[static_cast<std::size_t>(j)]);
    if (std::find(drives.begin(), drives.end(), drive) == drives.end()) drives.push_back(drive);
  }
  const DriveInfo* drive = SourceHoldingFolder(drives, targetFolder);
  if (drive == nullptr) return false;
  m_program.services.out_text(i18n::OwnText(m_program.LanguageBase, i18n::kOwnTargetOnSource,
                                            {targetFolder.string(), DriveName(drive->Letter), drive->Source}),
                              MsgKind::Error, true);
  return true;
}

// True means the folder can be used. One that already existed passes without a log line, a newly
// made one is logged, and each refusal is also shown in a box.
bool Runs::MakeTargetFolder(const fs::path& targetFolder) {
  using Kind = platform::TargetFolderOutcome::Kind;
  const platform::TargetFolderOutcome outcome = platform::MakeTargetFolder(targetFolder);
  const auto say = [&](i18n::OwnTextNo text, const std::string& value, MsgKind kind, bool box) {
    m_program.services.out_text(i18n::OwnText(m_program.LanguageBase, text, {targetFolder.string(), value}), kind, box);
  };
  switch (outcome.kind) {
    case Kind::Existed:
      return true;
    case Kind::Made:
      say(i18n::kOwnTargetFolderMade, {}, MsgKind::Plain, false);
      return true;
    case Kind::NoneChosen:
      say(i18n::kOwnNoTargetFolder, {}, MsgKind::Error, true);
      return false;
    case Kind::ParentMissing:
      say(i18n::kOwnTargetParentMissing, outcome.parent.string(), MsgKind::Error, true);
      return false;
    case Kind::NotMade:
      say(i18n::kOwnTargetFolderNotMade, outcome.error, MsgKind::Error, true);
      return false;
  }
  return false;
}

void Runs::noteFailure(RunOutcome& run, std::int64_t linesBefore) {
  ++run.failed;
  // The last line is taken as the reason only when something was logged since linesBefore;
  // otherwise it would belong to an earlier file. Failures beyond the third are still counted,
  // without a reason.
  if (run.reasons.size() < kReasonsShown && m_program.relay.lines_logged() > linesBefore)
    run.reasons.push_back(trimmed(m_program.relay.last_line()));
}

void Runs::TellFailures(const RunOutcome& run, bool wiping) const {
  if (run.failed == 0) return;
  const std::int32_t base = m_program.LanguageBase;
  std::string summary =
      i18n::OwnText(base, wiping ? i18n::kOwnWipeFailures : i18n::kOwnUndeleteFailures,
                    {std::to_string(run.done), std::to_string(run.files), std::to_string(run.failed)});
  std::string reasons;
  // The separator goes in front of each reason but the first, giving "a | b | c".
  for (const std::string& reason : run.reasons) reasons += (reasons.empty() ? "" : " | ") + reason;
  if (!reasons.empty()) summary += " " + i18n::OwnText(base, i18n::kOwnFirstReasons, {reasons});
  m_program.services.out_text(summary, MsgKind::Error, true);
}

RunOutcome Runs::Undelete(const fs::path& targetFolder, const std::function<bool()>& keepFolderStructure) {
  beginRun();
  Catalogue& catalogue = m_program.catalogue;
  m_program.RunFiles = catalogue.TickedFiles();
  // The total here is in bytes, whereas a wipe counts files.
  m_program.RunTotal = SaturatedTotal(catalogue.TickedBytes());
  m_program.RunDone = 0;
  RunOutcome outcome;
  outcome.files = static_cast<std::int32_t>(m_program.RunFiles.size());
  // The source test must run before the folder is made: the short circuit keeps a refused target
  // from getting a new folder on a drive whose lost data is to be recovered.
  if (m_program.RunTotal <= 0) {
    log(i18n::kTextNoFilesToUndelete, {}, MsgKind::Error, true);
  } else if (targetLiesOnASource(targetFolder) || !MakeTargetFolder(targetFolder)) {
    outcome.refused = true;
  } else {
    log(i18n::kTextStartUndeleteLog);
    RunSession run;
    for (std::int32_t j : m_program.RunFiles) {
      if (m_program.StopRequested) break;
      TFoundFile& file = catalogue.FoundFiles[static_cast<std::size_t>(j)];
      catalogue.CurrentDrive = file.DriveIndex;
      const std::int64_t linesBefore = m_program.relay.lines_logged();
      // The structure choice is asked anew for each file, so a change during the run applies from
      // the next file on.
      const Result<CopiedFile> copied = UndeleteFoundFile(m_program, run, file, keepFolderStructure(), targetFolder);
      // An entry is added for failures as well. A copy cut short is unticked below but is not
      // complete, so it counts neither as done nor as failed: three whole copies, one cut short
      // and one error give done 3 and failed 1.
      outcome.copies.push_back({j, KeptCopy(copied), copied && !copied->cutShort, m_program.words.takeMissingInFile()});
      if (copied) {
        file.Checked = 0;
      } else {
        noteFailure(outcome, linesBefore);
      }
    }
    outcome.unreadableSectors = sayUnreadable();
    log(m_program.StopRequested ? i18n::kTextUndeleteInterrupted : i18n::kTextEndUndelete);
    m_program.relay.end_run();
  }
  outcome.done = static_cast<std::int32_t>(std::count_if(outcome.copies.begin(), outcome.copies.end(),
                                                         [](const RunOutcome::Copy& c) { return c.complete; }));
  return outcome;
}

// The devices the wipe writes to that the user may not open for writing are
// opened for it by the system, each once, before its first file.
void Runs::unlockForWiping(const std::vector<const DriveInfo*>& mounted) {
  std::vector<const DriveInfo*> asked;
  for (std::int32_t j : m_program.RunFiles) {
    const DriveInfo* drive =
        m_program.catalogue.DriveOfFile(m_program.catalogue.FoundFiles[static_cast<std::size_t>(j)]);
    // Mounted drives are passed over because Wipe will not write to them, so asking the user to
    // authenticate would serve nothing.
    if (drive == nullptr || std::find(asked.begin(), asked.end(), drive) != asked.end() ||
        std::find(mounted.begin(), mounted.end(), drive) != mounted.end())
      continue;
    asked.push_back(drive);
    (void)unlock(m_program.catalogue.Drives[static_cast<std::size_t>(drive - m_program.catalogue.Drives.data())],
                 platform::VolumeDevice::Access::Write);
  }
}

RunOutcome Runs::Wipe() {
  beginRun();
  Catalogue& catalogue = m_program.catalogue;
  m_program.RunFiles = catalogue.TickedFiles();
  // A file found by its content has no entries to wipe: it is skipped, said once, and not counted as failed.
  const auto byContent = std::stable_partition(
      m_program.RunFiles.begin(), m_program.RunFiles.end(),
      [&](std::int32_t j) { return !catalogue.FoundFiles[static_cast<std::size_t>(j)].ByContent; });
  // Must be counted before the erase, which makes byContent unusable as an iterator.
  const auto skipped = static_cast<std::int64_t>(std::distance(byContent, m_program.RunFiles.end()));
  m_program.RunFiles.erase(byContent, m_program.RunFiles.end());
  if (skipped > 0) m_program.words.sayWipeSkipsByContent(skipped);
  m_program.RunTotal = static_cast<std::int64_t>(m_program.RunFiles.size());
  m_program.RunDone = 0;
  RunOutcome outcome;
  outcome.files = static_cast<std::int32_t>(m_program.RunFiles.size());
  if (m_program.RunTotal == 0) {
    log(i18n::kTextNoFilesToWipe, {}, MsgKind::Error, true);
    return outcome;
  }
  m_program.services.set_progress_max(m_program.RunTotal);
  m_program.services.out_text(" Start wipe", MsgKind::Plain, false);
  std::unordered_set<std::int64_t> wipedRecords;
  // The mounted drives must be known before the unlocking, which leaves them out. The pointers are
  // compared with those from DriveOfFile in the loop, so Drives must not be resized until it ends.
  const std::vector<const DriveInfo*> mounted = RefuseMountedDrives(m_program);
  unlockForWiping(mounted);
  // RunFiles holds positions in FoundFiles that are used after earlier removals, so a removal must
  // not shift the entries that follow.
  const auto remove = [&](std::int32_t j) {
    catalogue.RemoveFoundFile(j);
    outcome.removed.push_back(j);
  };
  RunSession run;
  for (std::int32_t j : m_program.RunFiles) {
    if (m_program.StopRequested) break;
    m_program.services.pump_messages();
    const TFoundFile& file = catalogue.FoundFiles[static_cast<std::size_t>(j)];
    const std::int64_t linesBefore = m_program.relay.lines_logged();
    const bool onMounted = std::find(mounted.begin(), mounted.end(), catalogue.DriveOfFile(file)) != mounted.end();
    // The short circuit keeps WipeFoundFile from being called for a file on a mounted drive; that
    // file then counts as failed.
    const bool wiped = !onMounted && WipeFoundFile(m_program, run, file).ok();
    ++m_program.RunDone;
    m_program.services.set_progress_position(m_program.RunDone);
    if (!wiped) {
      noteFailure(outcome, linesBefore);
      continue;
    }
    // The key is taken before the removal, while the entry behind the reference is still whole.
    // Wiping a named stream does not add the record, because its main file remains.
    if (file.Stream.empty()) wipedRecords.insert(recordKey(file));
    remove(j);
  }
  // A file's streams lived in its record: once that is wiped, they are gone too.
  if (!wipedRecords.empty())
    for (std::int32_t j = 0; j < catalogue.FoundCount(); ++j) {
      // Wiping record 40 on drive 0 also removes that record's stream entries, ticked or not, but
      // not those of record 40 on drive 1. They join outcome.removed without raising done.
      const TFoundFile& file = catalogue.FoundFiles[static_cast<std::size_t>(j)];
      if (!file.Stream.empty() && !file.Name.empty() && wipedRecords.count(recordKey(file)) != 0) remove(j);
    }
  m_program.DrivesFoundUnmounted.clear();
  // A device held open exclusively could not be mounted, nor written by anything else.
  platform::releaseWriteDescriptors();
  m_program.relay.end_run();
  log(m_program.StopRequested ? i18n::kTextWipeInterrupted : i18n::kTextEndWipe, {}, MsgKind::Information);
  // RunDone counts the files tried, so a run stopped after six of ten with two failures gives 4.
  outcome.done = static_cast<std::int32_t>(m_program.RunDone) - outcome.failed;
  return outcome;
}

}  // namespace nuvrel
