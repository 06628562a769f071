#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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
  int undeleteItemCaption = i18n::kTextUndeleteSelectedItem;
  int wipeItemCaption = i18n::kTextWipeSelectedItem;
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

// How the last undelete or wipe run ended: the files it took on and how
// many of them failed (each with a log line that names it), and the lines
// of the first failures. Refused when the run wrote nothing because its
// target was unsafe or could not be made.
struct RunOutcome {
  // One file of an undelete run: its catalogue index, where it was written
  // ("" when nothing was) and whether that holds all of it.
  struct Copy {
    std::int32_t record = 0;
    std::string target;
    bool complete = false;
  };
  std::int32_t files = 0;
  std::int32_t failed = 0;
  bool refused = false;
  std::vector<Copy> copies;
  std::vector<std::string> reasons;
};

// The main window's run logic without widgets: the scan, undelete and wipe
// runs, the view, sorting and the ticks. Front ends drive it and draw from
// its state.
class MainLogic {
 public:
  explicit MainLogic(Program& program) : m_program(program) {}

  // The short wait before each drive's scan lets a window repaint its log
  // and bar; a front end without a window has nothing to wait for.
  bool PauseBeforeEachScan = true;

  // The scan button: starts a scan run of the ticked drives, or asks the
  // running one to stop.
  void StartScanClick();
  // The undelete button: copies every ticked record of the catalogue into
  // the target folder, or asks the running undelete to stop. The switch is
  // read anew for every file. A target folder on a volume that files are
  // recovered from is refused before anything is written; a missing one is
  // made when the folder it belongs in exists. Files that failed stay
  // ticked, and the run then ends with a summary in a box.
  void UndeleteClick(const std::filesystem::path& targetFolder, const std::function<bool()>& keepFolderStructure);
  // Makes a missing target folder when the folder it belongs in exists, and
  // says so; false, said in a box, when there is none to write into. The
  // undelete button does this itself; a front end may ask first.
  bool MakeTargetFolder(const std::filesystem::path& targetFolder);
  // The wipe button: after confirm() says yes, wipes every ticked record
  // and removes it from the catalogue; or asks the running wipe to stop.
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

  // Ticks, by view row.
  void ClickRow(std::int32_t row, int column, bool shift);
  void SelectAllFiles();
  void UnselectAllFiles();
  void ReverseSelection();
  void SpaceBar(std::int32_t row);

  Program& program() { return m_program; }
  ControlStates Controls;
  TCustomFilter Filter;
  FileTypeCatalogue Types;
  std::int32_t ViewFolderId = 0;
  char ViewDriveLetter = 0;
  std::uint16_t ViewTypeNo = 0;
  // The ticked files' total size, at most the largest std::int64_t.
  std::int64_t CheckedSize = 0;
  std::int32_t LastClickedRow = -1;
  FolderNode FolderTree{"", 0, 0, 0, {}};
  RunOutcome LastRun;
  // Called whenever Controls changed, also in the middle of a run.
  std::function<void()> ControlsChanged;
  // The last scan run could not read a ticked drive, or had none to read.
  bool LastScanFailed = false;

 private:
  bool scan();
  void disable_all();
  void enable_all();
  void disable_all_u();
  void enable_all_u();
  void disable_all_w();
  void enable_all_w();
  void setTick(TFoundFile& file, bool checked);
  // Takes a record out of the catalogue, its tick and its type's count.
  void removeRecord(std::int32_t index);
  // A file's streams lived in its record: once that is wiped, they are gone too.
  void removeStreamsOf(const std::unordered_set<std::int64_t>& wipedRecords);
  [[nodiscard]] static std::int64_t recordKey(const TFoundFile& file);
  bool targetLiesOnASource(const std::filesystem::path& targetFolder);
  // Keeps the line a failed file logged since linesBefore, for the summary.
  void noteFailure(std::int64_t linesBefore);
  // The box that ends a run in which files failed: text says how many of
  // the ticked files were done and how many failed.
  void tellFailures(int text, std::int32_t done);
  void controlsChanged();
  void log(int text, const std::string& value = {}, MsgKind kind = MsgKind::Plain, bool box = false);
  [[nodiscard]] std::string text(int number) const;

  // The exact sum behind CheckedSize: no number of file sizes below 2^63 can overflow it.
  __int128 m_tickedBytes = 0;
  Program& m_program;
  bool m_scanning = false;
  bool m_undeleting = false;
  bool m_wiping = false;
};

}  // namespace nuvrel
