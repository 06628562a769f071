#include "ui/main/main_logic.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <unordered_set>

#include "dispatch/dispatch.h"
#include "dispatch/dumps.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "platform/source_overlap.h"
#include "platform/target_file.h"
#include "ui/main/drive_list.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;

// The summary of a run names the reasons of its first failed files only.
constexpr std::size_t kReasonsShown = 3;

// A file's size as totals count it: a damaged record's negative size is nothing.
__int128 countedSize(const TFoundFile& file) { return std::max<std::int64_t>(file.Size, 0); }

std::int64_t saturated(__int128 bytes) {
  return static_cast<std::int64_t>(std::min<__int128>(bytes, std::numeric_limits<std::int64_t>::max()));
}

// Where each drive's part of a scan run ends, as a share of the run: by the
// ticked drives' sizes, for a scan reads more of a larger drive, or equal
// parts when a size is unknown. A drive that is not ticked has no part; the
// last ticked one ends at exactly 1.
std::vector<double> scanPartEnds(const std::vector<DriveInfo>& drives) {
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
    sum += weight(d);
    ends.push_back(total > 0 ? sum / total : 1.0);
  }
  return ends;
}

std::string trimmed(const std::string& line) {
  const std::size_t start = line.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : line.substr(start);
}

}  // namespace

std::string MainLogic::text(int number) const { return i18n::LangText(m_program.LanguageBase, number); }

void MainLogic::log(int number, const std::string& value, MsgKind kind, bool box) {
  m_program.services.out_text(text(number) + value, kind, box);
}

void MainLogic::controlsChanged() {
  if (ControlsChanged) ControlsChanged();
}

void MainLogic::disable_all() {
  m_program.StopRequested = false;
  m_program.relay.begin_run();
  Controls.stopButton = true;
  Controls.languageBar = Controls.drivePanel = Controls.fileList = false;
  Controls.scanCaption = i18n::kTextStopScan;
  Controls.undeleteButton = Controls.wipeButton = Controls.cleanButton = Controls.menuItems = false;
  Controls.sortSelector = Controls.targetFolder = Controls.folderAndTypePanels = Controls.statusHeader = false;
  FolderTree = FolderNode{text(i18n::kTextMyComputer), 0, 0, 0, {}};
  m_program.catalogue.ViewIndex.clear();
  m_program.services.set_file_count(text(i18n::kTextFiles), 0);
  controlsChanged();
}

void MainLogic::enable_all() {
  Catalogue& catalogue = m_program.catalogue;
  const bool found = catalogue.FoundCount() > 0;
  Controls.languageBar = true;
  Controls.stopButton = false;
  Controls.fileList = Controls.statusHeader = true;
  if (found) {
    log(i18n::kTextBuildingList);
    set_folder_filter(0, 0, 0);
  }
  m_program.services.set_file_count(text(i18n::kTextFiles), catalogue.FoundCount());
  Controls.drivePanel = true;
  if (!catalogue.Drives.empty()) log(i18n::kTextRecoverableFiles, std::to_string(catalogue.FoundCount()));
  Controls.scanCaption = i18n::kTextStartScan;
  Controls.cleanButton = Controls.wipeButton = true;
  Controls.undeleteButton = Controls.menuItems = Controls.sortSelector = Controls.folderAndTypePanels = found;
  Controls.targetFolder = true;
  Controls.sortChoice = 0;
  controlsChanged();
}

void MainLogic::disable_all_u() {
  m_program.StopRequested = false;
  m_program.relay.begin_run();
  Controls.stopButton = true;
  Controls.languageBar = Controls.drivePanel = Controls.fileList = Controls.scanButton = false;
  Controls.undeleteCaption = i18n::kTextStopUndelete;
  Controls.wipeButton = Controls.cleanButton = Controls.sortSelector = Controls.targetFolder = false;
  controlsChanged();
}

void MainLogic::enable_all_u() {
  Controls.stopButton = false;
  Controls.languageBar = Controls.drivePanel = Controls.fileList = Controls.scanButton = true;
  Controls.undeleteCaption = i18n::kTextStartUndelete;
  Controls.wipeButton = Controls.cleanButton = Controls.sortSelector = Controls.targetFolder = true;
  Controls.undeleteItemCaption = i18n::kTextUndeleteSelectedItem;
  controlsChanged();
}

