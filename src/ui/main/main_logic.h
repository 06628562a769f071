#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/runs.h"
#include "i18n/text_numbers.h"
#include "types/file_types.h"
#include "ui/main/view.h"
#include "volume/program.h"

namespace nuvrel {

// What the main window's controls show; the window binds to it.
struct ControlStates {
  bool stopButton = false;
  bool languageBar = true;
  bool drivePanel = true;
  bool fileList = true;
  bool scanButton = true;
  int scanCaption = i18n::kTextStartScan;
  bool undeleteButton = false;
  int undeleteCaption = i18n::kTextStartUndelete;
  bool wipeButton = true;
  int wipeCaption = i18n::kTextStartWipe;
  bool cleanButton = true;
  bool menuItems = false;
  // The list menu's own captions until the first undelete or wipe run gives it the buttons' ones.
  int undeleteItemCaption = i18n::kTextUndeleteSelectedMenu;
  int wipeItemCaption = i18n::kTextWipeSelectedMenu;
  bool sortSelector = false;
  int sortChoice = 0;
  bool targetFolder = true;
  bool folderAndTypePanels = false;
  bool statusHeader = true;
};

// The program's name and version, as the build gives them.
inline constexpr std::string_view kProductName = NUVREL_PRODUCT_NAME;
inline constexpr std::string_view kFileVersion = NUVREL_FILE_VERSION;

// One node under the type tree's root: "Name (n)" and its type.
struct TypeNode {
  std::string caption;
  std::uint16_t typeNo = 0;
};

// Where to save one dump, asked of the user with a suggested file name;
// nothing when the user cancels.
using AskSavePath = std::function<std::optional<std::string>(const std::string& suggestedName)>;

// The main window's controls without widgets: what each button starts and
// how the controls follow a run, the view, sorting and the ticks. The window
// draws from its state; the runs themselves are the program's Runs.
class MainLogic {
 public:
  explicit MainLogic(Program& program) : m_program(program), m_runs(program) {}

  // The scan button: starts a scan run of the ticked drives, or asks the
  // running one to stop.
  void StartScanClick();
  // The undelete button: undeletes the ticked files into the target folder
  // (see Runs::Undelete), or asks the running undelete to stop. Files that
  // failed stay ticked, and the run then ends with a summary in a box.
  void UndeleteClick(const std::filesystem::path& targetFolder, const std::function<bool()>& keepFolderStructure);
  // The wipe button: after confirm() says yes, wipes every ticked record
  // and removes it from the list; or asks the running wipe to stop.
  // Records that failed stay listed and ticked, with a summary in a box.
  void WipeClick(const std::function<bool()>& confirm);

  // Rebuilds the view: a folder (its id and drive), or a type, or everything.
  void set_folder_filter(std::int32_t folderId, char driveLetter, std::uint16_t typeNo);
  // The sort selector or a header: sorts and shows the same rows again.
  void SortBy(int key);

  // The type tree under its root (text 10): the types that hold files, by
  // caption in the locale's alphabetical order.
  [[nodiscard]] std::vector<TypeNode> draw_types() const;

  // The admin dumps: the MFT record of every ticked NTFS record, or sector
  // 0 of every ticked drive, one save question each; a cancel skips one.
  // "" when done, else why a file could not be written (nothing after it is
  // dumped).
  std::string ReadSelectedMft(const AskSavePath& askSavePath);
  std::string ReadFirstSectors(const AskSavePath& askSavePath);
  // Copies a drive into an image with its map; the files are checked first (RefuseImageFiles).
  Result<ImageSummary> ImageDrive(const DriveInfo& drive, const std::string& imagePath, const std::string& mapPath,
                                  bool startAgain) {
    return m_runs.Image(drive, imagePath, mapPath, startAgain);
  }

  // Ticks, by view row.
  void ClickRow(std::int32_t row, int column, bool shift);
  void SelectAllFiles();
  void UnselectAllFiles();
  void ReverseSelection();
  void SpaceBar(std::int32_t row);

  Program& program() { return m_program; }
  // What a wipe of the ticked files acts on: the files that have entries
  // of their own to wipe (not those found by content), and their drives.
  struct WipeScope {
    std::int64_t files = 0;
    std::vector<std::string> drives;  // "C:", in drive order
  };
  [[nodiscard]] WipeScope TickedWipeScope() const;
  ControlStates Controls;
  TCustomFilter Filter;
  FileTypeCatalogue Types;
  std::int32_t ViewFolderId = 0;
  char ViewDriveLetter = 0;
  std::uint16_t ViewTypeNo = 0;
  // The ticked files' total size, at most the largest std::int64_t, and their number.
  std::int64_t CheckedSize = 0;
  std::int64_t CheckedCount = 0;
  std::int32_t LastClickedRow = -1;
  FolderNode FolderTree{"", 0, 0, 0, {}};
  RunOutcome LastRun;
  // Called whenever Controls changed, also in the middle of a run.
  std::function<void()> ControlsChanged;
  // The last scan run could not read a ticked drive, or had none to read.
  bool LastScanFailed = false;

 private:
  void disable_all();
  void enable_all();
  void disable_all_u();
  void enable_all_u();
  void disable_all_w();
  void enable_all_w();
  void setTick(TFoundFile& file, bool checked);
  // The ticked total anew, after a run changed ticks.
  void recountTicks();
  // The folder tree under "My Computer": one node per drive the scan took on.
  void buildFolderTree(const ScanOutcome& scan);
  void controlsChanged();
  void log(int text, const std::string& value = {}, MsgKind kind = MsgKind::Plain, bool box = false);
  [[nodiscard]] std::string text(int number) const;

  bool m_scanning = false;
  bool m_undeleting = false;
  bool m_wiping = false;
  Program& m_program;
  Runs m_runs;
  // The exact sum behind CheckedSize: no number of file sizes below 2^63 can overflow it.
  __int128 m_tickedBytes = 0;
};

}  // namespace nuvrel
