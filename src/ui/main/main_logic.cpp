/*
 * Runs the main window's actions without touching widgets: it sets flags and captions in Controls
 * and calls ControlsChanged so that the window can follow. Scan, undelete and wipe share one
 * pattern: mark the run, disable the controls, run, recount the ticks, enable the controls, clear
 * the mark. A click on the same button while the mark is set raises the stop flag instead of
 * starting again. The file list is ViewIndex, whose entries are positions in FoundFiles, so row
 * numbers must go through it. Ticks belong to the files and outlive a change of view.
 */
#include "ui/main/main_logic.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "dispatch/dispatch.h"
#include "dispatch/drive_list.h"
#include "dispatch/dumps.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"

namespace nuvrel {
std::string MainLogic::text(int number) const { return i18n::LangText(m_program.LanguageBase, number); }

void MainLogic::log(int number, const std::string& value, MsgKind kind, bool box) {
  m_program.services.out_text(text(number) + value, kind, box);
}

// The callback may be unset, in which case the flags change without notice to anyone.
void MainLogic::controlsChanged() {
  if (ControlsChanged) ControlsChanged();
}

// The scan button's own flag is left alone, since that button now stops the scan. The tree is cut
// back to its bare root here, and buildFolderTree later appends to that root; without this step
// the drives of an earlier scan would stay in it.
void MainLogic::disable_all() {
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
  // Actions that need files, such as undelete and sorting, come back only if the scan found some.
  const bool found = catalogue.FoundCount() > 0;
  Controls.languageBar = true;
  Controls.stopButton = false;
  Controls.fileList = Controls.statusHeader = true;
  // Selects folder, drive and type 0, the same zeros the root node carries. With nothing found,
  // the view stays empty as disable_all left it.
  if (found) set_folder_filter(0, 0, 0);
  m_program.services.set_file_count(text(i18n::kTextFiles), catalogue.FoundCount());
  Controls.drivePanel = true;
  Controls.scanCaption = i18n::kTextStartScan;
  Controls.cleanButton = Controls.wipeButton = true;
  Controls.undeleteButton = Controls.menuItems = Controls.sortSelector = Controls.folderAndTypePanels = found;
  Controls.targetFolder = true;
  Controls.sortChoice = 0;
  controlsChanged();
}

// The undelete button's flag is not changed, because it serves as the stop button under its new
// caption.
void MainLogic::disable_all_u() {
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

// Here the wipe button is the one left alone, for the same reason.
void MainLogic::disable_all_w() {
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

void MainLogic::buildFolderTree(const ScanOutcome& scan) {
  for (const ScanOutcome::Drive& scanned : scan.drives) {
    DriveInfo& drive = m_program.catalogue.Drives[scanned.index];
    FolderNode node{DriveRoot(drive.Letter), 1, kRootFolderId, drive.Letter, {}};
    // A drive that could not be read, or has no folders, still gets its node, just without
    // children.
    if (scanned.read && drive.FolderCount() > 0) {
      SortFolderList(drive.Folders);
      BuildFolderTree(node, drive.Folders, kRootFolderId, 0, kRootFolderId);
    }
    FolderTree.children.push_back(std::move(node));
  }
  if (scan.anyRead()) SortFolderTree(FolderTree);
}

// The mark is set before anything else so that a click arriving during the scan takes the stop
// branch.
void MainLogic::StartScanClick() {
  if (m_scanning) {
    m_program.StopRequested = true;
    return;
  }
  m_scanning = true;
  disable_all();
  // Row numbers of the old list mean nothing in the new one, so the anchor for shift-clicks is
  // dropped.
  LastClickedRow = -1;
  const ScanOutcome scan = m_runs.Scan();
  // The scan can replace the found files without going through setTick, so the running totals are
  // rebuilt.
  recountTicks();
  buildFolderTree(scan);
  enable_all();
  // The type counts are filled after enable_all has already called ControlsChanged, so draw_types
  // gives the new tree only from here on.
  if (scan.anyRead() && m_program.catalogue.FoundCount() > 0) Types.classify_files(m_program.catalogue);
  LastScanFailed = scan.driveFailed();
  m_scanning = false;
}

// The three arguments are remembered so that sorting, wiping and the filter dialog can rebuild the
// same view later.
void MainLogic::set_folder_filter(std::int32_t folderId, char driveLetter, std::uint16_t typeNo) {
  ViewFolderId = folderId;
  ViewDriveLetter = driveLetter;
  ViewTypeNo = typeNo;
  Catalogue& catalogue = m_program.catalogue;
  FilterView(catalogue, Filter, folderId, driveLetter, typeNo);
  // Counts the found files less the wiped ones, not the rows shown: with 500 found and 20 wiped it
  // reports 480, even if the filter leaves 30 rows.
  m_program.services.set_file_count(text(i18n::kTextFiles), catalogue.FoundCount() - catalogue.WipedCount);
}

void MainLogic::SortBy(int key) {
  if (m_program.catalogue.ViewIndex.empty()) return;
  SortCatalogue(m_program.catalogue, key);
  set_folder_filter(ViewFolderId, ViewDriveLetter, ViewTypeNo);
}

// Ticks set here keep the totals in step. A file that already has the wanted state is skipped, or
// it would be counted twice.
void MainLogic::setTick(TFoundFile& file, bool checked) {
  const std::uint8_t value = checked ? 1 : 0;
  if (file.Checked == value) return;
  // The exact sum is kept apart from CheckedSize, because a saturated total could not be reduced
  // correctly when a file is unticked.
  m_tickedBytes += checked ? CountedSize(file) : -CountedSize(file);
  CheckedSize = SaturatedTotal(m_tickedBytes);
  CheckedCount += checked ? 1 : -1;
  file.Checked = value;
}

// Needed wherever ticks or files may have changed outside setTick, as after each run.
void MainLogic::recountTicks() {
  m_tickedBytes = m_program.catalogue.TickedBytes();
  CheckedSize = SaturatedTotal(m_tickedBytes);
  CheckedCount = static_cast<std::int64_t>(std::count_if(m_program.catalogue.FoundFiles.begin(),
                                                         m_program.catalogue.FoundFiles.end(),
                                                         [](const TFoundFile& file) { return file.Checked == 1; }));
}

MainLogic::WipeScope MainLogic::TickedWipeScope() const {
  WipeScope scope;
  std::vector<char> letters;
  for (const TFoundFile& file : m_program.catalogue.FoundFiles) {
    // Goes through all the found files, so ticked files hidden by the current view count too.
    // Files with ByContent set are left out.
    if (file.Checked != 1 || file.ByContent) continue;
    ++scope.files;
    letters.push_back(file.DriveLetter);
  }
  // std::unique removes adjacent repeats only, hence the sort. Files on d, c and d give three
  // files but two drives, c and d.
  std::sort(letters.begin(), letters.end());
  letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
  for (const char letter : letters) scope.drives.push_back(DriveName(letter));
  return scope;
}

// A plain click in column 0 flips one tick and sets the anchor. A shift-click gives the whole
// range between anchor and row the state opposite to the clicked row's, rather than flipping each
// file.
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
    // With the anchor at 7, a shift-click on row 5 covers 5 to 7; with it at 2, rows 5 down to 2.
    // Without an anchor the range runs down to row 0. The check against the view size matters
    // because the view may have shrunk since the anchor was set.
    if (anchor >= 0 && anchor >= row) {
      for (std::int32_t r = row; r <= anchor && r < static_cast<std::int32_t>(view.size()); ++r)
        setTick(record(r), state);
    } else {
      for (std::int32_t r = row; r >= std::max(anchor, 0); --r) setTick(record(r), state);
    }
  }
  // The anchor moves on a shift-click in any column, even where no row exists.
  LastClickedRow = row;
}

// Ticks the files in the current view; files outside it keep their state. UnselectAllFiles and
// ReverseSelection have the same reach.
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

// Flips the tick as a click would, but leaves the shift-click anchor where it was.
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
  // Sorts by the collation of the current locale. A node's place no longer matches its type
  // afterwards, so callers must use the TypeNo it carries.
  std::sort(nodes.begin(), nodes.end(), [](const TypeNode& a, const TypeNode& b) {
    return std::strcoll(a.caption.c_str(), b.caption.c_str()) < 0;
  });
  return nodes;
}