void MainLogic::disable_all_w() {
  m_program.StopRequested = false;
  m_program.relay.begin_run();
  Controls.stopButton = true;
  Controls.languageBar = Controls.drivePanel = Controls.fileList = Controls.scanButton = false;
  Controls.undeleteButton = false;
  Controls.wipeCaption = i18n::kTextStopWipe;
  Controls.cleanButton = Controls.sortSelector = Controls.targetFolder = false;
  controlsChanged();
}

void MainLogic::enable_all_w() {
  Controls.stopButton = false;
  Controls.languageBar = Controls.drivePanel = Controls.fileList = Controls.scanButton = true;
  Controls.undeleteButton = true;
  Controls.wipeCaption = i18n::kTextStartWipe;
  Controls.cleanButton = Controls.sortSelector = Controls.targetFolder = true;
  Controls.wipeItemCaption = i18n::kTextWipeSelectedItem;
  controlsChanged();
}

bool MainLogic::scan() {
  const DriveInfo& drive = *m_program.catalogue.CurrentDriveInfo();
  log(i18n::kTextScan, DriveRoot(drive.Letter) + " ...");
  if (PauseBeforeEachScan) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!ScanCurrentDrive(m_program)) {
    log(i18n::kTextDriveError);
    return false;
  }
  if (m_program.StopRequested) {
    log(i18n::kTextInterrupted);
  } else {
    log(i18n::kTextEndScan, DriveRoot(drive.Letter));
  }
  return true;
}

void MainLogic::StartScanClick() {
  if (m_scanning) {
    m_program.StopRequested = true;
    return;
  }
  m_scanning = true;
  disable_all();
  Catalogue& catalogue = m_program.catalogue;
  catalogue.Reset();
  LastClickedRow = -1;
  CheckedSize = 0;
  m_tickedBytes = 0;
  bool scanSucceeded = false;
  LastScanFailed = false;
  const std::vector<double> partEnds = scanPartEnds(catalogue.Drives);
  for (std::size_t d = 0; d < catalogue.Drives.size(); ++d) {
    catalogue.CurrentDrive = static_cast<std::int32_t>(d);
    catalogue.ResetFolderList(catalogue.CurrentDrive);
    DriveInfo& drive = catalogue.Drives[d];
    if (drive.Selected != 1 || m_program.StopRequested) continue;
    m_program.relay.enter_part(d == 0 ? 0.0 : partEnds[d - 1], partEnds[d]);
    FolderNode node{DriveRoot(drive.Letter), 1, kRootFolderId, drive.Letter, {}};
    if (scan()) {
      scanSucceeded = true;
      if (drive.FolderCount() > 0) {
        SortFolderList(drive.Folders);
        BuildFolderTree(node, drive.Folders, kRootFolderId, 0, kRootFolderId);
      }
    } else {
      LastScanFailed = true;
    }
    FolderTree.children.push_back(std::move(node));
  }
  if (scanSucceeded) SortFolderTree(FolderTree);
  m_program.relay.end_run();
  enable_all();
  if (scanSucceeded) {
    if (catalogue.FoundCount() > 0) Types.classify_files(catalogue);
  } else {
    LastScanFailed = true;
    log(i18n::kTextNoDrivesToScan, {}, MsgKind::Error);
  }
  m_scanning = false;
}

void MainLogic::set_folder_filter(std::int32_t folderId, char driveLetter, std::uint16_t typeNo) {
  ViewFolderId = folderId;
  ViewDriveLetter = driveLetter;
  ViewTypeNo = typeNo;
  Catalogue& catalogue = m_program.catalogue;
  std::vector<std::int32_t>& view = catalogue.ViewIndex;
  view.clear();
  view.reserve(static_cast<std::size_t>(catalogue.FoundCount() - catalogue.WipedCount));
  for (std::int32_t j = 0; j < catalogue.FoundCount(); ++j) {
    const TFoundFile& file = catalogue.FoundFiles[static_cast<std::size_t>(j)];
    if (file.Name.empty()) continue;
    if (folderId != 0 ? (file.ParentId != folderId || file.DriveLetter != driveLetter)
                      : (typeNo != 0 && file.TypeIndex != typeNo))
      continue;
    if (FileMatchesFilter(Filter, file)) view.push_back(j);
  }
  view.shrink_to_fit();
  m_program.services.set_file_count(text(i18n::kTextFiles), catalogue.FoundCount() - catalogue.WipedCount);
}

void MainLogic::SortBy(int key) {
  if (m_program.catalogue.ViewIndex.empty()) return;
  SortCatalogue(m_program.catalogue, key);
  set_folder_filter(ViewFolderId, ViewDriveLetter, ViewTypeNo);
}

void MainLogic::setTick(TFoundFile& file, bool checked) {
  const std::uint8_t value = checked ? 1 : 0;
  if (file.Checked == value) return;
  m_tickedBytes += checked ? countedSize(file) : -countedSize(file);
  CheckedSize = saturated(m_tickedBytes);
  file.Checked = value;
}

void MainLogic::ClickRow(std::int32_t row, int column, bool shift) {
  auto& view = m_program.catalogue.ViewIndex;
  const auto record = [&](std::int32_t r) -> TFoundFile& {
    return m_program.catalogue.FoundFiles[static_cast<std::size_t>(view[static_cast<std::size_t>(r)])];
  };
  const bool exists = row >= 0 && row < static_cast<std::int32_t>(view.size());
  if (!shift) {
    if (exists && column == 0) {
      setTick(record(row), record(row).Checked == 0);
      LastClickedRow = row;
    }
    return;
  }
  const std::int32_t anchor = LastClickedRow;
  if (exists && column == 0) {
    const bool state = record(row).Checked == 0;
    if (anchor >= 0 && anchor >= row) {
      for (std::int32_t r = row; r <= anchor && r < static_cast<std::int32_t>(view.size()); ++r)
        setTick(record(r), state);
    } else {
      for (std::int32_t r = row; r >= std::max(anchor, 0); --r) setTick(record(r), state);
    }
  }
  LastClickedRow = row;
}

void MainLogic::SelectAllFiles() {
  for (std::int32_t j : m_program.catalogue.ViewIndex) setTick(m_program.catalogue.FoundFiles[j], true);
}

void MainLogic::UnselectAllFiles() {
  for (std::int32_t j : m_program.catalogue.ViewIndex) setTick(m_program.catalogue.FoundFiles[j], false);
}

void MainLogic::ReverseSelection() {
  for (std::int32_t j : m_program.catalogue.ViewIndex) {
    TFoundFile& file = m_program.catalogue.FoundFiles[j];
    setTick(file, file.Checked == 0);
  }
}

void MainLogic::SpaceBar(std::int32_t row) {
  const auto& view = m_program.catalogue.ViewIndex;
  if (row < 0 || row >= static_cast<std::int32_t>(view.size())) return;
  TFoundFile& file = m_program.catalogue.FoundFiles[static_cast<std::size_t>(view[static_cast<std::size_t>(row)])];
  setTick(file, file.Checked == 0);
}

std::vector<TypeNode> MainLogic::draw_types() const {
  std::vector<TypeNode> nodes;
  for (const T_app& type : Types.FileTypes)
    if (type.FileCount > 0) nodes.push_back({type.TypeName + " (" + std::to_string(type.FileCount) + ")", type.TypeNo});
  std::sort(nodes.begin(), nodes.end(), [](const TypeNode& a, const TypeNode& b) {
    return std::strcoll(a.caption.c_str(), b.caption.c_str()) < 0;
  });
  return nodes;
}

std::string MainLogic::ReadSelectedMft(const AskSavePath& askSavePath) {
  Catalogue& catalogue = m_program.catalogue;
  for (std::int32_t j = 0; j < catalogue.FoundCount(); ++j) {
    const TFoundFile& file = catalogue.FoundFiles[static_cast<std::size_t>(j)];
    if (file.Checked != 1) continue;
    const auto record = DumpFileRecord(m_program, file);
    if (!record) continue;
    const auto path = askSavePath(file.Name + ".mft");
    if (!path) continue;
    std::string error = SaveDump(m_program, *path, *record, true);
    if (!error.empty()) return error;
  }
  return {};
}