// Goes through the ticked files, shown or not. A file without a record, or one whose path is not
// given, is skipped and the loop goes on; the first failed save ends it and its message is
// returned. An empty result means no save failed, not that something was saved.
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
    // Drive letter c suggests the name c-sector0.bin. Declining the path skips this drive alone.
    const auto path = askSavePath(std::string(1, drive.Letter) + "-sector0.bin");
    if (!path) continue;
    std::string error = SaveDump(m_program, *path, sector, true);
    if (!error.empty()) return error;
  }
  return {};
}

void MainLogic::UndeleteClick(const std::filesystem::path& targetFolder,
                              const std::function<bool()>& keepFolderStructure) {
  if (m_undeleting) {
    m_program.StopRequested = true;
    return;
  }
  m_undeleting = true;
  disable_all_u();
  LastRun = m_runs.Undelete(targetFolder, keepFolderStructure);
  // The run can change ticks by itself, so the totals are taken afresh before the controls come
  // back.
  recountTicks();
  enable_all_u();
  m_undeleting = false;
  // The box comes over a window that is done with the run, the failed files still ticked.
  m_runs.TellFailures(LastRun, false);
}

void MainLogic::WipeClick(const std::function<bool()>& confirm) {
  if (m_wiping) {
    m_program.StopRequested = true;
    return;
  }
  // Asked after the check for a running wipe, so stopping needs no confirmation. A refusal leaves
  // the controls and the last result untouched.
  if (!confirm()) return;
  m_wiping = true;
  disable_all_w();
  LastRun = m_runs.Wipe();
  // The removed entries are positions in FoundFiles, so each type count must be lowered while the
  // records still stand at those positions.
  for (std::int32_t j : LastRun.removed) Types.forget_file(m_program.catalogue.FoundFiles[j].TypeIndex);
  recountTicks();
  // Rebuilds the list and the shown count after the wipe, keeping the user's folder, drive and
  // type.
  set_folder_filter(ViewFolderId, ViewDriveLetter, ViewTypeNo);
  enable_all_w();
  m_wiping = false;
  m_runs.TellFailures(LastRun, true);
}

}  // namespace nuvrel