std::string MainLogic::ReadFirstSectors(const AskSavePath& askSavePath) {
  Catalogue& catalogue = m_program.catalogue;
  for (const DriveInfo& drive : catalogue.Drives) {
    if (drive.Selected != 1) continue;
    const auto sector = DumpFirstSector(m_program, drive);
    const auto path = askSavePath(std::string(1, drive.Letter) + "-sector0.bin");
    if (!path) continue;
    std::string error = SaveDump(m_program, *path, sector, true);
    if (!error.empty()) return error;
  }
  return {};
}

bool MainLogic::targetLiesOnASource(const std::filesystem::path& targetFolder) {
  std::vector<const DriveInfo*> drives;
  for (std::int32_t j : m_program.RunFiles)
    drives.push_back(m_program.catalogue.DriveOfFile(m_program.catalogue.FoundFiles[static_cast<std::size_t>(j)]));
  const DriveInfo* drive = SourceHoldingFolder(drives, targetFolder);
  if (drive == nullptr) return false;
  m_program.services.out_text(i18n::OwnText(m_program.LanguageBase, i18n::kOwnTargetOnSource,
                                            {targetFolder.string(), DriveName(drive->Letter), drive->Source}),
                              MsgKind::Error, true);
  return true;
}

bool MainLogic::MakeTargetFolder(const fs::path& targetFolder) {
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

void MainLogic::noteFailure(std::int64_t linesBefore) {
  ++LastRun.failed;
  if (LastRun.reasons.size() < kReasonsShown && m_program.relay.lines_logged() > linesBefore)
    LastRun.reasons.push_back(trimmed(m_program.relay.last_line()));
}

void MainLogic::tellFailures(int text, std::int32_t done) {
  if (LastRun.failed == 0) return;
  std::string summary =
      i18n::OwnText(m_program.LanguageBase, text,
                    {std::to_string(done), std::to_string(LastRun.files), std::to_string(LastRun.failed)});
  std::string reasons;
  for (const std::string& reason : LastRun.reasons) reasons += (reasons.empty() ? "" : " | ") + reason;
  if (!reasons.empty()) summary += " " + i18n::OwnText(m_program.LanguageBase, i18n::kOwnFirstReasons, {reasons});
  m_program.services.out_text(summary, MsgKind::Error, true);
}

void MainLogic::UndeleteClick(const std::filesystem::path& targetFolder,
                              const std::function<bool()>& keepFolderStructure) {
  if (m_undeleting) {
    m_program.StopRequested = true;
    return;
  }
  m_undeleting = true;
  disable_all_u();
  Catalogue& catalogue = m_program.catalogue;
  m_program.RunFiles = catalogue.TickedFiles();
  __int128 runBytes = 0;
  for (std::int32_t j : m_program.RunFiles) runBytes += countedSize(catalogue.FoundFiles[static_cast<std::size_t>(j)]);
  m_program.RunTotal = saturated(runBytes);
  m_program.RunDone = 0;
  LastRun = RunOutcome{static_cast<std::int32_t>(m_program.RunFiles.size()), 0, false, {}, {}};
  if (m_program.RunTotal <= 0) {
    log(i18n::kTextNoFilesToUndelete, {}, MsgKind::Error, true);
  } else if (targetLiesOnASource(targetFolder) || !MakeTargetFolder(targetFolder)) {
    LastRun.refused = true;
  } else {
    log(i18n::kTextStartUndeleteLog);
    RunSession run;
    for (std::int32_t j : m_program.RunFiles) {
      if (m_program.StopRequested) break;
      TFoundFile& file = catalogue.FoundFiles[static_cast<std::size_t>(j)];
      catalogue.CurrentDrive = file.DriveIndex;
      const std::int64_t linesBefore = m_program.relay.lines_logged();
      const Result<CopiedFile> copied = UndeleteFoundFile(m_program, run, file, keepFolderStructure(), targetFolder);
      LastRun.copies.push_back({j, KeptCopy(copied), copied && !copied->cutShort});
      // A failed file keeps its tick: another try, into another folder, is one click.
      if (copied) {
        setTick(file, false);
      } else {
        noteFailure(linesBefore);
      }
    }
    log(m_program.StopRequested ? i18n::kTextUndeleteInterrupted : i18n::kTextEndUndelete);
    m_program.relay.end_run();
  }
  enable_all_u();
  m_undeleting = false;
  // The box comes over a window that is done with the run, the failed files still ticked.
  tellFailures(i18n::kOwnUndeleteFailures,
               static_cast<std::int32_t>(std::count_if(LastRun.copies.begin(), LastRun.copies.end(),
                                                       [](const RunOutcome::Copy& c) { return c.complete; })));
}

std::int64_t MainLogic::recordKey(const TFoundFile& file) {
  return (std::int64_t{file.DriveIndex} << 32) | static_cast<std::uint32_t>(file.RecordNo);
}

void MainLogic::removeRecord(std::int32_t index) {
  TFoundFile& file = m_program.catalogue.FoundFiles[static_cast<std::size_t>(index)];
  Types.forget_file(file.TypeIndex);
  setTick(file, false);
  m_program.catalogue.RemoveFoundFile(index);
}

void MainLogic::removeStreamsOf(const std::unordered_set<std::int64_t>& wipedRecords) {
  if (wipedRecords.empty()) return;
  Catalogue& catalogue = m_program.catalogue;
  for (std::int32_t j = 0; j < catalogue.FoundCount(); ++j) {
    const TFoundFile& file = catalogue.FoundFiles[static_cast<std::size_t>(j)];
    if (!file.Stream.empty() && !file.Name.empty() && wipedRecords.count(recordKey(file)) != 0) removeRecord(j);
  }
}

void MainLogic::WipeClick(const std::function<bool()>& confirm) {
  if (m_wiping) {
    m_program.StopRequested = true;
    return;
  }
  if (!confirm()) return;
  m_wiping = true;
  disable_all_w();
  Catalogue& catalogue = m_program.catalogue;
  m_program.RunFiles = catalogue.TickedFiles();
  m_program.RunTotal = static_cast<std::int64_t>(m_program.RunFiles.size());
  m_program.RunDone = 0;
  LastRun = RunOutcome{static_cast<std::int32_t>(m_program.RunFiles.size()), 0, false, {}, {}};
  if (m_program.RunTotal == 0) {
    log(i18n::kTextNoFilesToWipe, {}, MsgKind::Error, true);
  } else {
    m_program.services.set_progress_max(m_program.RunTotal);
    m_program.services.out_text(" Start wipe", MsgKind::Plain, false);
    std::unordered_set<std::int64_t> wipedRecords;
    const std::vector<const DriveInfo*> mounted = RefuseMountedDrives(m_program);
    RunSession run;
    for (std::int32_t j : m_program.RunFiles) {
      if (m_program.StopRequested) break;
      m_program.services.pump_messages();
      TFoundFile& file = catalogue.FoundFiles[static_cast<std::size_t>(j)];
      const std::int64_t linesBefore = m_program.relay.lines_logged();
      const bool onMounted = std::find(mounted.begin(), mounted.end(), catalogue.DriveOfFile(file)) != mounted.end();
      const bool wiped = !onMounted && WipeFoundFile(m_program, run, file).ok();
      ++m_program.RunDone;
      m_program.services.set_progress_position(m_program.RunDone);
      // A record whose remains could not be overwritten stays listed and
      // ticked: it is still on the volume, and a later wipe may succeed.
      if (!wiped) {
        noteFailure(linesBefore);
        continue;
      }
      if (file.Stream.empty()) wipedRecords.insert(recordKey(file));
      removeRecord(j);
    }
    removeStreamsOf(wipedRecords);
    m_program.DrivesFoundUnmounted.clear();
    m_program.relay.end_run();
    log(m_program.StopRequested ? i18n::kTextWipeInterrupted : i18n::kTextEndWipe, {}, MsgKind::Information);
  }
  set_folder_filter(ViewFolderId, ViewDriveLetter, ViewTypeNo);
  enable_all_w();
  m_wiping = false;
  tellFailures(i18n::kOwnWipeFailures, static_cast<std::int32_t>(m_program.RunDone) - LastRun.failed);
}

}  // namespace nuvrel
