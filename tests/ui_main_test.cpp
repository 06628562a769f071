/*
 * Checks the logic behind the main window without a window: sorting, row texts, the filter, the
 * folder and type trees, ticks, and whole scan, undelete, dump and wipe runs. The smaller tests
 * fill a Catalogue or a folder table by hand. The run tests build a disk image, attach it to a
 * program, call the click methods of MainLogic and read back the log lines, boxes and progress
 * that the services recorded. A scan has to come before ticking files, and ticking before an
 * undelete or a wipe. The last test drives the command line program instead and compares its JSON
 * and the recovered file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/le_view.h"
#include "dispatch/drive_list.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "ntfs/ntfs_record.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"
#include "ui/main/main_logic.h"

namespace nuvrel {
namespace {

using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

// Builds a minimal found file in the root of drive c. ParentId 5 is the number NTFS gives its root
// folder, and the folder tree test starts from it too. Tests overwrite the fields they care about.
TFoundFile record(const std::string& name, std::int32_t recordNo, std::int64_t size = 1) {
  TFoundFile f;
  f.Name = name;
  f.RecordNo = recordNo;
  f.Size = size;
  f.Path = "C:\\";
  f.ParentId = 5;
  f.DriveLetter = 'c';
  return f;
}

// The partition scheme written out recursively, as the order of equal keys
// must come out of it.
void referenceSort(std::vector<TFoundFile>& v, std::int64_t lo, std::int64_t hi,
                   const std::function<bool(const TFoundFile&, const TFoundFile&)>& before) {
  // The pivot is a copy, because the swaps below can move the middle element while others are
  // still compared with it. It also ends the inner scans of the first round, so they need no
  // bounds check; the range must hold at least one element.
  const TFoundFile pivot = v[static_cast<std::size_t>((lo + hi) / 2)];
  std::int64_t i = lo, j = hi;
  do {
    while (before(v[static_cast<std::size_t>(i)], pivot)) ++i;
    while (before(pivot, v[static_cast<std::size_t>(j)])) --j;
    // Equal elements are swapped too, and this fixes the order of ties. With three equal records
    // at 0, 1 and 2, the first round swaps 0 and 2, the second swaps 1 with itself, and the result
    // is 2, 1, 0.
    if (i <= j) std::swap(v[static_cast<std::size_t>(i++)], v[static_cast<std::size_t>(j--)]);
  } while (i <= j);
  // By now j is below i, so the two parts do not overlap. An element left between them is already
  // in its place.
  if (lo < j) referenceSort(v, lo, j, before);
  if (i < hi) referenceSort(v, i, hi, before);
}

// RecordNo is unique, 100 down to 91, so it identifies a row after sorting. The other keys repeat:
// sizes run 0 2 4 6 1 3 5 0 2 4, and Path and Modified are the same in all ten records, so keys 2
// and 6 test nothing but the order of ties.
TEST(SortCatalogue, KeysDirectionsAndTheOrderOfEqualKeys) {
  Catalogue catalogue;
  const char* names[] = {"b.txt", "A.txt", "a.TXT", "ab", "abc", "Zeta", "a.txt", "B.TXT", "ab", "_x"};
  for (int i = 0; i < 10; ++i) {
    TFoundFile f = record(names[i], 100 - i, (i * 37) % 7);
    f.Status = static_cast<std::int8_t>(i % 3 == 0 ? 100 : i % 3 == 1 ? -3 : 67);
    f.Created = (i * 13) % 5;
    catalogue.AppendFoundFile(f);
  }
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF, and a plain char above 127 may be negative.
  const auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // Indexed by sort key. Record number, name and path go up; status, size and the two dates go
  // down, which is why those lambdas compare with >.
  const std::function<bool(const TFoundFile&, const TFoundFile&)> byKey[] = {
      [](const TFoundFile& a, const TFoundFile& b) { return a.RecordNo < b.RecordNo; },
      [&](const TFoundFile& a, const TFoundFile& b) { return upper(a.Name) < upper(b.Name); },
      [&](const TFoundFile& a, const TFoundFile& b) { return upper(a.Path) < upper(b.Path); },
      [](const TFoundFile& a, const TFoundFile& b) { return a.Status > b.Status; },
      [](const TFoundFile& a, const TFoundFile& b) { return a.Size > b.Size; },
      [](const TFoundFile& a, const TFoundFile& b) { return a.Created > b.Created; },
      [](const TFoundFile& a, const TFoundFile& b) { return a.Modified > b.Modified; },
  };
  // The catalogue is not reset between keys, so each sort starts from the order the previous one
  // left. The copy has to be taken before SortCatalogue runs, or the two sorts would not start
  // from the same order and ties could differ.
  for (int key = 0; key < 7; ++key) {
    std::vector<TFoundFile> expected(catalogue.FoundFiles.begin(), catalogue.FoundFiles.end());
    referenceSort(expected, 0, static_cast<std::int64_t>(expected.size()) - 1, byKey[key]);
    SortCatalogue(catalogue, key);
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(catalogue.FoundFiles[i].RecordNo, expected[i].RecordNo) << "key " << key << " row " << i;
  }
  // In upper case the three A.TXT names fill rows 0 to 2, since '.' sorts before 'B'. The two AB
  // names follow in rows 3 and 4, then ABC in row 5.
  SortCatalogue(catalogue, 1);
  EXPECT_EQ(upper(catalogue.FoundFiles[0].Name), "A.TXT");
  EXPECT_EQ(catalogue.FoundFiles[3].Name, "ab");  // a prefix comes first
  EXPECT_EQ(catalogue.FoundFiles[5].Name, "abc");
  SortCatalogue(catalogue, 3);
  EXPECT_EQ(catalogue.FoundFiles.front().Status, 100);
  EXPECT_EQ(catalogue.FoundFiles.back().Status, -3);
  const std::vector<TFoundFile> before(catalogue.FoundFiles.begin(), catalogue.FoundFiles.end());
  SortCatalogue(catalogue, 7);  // no such key
  EXPECT_EQ(catalogue.FoundFiles.front().RecordNo, before.front().RecordNo);
}

TEST(RowTexts, StatusWordsDatesAndDayBounds) {
  // The bands are 1 to 33, 34 to 66 and 67 to 99, and the table tests both ends of each. Values
  // from -3 to 0 have words of their own, and 101 gives an empty text rather than an error.
  const std::pair<int, const char*> statuses[] = {
      {-3, "Encrypted"}, {-2, "Compressed"}, {-1, "Error"}, {0, "Overwritten"}, {1, "Bad"},         {33, "Bad"},
      {34, "Middle"},    {66, "Middle"},     {67, "Good"},  {99, "Good"},       {100, "Very Good"}, {101, ""},
  };
  for (const auto& [status, word] : statuses)
    EXPECT_EQ(StatusText(i18n::kEnglishBase, static_cast<std::int8_t>(status)), word) << status;
  // Text 50 is the word for status 100, so the second language is checked against its own table
  // instead of a literal.
  EXPECT_EQ(StatusText(i18n::Languages()[1].base, 100), i18n::LangText(i18n::Languages()[1].base, 50));

  // Days count from 1899-12-30 with the time as a fraction. Seconds are cut, so 10:59:59 stays
  // 10:59, yet 11 / 24 has no exact binary form and must not drop a minute. Before day 0 the count
  // runs straight back: -1.25 is 30 hours before midnight of the 30th, which is 18:00 on the 28th.
  const std::pair<double, const char*> dates[] = {
      {0, "1899-12-30 00:00"},
      {45000.5, "2023-03-15 12:00"},
      {45000 + (11 * 3600.0) / 86400, "2023-03-15 11:00"},  // not 10:59 for a hair below
      {45000 + (10 * 3600 + 59 * 60 + 59) / 86400.0, "2023-03-15 10:59"},
      {-1.25, "1899-12-28 18:00"},
  };
  for (const auto& [days, text] : dates) EXPECT_EQ(DateColumnText(days), text) << days;

  // A time within the day is taken to the bounds of that day. The end lies 0.00000001 of a day, a
  // little under a millisecond, before the next midnight.
  EXPECT_EQ(DayStart(45000.7), 45000);
  EXPECT_DOUBLE_EQ(DayEnd(45000.7), 45000.99999999);
}

TEST(FileMatchesFilter, StrictBoundsAndTheTemporaryRule) {
  struct Case {
    const char* what;
    std::function<void(TCustomFilter&)> set;
    TFoundFile file;
    bool passes;
  };
  TFoundFile empty = record("empty.txt", 1, 0);
  TFoundFile midnight = record("m.txt", 1);
  midnight.Modified = 45000.0;
  TFoundFile lateOnTheLastDay = record("l.txt", 1);
  lateOnTheLastDay.Modified = 45001.99;
  // The name x.tm contains neither TEMP nor TMP, so the path alone decides this case and the next.
  TFoundFile tempPath = record("x.tm", 1);
  tempPath.Path = "C:\\Temp\\";
  TFoundFile tmpPath = record("x.tm", 1);
  tmpPath.Path = "C:\\TMP\\";
  TFoundFile overwritten = record("o.txt", 1);
  overwritten.Status = 0;
  // Both bounds are exclusive. DateFrom is exactly midnight, so a file stamped 45000.0 is hidden,
  // while 45001.99 is below 45001.99999999 and passes.
  const auto dates = [](TCustomFilter& f) {
    f.ByDate = true;
    f.DateFrom = 45000.0;
    f.DateTo = 45001.0 + 0.99999999;
  };
  // The size bounds are strict as well: "at least 0" means size > 0 and "at most 1" means size <
  // 1. TEMP counts in the name or the path regardless of case, so template.doc is hidden too,
  // while TMP counts in the name alone. An empty name part hides notes.txt instead of matching it.
  const Case cases[] = {
      {"at least 0 hides size 0", [](TCustomFilter& f) { f.BySize = true; }, empty, false},
      {"at least 0 shows size 1", [](TCustomFilter& f) { f.BySize = true; }, record("one", 1, 1), true},
      {"at most 1 hides size 1", [](TCustomFilter& f) { f.BySize = true, f.SizeKind = 1, f.SizeLimit = 1; },
       record("one", 1, 1), false},
      {"midnight of the first day", dates, midnight, false},
      {"23:45 of the last day", dates, lateOnTheLastDay, true},
      {"TMP in a name", [](TCustomFilter& f) { f.HideTemporary = true; }, record("~WRD0001.TMP", 1), false},
      {"TEMP in a name", [](TCustomFilter& f) { f.HideTemporary = true; }, record("template.doc", 1), false},
      {"TEMP in a path", [](TCustomFilter& f) { f.HideTemporary = true; }, tempPath, false},
      {"TMP in a path only", [](TCustomFilter& f) { f.HideTemporary = true; }, tmpPath, true},
      {"name part", [](TCustomFilter& f) { f.ByName = true, f.NamePart = "rep"; }, record("Report.doc", 1), true},
      {"name part missing", [](TCustomFilter& f) { f.ByName = true, f.NamePart = "rep"; }, record("notes.txt", 1),
       false},
      {"empty name part", [](TCustomFilter& f) { f.ByName = true; }, record("notes.txt", 1), false},
      {"overwritten hidden", [](TCustomFilter& f) { f.HideOverwritten = true; }, overwritten, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a default filter, so its set function names just the conditions it
    // turns on and nothing carries over from the case before.
    TCustomFilter filter;
    c.set(filter);
    EXPECT_EQ(FileMatchesFilter(filter, c.file), c.passes) << c.what;
  }
}

TEST(FolderTree, FollowsParentsAndCutsLoops) {
  FolderTable folders;
  // The first number is the folder's own and the fourth its parent's. A last value of 1, as for
  // Old, leads to image 3 in the tree, which the test prints as a star.
  folders.add({7, 'c', 0, 5, "Docs", 0});
  folders.add({9, 'c', 0, 7, "Old", 1});
  folders.add({11, 'c', 0, 5, "Music", 0});
  folders.add({20, 'c', 0, 21, "loop a", 0});  // a ring of two, hung below Docs
  folders.add({21, 'c', 0, 20, "loop b", 0});
  folders.add({22, 'c', 0, 7, "into ring", 0});
  // Number 20 is now listed under two parents, 21 and 22. The way in is 5, 7, 22, 20, 21; going on
  // to 20 under 21 would close the ring, so the branch ends at loop b.
  folders.add({20, 'c', 0, 22, "loop a again", 0});
  SortFolderList(folders);
  FolderNode root{"C:\\", 1, 5, 'c', {}};
  BuildFolderTree(root, folders, 5, 0, 5);
  std::function<std::string(const FolderNode&)> show = [&](const FolderNode& n) {
    std::string s = n.caption + (n.image == 3 ? "*" : "");
    if (!n.children.empty()) {
      s += "(";
      for (const FolderNode& c : n.children) s += show(c) + " ";
      // Each child adds a trailing blank, and the closing bracket overwrites the last one. This
      // needs at least one child, hence the check above.
      s.back() = ')';
    }
    return s;
  };
  // "loop a" is not entered again below "loop b": it is already on the branch.
  EXPECT_EQ(show(root), "C:\\(Music Docs(into ring(loop a again(loop b)) Old*))");
}

TEST(View, AFolderOfTwelveThousandFiles) {
  test::RecordingServices services;
  Program program(services);
  MainLogic logic(program);
  for (int i = 0; i < 12000; ++i) {
    TFoundFile f = record("f" + std::to_string(i), i);
    f.ParentId = 42;
    program.catalogue.AppendFoundFile(f);
  }
  program.catalogue.AppendFoundFile(record("elsewhere", 12000));
  // The arguments are parent folder, drive and type. Zeros set no limit, so the second call brings
  // back the record outside folder 42.
  logic.set_folder_filter(42, 'c', 0);
  EXPECT_EQ(program.catalogue.ViewIndex.size(), 12000u);
  logic.set_folder_filter(0, 0, 0);
  EXPECT_EQ(program.catalogue.ViewIndex.size(), 12001u);
}

TEST(Ticks, ClicksShiftRangesAndTheTotal) {
  test::RecordingServices services;
  Program program(services);
  MainLogic logic(program);
  for (int i = 0; i < 6; ++i) program.catalogue.AppendFoundFile(record("f" + std::to_string(i), i, 10 + i));
  // Records appended by hand get into the view through this call. Without a limit, view row and
  // record index are the same here, which the tick strings below rely on.
  logic.set_folder_filter(0, 0, 0);
  const auto ticks = [&] {
    std::string s;
    for (const TFoundFile& f : program.catalogue.FoundFiles) s += f.Checked != 0 ? 'x' : '.';
    return s;
  };
  // The arguments are row, column and Shift. A plain click toggles the row and makes it the anchor
  // for the next Shift click. A Shift click moves the anchor as well, which is why the third click
  // works from row 4 and not from row 1.
  logic.ClickRow(1, 0, false);
  EXPECT_EQ(ticks(), ".x....");
  logic.ClickRow(4, 0, true);  // anchor above: rows 4 down to 1 take row 4's new state
  EXPECT_EQ(ticks(), ".xxxx.");
  logic.ClickRow(2, 0, true);  // anchor (4) below: rows 2 to 4 take row 2's new state (off)
  EXPECT_EQ(ticks(), ".x....");
  logic.ClickRow(3, 2, false);  // not the name column: nothing
  EXPECT_EQ(ticks(), ".x....");
  // Sizes are 10 plus the row number, so row 1 alone gives 11.
  EXPECT_EQ(logic.CheckedSize, 11);
  logic.ReverseSelection();
  EXPECT_EQ(ticks(), "x.xxxx");
  logic.SpaceBar(0);
  EXPECT_EQ(ticks(), "..xxxx");
  logic.SelectAllFiles();
  EXPECT_EQ(logic.CheckedSize, 10 + 11 + 12 + 13 + 14 + 15);
  logic.UnselectAllFiles();
  EXPECT_EQ(logic.CheckedSize, 0);

  // A size that a damaged record gives as negative never takes the total below 0.
  program.catalogue.FoundFiles[0].Size = -100;
  logic.ClickRow(0, 0, false);
  EXPECT_EQ(logic.CheckedSize, 0);
}

TEST(TypeTree, TypesThatHoldFilesByCaption) {
  test::RecordingServices services;
  Program program(services);
  MainLogic logic(program);
  for (const char* name : {"a.doc", "b.doc", "c.DOC", "d.xyz", "e.jpg"})
    program.catalogue.AppendFoundFile(record(name, 0));
  // draw_types shows the counts that classify_files works out, so the files have to be classified
  // first.
  logic.Types.classify_files(program.catalogue);
  std::vector<std::string> captions;
  for (const TypeNode& node : logic.draw_types()) captions.push_back(node.caption);
  // Types without files are left out, and the others come in the order of their captions with the
  // number of files in brackets. c.DOC is counted with the lower-case names, and d.xyz, whose
  // extension has no type here, falls under Other Files.
  EXPECT_EQ(captions,
            (std::vector<std::string>{"JPEG Standard Graphics (1)", "MS Word Documents (3)", "Other Files (1)"}));
  // 30 is the type's own number, independent of its place in the drawn list. Later tests use it to
  // filter and to index FileTypes.
  EXPECT_EQ(logic.draw_types()[1].typeNo, 30);
}

// Gives each test a FAT16 image of 16 MiB with five deleted files of 60000 bytes, one deleted
// small document and one live one. A scan lists six records, as the live file is not among them.
// At 2048 bytes a cluster each large file takes 30 clusters, the number behind the stop positions
// used below.
class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
    for (int i = 1; i <= 5; ++i)
      spec.file("Run file " + std::to_string(i) + ".bin", patternContent(static_cast<std::uint64_t>(i), 60000));
    for (int i = 1; i <= 5; ++i) spec.remove("Run file " + std::to_string(i) + ".bin");
    spec.file("keep.doc", "x").file("note.doc", "y").remove("note.doc");
    image = test::volumeImage("runs.img", spec);
  }
  std::string image;
};

TEST_F(Runs, NoTickedDriveThenAFailingSecondDrive) {
  test::Session none({image});
  MainLogic logic(none.program);
  // Having nothing ticked is not treated as a drive error: the run writes its count line, then
  // says that there is nothing to scan, and the undelete button stays off.
  unselect_all_drives(none.program.catalogue);
  logic.StartScanClick();
  EXPECT_EQ(none.services.texts(),
            (std::vector<std::string>{" Files with potentially recoverable content: 0", " No drives to scan"}));
  EXPECT_FALSE(logic.Controls.undeleteButton);

  test::Session two({image, test::scratchDir() + "/runs.img-missing"});
  // Drive d is a copy of c except for its letter and a source that does not exist. Ticking comes
  // after the copy is changed, so both take part. The failure of d is logged, and the six records
  // found on c stay in the catalogue.
  two.program.catalogue.Drives.push_back(two.program.catalogue.Drives[0]);
  two.program.catalogue.Drives[1].Letter = 'd';
  two.program.catalogue.Drives[1].Source = test::scratchDir() + "/missing.img";
  select_all_drives(two.program.catalogue);
  MainLogic both(two.program);
  both.StartScanClick();
  const auto texts = two.services.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), " ERROR: Drive Error"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), " No drives to scan"), texts.end());
  EXPECT_EQ(texts.front(), " Scan C:\\ ...");
  EXPECT_EQ(two.program.catalogue.FoundCount(), 6);
  EXPECT_EQ(both.Types.FileTypes[30].FileCount, 1);  // NOTE.DOC → _OTE.DOC is MS Word
  EXPECT_TRUE(both.Controls.undeleteButton);
}

TEST_F(Runs, UndeleteTakesHiddenTicksAndStopsInTheSecondFile) {
  test::Session session({image});
  MainLogic logic(session.program);
  logic.StartScanClick();
  ASSERT_EQ(session.program.catalogue.FoundCount(), 6);
  logic.SelectAllFiles();
  // The filter changes the view but not the ticks: one row is listed while six files stay ticked,
  // and the two runs below work through all six.
  logic.set_folder_filter(0, 0, 30);  // only the Word document is in view
  ASSERT_EQ(session.program.catalogue.ViewIndex.size(), 1u);

  const std::string target = test::scratchDir() + "/runs-out";
  std::filesystem::create_directories(target);
  // The scan has already logged lines and counted pumps. Both are reset so that the texts and
  // stopAtPump refer to the undelete alone.
  session.services.lines.clear();
  session.services.pumps = 0;
  session.services.stopFlag = &session.program.StopRequested;
  session.services.stopAtPump = 35;  // 30 clusters per file: inside the second one
  logic.UndeleteClick(target, [] { return false; });
  // The small document and the first 60000-byte file are copied; the stop
  // comes inside the next one, and no later file starts.
  const auto texts = session.services.texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], " Start undelete");
  // rfind with start 0 can match at the beginning only, so this tests for a prefix and leaves the
  // rest of the line open.
  EXPECT_EQ(texts[1].rfind(" Undeleted successfully: ", 0), 0u);
  EXPECT_EQ(texts[2].rfind(" Undeleted successfully: ", 0), 0u);
  EXPECT_EQ(texts[3].rfind(" Process interrupted: ", 0), 0u);
  EXPECT_EQ(texts[4], " Undelete process interrupted");
  EXPECT_LT(session.services.progressPositions.back(), session.services.progressMax);  // where it stopped
  int ticked = 0;
  for (const TFoundFile& f : session.program.catalogue.FoundFiles) ticked += f.Checked;
  EXPECT_EQ(ticked, 3);  // the three files started are unticked, the rest keep their ticks

  // With -1 no stop comes. The run reaching its end also shows that the stop request left by the
  // first run does not carry over into the next.
  session.services.stopAtPump = -1;
  session.services.lines.clear();
  logic.UndeleteClick(target, [] { return false; });
  EXPECT_EQ(session.services.texts().back(), " End undelete");
  for (const TFoundFile& f : session.program.catalogue.FoundFiles) EXPECT_EQ(f.Checked, 0);
  // The run before took the last ticks away, so this click finds no work and answers with a
  // message box.
  logic.UndeleteClick(target, [] { return false; });
  EXPECT_EQ(session.services.lines.back().text, " No files to undelete");
  EXPECT_TRUE(session.services.lines.back().box);
}

TEST_F(Runs, DumpsAskOncePerTickedItemAndStopAtAFailedFile) {
  test::Session session({image});
  MainLogic logic(session.program);
  logic.StartScanClick();
  logic.SelectAllFiles();
  // FAT records have no MFT record: nothing is asked.
  int asked = 0;
  // The callback gets a suggested file name and returns where to save, or nullopt for a cancel. An
  // empty result means no error, and that holds here although none of the six ticked records has
  // anything to dump.
  EXPECT_EQ(logic.ReadSelectedMft([&](const std::string&) -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  }),
            "");
  EXPECT_EQ(asked, 0);

  // Two ticked drives: a cancel skips the first, the second is written.
  session.program.catalogue.Drives.push_back(session.program.catalogue.Drives[0]);
  session.program.catalogue.Drives[1].Letter = 'd';
  select_all_drives(session.program.catalogue);
  const std::string saved = test::scratchDir() + "/sector0.bin";
  std::vector<std::string> suggested;
  // A cancel applies to one drive: c-sector0.bin is declined, d-sector0.bin is accepted, and the
  // result is still empty. The saved file is one sector of 512 bytes.
  EXPECT_EQ(logic.ReadFirstSectors([&](const std::string& name) -> std::optional<std::string> {
    suggested.push_back(name);
    if (suggested.size() == 1) return std::nullopt;
    return saved;
  }),
            "");
  EXPECT_EQ(suggested, (std::vector<std::string>{"c-sector0.bin", "d-sector0.bin"}));
  EXPECT_EQ(std::filesystem::file_size(saved), 512u);

  // A file that cannot be made ends the command: no question after it.
  suggested.clear();
  // The folder in the returned path does not exist, so the first file cannot be created. One
  // suggestion for two ticked drives shows that the loop ended there, and the reason comes back as
  // the result.
  const std::string error = logic.ReadFirstSectors([&](const std::string& name) -> std::optional<std::string> {
    suggested.push_back(name);
    return test::scratchDir() + "/no-such-folder/sector0.bin";
  });
  EXPECT_NE(error, "");
  EXPECT_EQ(suggested.size(), 1u);
}

TEST_F(Runs, AWipeThatFailsKeepsTheRecord) {
  // A wipe writes into the image, so the test works on a copy and leaves the fixture's image as it
  // was.
  const std::string copy = test::copyToScratch(image, "runs-wipe.img");
  test::Session session({copy});
  MainLogic logic(session.program);
  logic.StartScanClick();
  logic.ClickRow(0, 0, false);
  logic.ClickRow(1, 0, false);
  logic.WipeClick([] { return false; });  // "No": nothing happens
  EXPECT_EQ(session.program.catalogue.WipedCount, 0);

  // Wiped records leave the view, 6 - 2 = 4, so row 0 further down is a record that has not been
  // wiped yet.
  logic.WipeClick([] { return true; });
  EXPECT_EQ(session.program.catalogue.WipedCount, 2);
  EXPECT_EQ(session.program.catalogue.ViewIndex.size(), 4u);
  EXPECT_EQ(session.services.texts().back(), " End Wipe");

  // The third record's wipe is refused (the drive now names a read-only loop device, another
  // source than the scanned image): it stays listed.
  const std::string device = test::commandOutput("losetup -r -f --show '" + copy + "'");
  // losetup prints the device name with a line break, which has to be cut off before the name can
  // serve as a source. Setting up a loop device needs root rights, and so does this test.
  session.program.catalogue.Drives[0].Source = device.substr(0, device.find('\n'));
  logic.ClickRow(0, 0, false);
  logic.WipeClick([] { return true; });
  // The device is released before the checks, so that the ASSERT below cannot return while it is
  // still attached.
  test::commandOutput("losetup -d " + session.program.catalogue.Drives[0].Source);
  EXPECT_EQ(session.program.catalogue.WipedCount, 2);
  EXPECT_EQ(session.program.catalogue.ViewIndex.size(), 4u);
  // It stays ticked too, and the run ends with the summary.
  EXPECT_EQ(std::count_if(session.program.catalogue.FoundFiles.begin(), session.program.catalogue.FoundFiles.end(),
                          [](const TFoundFile& f) { return f.Checked == 1; }),
            1);
  const auto& summary = session.services.lines.back();
  EXPECT_TRUE(summary.box);
  EXPECT_EQ(summary.text.rfind(" Wipe ended with failures: 0 of 1 files wiped, 1 failed;", 0), 0u) << summary.text;
  ASSERT_EQ(logic.LastRun.reasons.size(), 1u);
  EXPECT_NE(summary.text.find("First reasons: " + logic.LastRun.reasons[0]), std::string::npos);
}

// Gives the $DATA attribute of a found NTFS file's record, in the image, another size.
void patchDataSize(const std::string& image, const TFoundFile& file, std::int32_t clusterBytes, std::int64_t size) {
  // The record's place in the image is its cluster number times the cluster size, plus the offset
  // inside that cluster.
  const std::int64_t recordAt = file.EntryCluster * clusterBytes + file.EntryOffset;
  std::fstream io(image, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<std::uint8_t> record(1024);
  io.seekg(recordAt);
  io.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()));
  // Offset 0x14 of a file record says where its first attribute starts. An attribute begins with
  // its type and, four bytes on, its length, so adding the length leads to the next one. The walk
  // ends at $DATA, which the record must therefore have.
  std::size_t at = *LeView(record).u16(0x14);
  while (*LeView(record).u32(at) != ntfs::kData) at += *LeView(record).u32(at + 4);
  // 0x30 is the place of the data size in the header of a non-resident attribute. The file must be
  // too large to be kept inside its 1024-byte record, as the 300000 bytes used below are; in a
  // resident attribute these bytes would be something else.
  const std::size_t sizeAt = at + 0x30;
  // The last two bytes of each 512-byte sector of a record hold a check value, so writing there
  // would spoil the record. The ASSERT leaves just this function; the caller notices the missing
  // change when it compares the scanned size.
  ASSERT_LE(sizeAt + 8, 0x1FEu) << "the size would cross the first sector's fix-up";
  std::array<char, 8> bytes{};
  // The size goes out low byte first, as NTFS stores it: the shift brings byte i down and the cast
  // keeps that byte alone.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(size >> (8 * i));
  io.seekp(recordAt + static_cast<std::int64_t>(sizeAt));
  io.write(bytes.data(), bytes.size());
}

// A file record whose data size claims nearly 2^63 bytes, beside an honest
// one: the ticked total and the run's total hold, and the run copies.
TEST(Totals, ARecordClaimingNearly8EiBDoesNotOverflowThem) {
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  spec.file("honest.bin", patternContent(1, 300000)).file("hostile.bin", patternContent(2, 300000));
  spec.remove("honest.bin").remove("hostile.bin");
  const std::string image = test::copyToScratch(test::volumeImage("totals.img", spec), "totals-hostile.img");
  // This is 2^63 - 4096, a multiple of the 4096-byte cluster. It leaves room for 4095 more before
  // the type overflows, so a plain sum with the 300000 bytes of honest.bin would go past the end.
  constexpr std::int64_t kHostileSize = std::numeric_limits<std::int64_t>::max() - 4095;
  {
    // The first session serves to find where the record lies in the image. Its scope ends before
    // the changed image is scanned afresh.
    test::Session scanned({image});
    ASSERT_TRUE(scanned.scan());
    const TFoundFile* hostile = scanned.find("C:\\", "hostile.bin");
    ASSERT_NE(hostile, nullptr);
    patchDataSize(image, *hostile, scanned.program.catalogue.Drives[0].ClusterSize, kHostileSize);
  }
  test::Session session({image});
  MainLogic logic(session.program);
  logic.StartScanClick();
  ASSERT_EQ(session.program.catalogue.FoundCount(), 2);
  // Turns a name into a view row, the number ClickRow expects, so the test does not depend on the
  // order in which the scan lists the two files.
  const auto row = [&](const std::string& name) {
    const auto& view = session.program.catalogue.ViewIndex;
    for (std::size_t r = 0; r < view.size(); ++r)
      if (session.program.catalogue.FoundFiles[static_cast<std::size_t>(view[r])].Name == name)
        return static_cast<std::int32_t>(r);
    return -1;
  };
  ASSERT_EQ(session.program.catalogue
                .FoundFiles[static_cast<std::size_t>(
                    session.program.catalogue.ViewIndex[static_cast<std::size_t>(row("hostile.bin"))])]
                .Size,
            kHostileSize);
  logic.SelectAllFiles();
  // The total stays at the largest value the type can hold instead of wrapping to a negative one.
  EXPECT_EQ(logic.CheckedSize, std::numeric_limits<std::int64_t>::max());
  logic.ClickRow(row("hostile.bin"), 0, false);
  // Subtracting from the capped total would give (2^63 - 1) - (2^63 - 4096) = 4095, so the capped
  // value must not be the basis of the new total.
  EXPECT_EQ(logic.CheckedSize, 300000);  // the total is exact again
  // Ticks the hostile file again, so that the undelete below has to deal with it.
  logic.ClickRow(row("hostile.bin"), 0, false);

  const std::string target = test::scratchDir() + "/totals-out";
  std::filesystem::create_directories(target);
  logic.UndeleteClick(target, [] { return false; });
  const auto texts = session.services.texts();
  EXPECT_EQ(std::find(texts.begin(), texts.end(), " No files to undelete"), texts.end());
  EXPECT_EQ(test::digestOf("sha256sum", target + "/honest.bin"),
            test::digestOfBytes("sha256sum", patternContent(1, 300000)));
  EXPECT_EQ(logic.LastRun.failed, 1);  // what the hostile size claims is not on record
  // A sum that overflowed would show up here as a negative position or as one beyond the maximum.
  for (const std::int64_t position : session.services.progressPositions) {
    EXPECT_GE(position, 0);
    EXPECT_LE(position, session.services.progressMax);
  }
}

// A missing target folder is made when the folder it belongs in exists (a
// new account's documents folder), never a whole missing path.
TEST_F(Runs, AMissingTargetFolderIsMadeOnlyInAFolderThatExists) {
  const std::string home = test::scratchDir() + "/new-account";
  std::filesystem::create_directories(home);
  struct Case {
    std::string target;
    std::string made;     // "" when the run is refused
    std::string refusal;  // what the refusal names
  };
  // In the first two cases the parent exists, and a trailing slash does not count as one more
  // missing level. In the third both unplugged and stick are missing, and the refusal names the
  // parent folder rather than the target itself.
  const Case cases[] = {
      {home + "/Documents", home + "/Documents", ""},
      {home + "/Recovered/", home + "/Recovered", ""},
      {test::scratchDir() + "/unplugged/stick/out", "", test::scratchDir() + "/unplugged/stick"},
      // No folder at all would mean wherever the program was started.
      {"", "", i18n::OwnText(i18n::kEnglishBase, i18n::kOwnNoTargetFolder)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Each case needs a session of its own, because a successful undelete takes the ticks away and
    // the next case has to start with six ticked files.
    test::Session session({image});
    MainLogic logic(session.program);
    logic.StartScanClick();
    logic.SelectAllFiles();
    session.services.lines.clear();
    logic.UndeleteClick(c.target, [] { return false; });
    const auto& lines = session.services.lines;
    ASSERT_FALSE(lines.empty());
    if (c.made.empty()) {
      EXPECT_TRUE(logic.LastRun.refused);
      EXPECT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines.back().box);
      EXPECT_EQ(lines.back().kind, MsgKind::Error);
      EXPECT_NE(lines.back().text.find(c.refusal), std::string::npos);
      // A refusal must leave no part of the missing path behind.
      EXPECT_FALSE(std::filesystem::exists(test::scratchDir() + "/unplugged"));
      continue;
    }
    // The line about the new folder comes before the others and names the target as it was given,
    // with the trailing slash in the second case.
    EXPECT_EQ(lines.front().text, i18n::OwnText(i18n::kEnglishBase, i18n::kOwnTargetFolderMade, {c.target}));
    EXPECT_EQ(lines.back().text, " End undelete");
    EXPECT_EQ(logic.LastRun.failed, 0);
    EXPECT_EQ(test::digestOf("sha256sum", c.made + "/Run file 3.bin"),
              test::digestOfBytes("sha256sum", patternContent(3, 60000)));
  }
}

// Files that could not be written keep their ticks, and the run ends with a
// box that says how many failed and why; the second try is one click.
TEST(RunOutcomes, FailedFilesStayTickedBehindASummary) {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.mkdir("Docs")
      .file("Docs/Letter one.doc", patternContent(1, 5000))
      .file("Docs/Letter two.doc", patternContent(2, 5000))
      .file("Notes at the root.txt", patternContent(3, 3000));
  spec.remove("Docs/Letter one.doc").remove("Docs/Letter two.doc").remove("Notes at the root.txt");
  test::Session session({test::volumeImage("outcomes.img", spec)});
  MainLogic logic(session.program);
  logic.StartScanClick();
  ASSERT_EQ(session.program.catalogue.FoundCount(), 3);
  logic.SelectAllFiles();
  // A file where the folder Docs would be made: its files cannot be written.
  const std::string blocked = test::scratchDir() + "/outcomes-blocked";
  std::filesystem::create_directories(blocked);
  // Docs is a plain file here, so writing below it fails with the system's "Not a directory". The
  // file from the root needs no folder and is recovered, hence 1 of 3 with 2 failed.
  std::ofstream(blocked + "/Docs") << "in the way";
  session.services.lines.clear();
  // With true as the callback's answer the files belong in their folder below the target, which is
  // what makes Docs matter in both runs.
  logic.UndeleteClick(blocked, [] { return true; });

  // This refers to an element of the recorded lines, so it must not be used after they are cleared
  // for the second run.
  const auto& summary = session.services.lines.back();
  EXPECT_TRUE(summary.box);
  EXPECT_EQ(summary.kind, MsgKind::Error);
  EXPECT_EQ(summary.text.rfind(" Undelete ended with failures: 1 of 3 files recovered, 2 failed;", 0), 0u)
      << summary.text;
  ASSERT_EQ(logic.LastRun.reasons.size(), 2u);
  for (const std::string& reason : logic.LastRun.reasons) {
    EXPECT_NE(reason.find("Not a directory"), std::string::npos) << reason;
    EXPECT_NE(summary.text.find(reason), std::string::npos);
  }
  std::string ticked;
  for (const TFoundFile& f : session.program.catalogue.FoundFiles)
    if (f.Checked == 1) ticked += f.Name + ";";
  EXPECT_EQ(ticked, "Letter one.doc;Letter two.doc;");
  // Two letters of 5000 bytes each; the recovered file no longer counts.
  EXPECT_EQ(logic.CheckedSize, 10000);

  const std::string free = test::scratchDir() + "/outcomes-free";
  std::filesystem::create_directories(free);
  session.services.lines.clear();
  // Nothing is ticked again before this call: the ticks that the failures left are enough for the
  // second try, and they are gone when it succeeds.
  logic.UndeleteClick(free, [] { return true; });
  EXPECT_EQ(session.services.lines.back().text, " End undelete");
  EXPECT_EQ(test::digestOf("sha256sum", free + "/Docs/Letter two.doc"),
            test::digestOfBytes("sha256sum", patternContent(2, 5000)));
  EXPECT_EQ(logic.CheckedSize, 0);
}

// Run services that keep the log lines and the bar's positions (in percent)
// in the order they came, and that can stop the run at a pump after a line.
class Timeline final : public RunServices {
 public:
  // The matching line starts the countdown, so pumps that came earlier, such as those of the scan
  // before an undelete, do not count.
  void out_text(const std::string& text, MsgKind /*kind*/, bool /*showBox*/) override {
    events.push_back({text, -1});
    if (text == stopAfter) m_pumpsToStop = stopAtPump;
  }
  void set_progress_max(std::int64_t maximum) override { m_maximum = maximum; }
  // The percent is worked out with the maximum in force at this moment, for example 5 of 20 gives
  // 25. Without a positive maximum the event is stored as -1, which both readers below skip.
  void set_progress_position(std::int64_t position) override {
    events.push_back({{}, m_maximum > 0 ? position * 100 / m_maximum : -1});
  }
  void set_file_count(const std::string& /*label*/, std::int64_t /*count*/) override {}
  // Raises the flag once, when the count goes from 1 to 0. After that, and as long as no line has
  // started the countdown, a pump does nothing. stopFlag must be set before a stop falls due.
  void pump_messages() override {
    if (m_pumpsToStop > 0 && --m_pumpsToStop == 0) *stopFlag = true;
  }

  // The percents shown from the line on ("": all of them).
  [[nodiscard]] std::vector<std::int64_t> percentsFrom(const std::string& line) const {
    std::vector<std::int64_t> out;
    bool seen = line.empty();
    for (const Event& e : events) {
      // Once set, seen stays set. Positions are stored with an empty line, so they cannot match a
      // line that has text.
      seen = seen || e.line == line;
      if (seen && e.percent >= 0) out.push_back(e.percent);
    }
    return out;
  }
  // The last percent shown before the line.
  [[nodiscard]] std::int64_t percentBefore(const std::string& line) const {
    // The result is 0 when no position came before the line. If the line was never logged, it is
    // the last position of the whole run.
    std::int64_t last = 0;
    for (const Event& e : events) {
      if (e.line == line) break;
      if (e.percent >= 0) last = e.percent;
    }
    return last;
  }

  std::atomic<bool>* stopFlag = nullptr;
  std::string stopAfter;  // the line after which ...
  int stopAtPump = 0;     // ... this pump stops the run

 private:
  struct Event {
    std::string line;
    std::int64_t percent;  // -1 for a line
  };
  std::vector<Event> events;
  std::int64_t m_maximum = 100;
  int m_pumpsToStop = 0;
};

// A program over these images only, as drives c, d, ..., all ticked.
struct TimedProgram {
  explicit TimedProgram(const std::vector<std::string>& images) {
    // The body runs after the members are built, so StopRequested already exists when the timeline
    // gets its address.
    timeline.stopFlag = &program.StopRequested;
    test::AttachOnly(program.catalogue, images);
    select_all_drives(program.catalogue);
  }
  // The order of these members matters: they are built from top to bottom, the program is given
  // the timeline and the logic is given the program, and they are destroyed in reverse.
  Timeline timeline;
  Program program{timeline};
  MainLogic logic{program};
};

// 40 deleted files of 5000 bytes on NTFS give the second drive another file system than the FAT
// image of the fixture.
std::string smallNtfsImage() {
  VolumeSpec spec{FsKind::Ntfs, 16 << 20, 4096, "", {}};
  for (int i = 1; i <= 40; ++i) spec.file("f" + std::to_string(i) + ".bin", patternContent(i, 5000));
  for (int i = 1; i <= 40; ++i) spec.remove("f" + std::to_string(i) + ".bin");
  return test::volumeImage("progress-ntfs.img", spec);
}

// The bar over a scan of two drives rises once from 0 to 100, and reaches
// 100 only when the last drive ends.
TEST_F(Runs, ProgressSpansAllTickedDrives) {
  TimedProgram run({image, smallNtfsImage()});
  ASSERT_EQ(run.program.catalogue.Drives.size(), 2u);
  run.logic.StartScanClick();
  // If each drive had a bar of its own, it would stand at 100 before the line of drive d and fall
  // back after it. The first would fail the range check below, the second the check for rising
  // order.
  const std::vector<std::int64_t> all = run.timeline.percentsFrom("");
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(all.back(), 100);
  const std::int64_t betweenDrives = run.timeline.percentBefore(" Scan D:\\ ...");
  EXPECT_GT(betweenDrives, 0);
  EXPECT_LT(betweenDrives, 100);
}

// After a Stop the bar stays where the run was: the engine that notices the
// stop still reports its end, and the run never got there.
TEST_F(Runs, AStoppedRunKeepsItsBarWhereItStopped) {
  struct Case {
    const char* run;
    std::string stopAfter;
    int stopAtPump;
  };
  const Case cases[] = {
      {"scan", " Scan D:\\ ...", 3},        // inside the second drive
      {"undelete", " Start undelete", 35},  // inside the second file of six
      {"wipe", " Start wipe", 2},           // at the second file of six
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    // Each case gets its own copy, as the wipe changes the image it runs on.
    const std::string copy = test::copyToScratch(image, std::string("stopped-") + c.run + ".img");
    TimedProgram run({copy, smallNtfsImage()});
    run.timeline.stopAfter = c.stopAfter;
    run.timeline.stopAtPump = c.stopAtPump;
    // Comparing with a std::string compares the letters, where two char pointers would compare
    // addresses. Drive d is left out of the undelete and wipe cases, so their stop positions count
    // within the six files of the FAT image.
    if (c.run != std::string("scan")) run.program.catalogue.Drives[1].Selected = 0;
    run.logic.StartScanClick();
    run.logic.SelectAllFiles();
    const std::string target = test::scratchDir() + "/stopped-out";
    std::filesystem::create_directories(target);
    if (c.run == std::string("undelete")) run.logic.UndeleteClick(target, [] { return false; });
    if (c.run == std::string("wipe")) run.logic.WipeClick([] { return true; });
    // Without this check a run that ended before its stop pump came would be judged as if it had
    // been stopped.
    ASSERT_TRUE(run.program.StopRequested);
    const std::vector<std::int64_t> shown = run.timeline.percentsFrom(c.stopAfter);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GT(shown.back(), 0);
    EXPECT_LT(shown.back(), 100);
  }
}

TEST(Cli, ScanToJsonCarriesEveryFieldAndUndeleteRecovers) {
  VolumeSpec spec{FsKind::Fat32, 64 << 20, 512, "", {}};
  spec.mkdir("Docs").file("Docs/Letter to Anna.doc", patternContent(3, 7000)).remove("Docs/Letter to Anna.doc");
  const std::string image = test::volumeImage("cli.img", spec);
  // NUVREL_CLI comes from the build and names the program to start. The paths go onto the command
  // line in single quotes, so they must not contain one themselves.
  const std::string cli = NUVREL_CLI;
  const auto rows = nlohmann::json::parse(test::commandOutput(cli + " scan '" + image + "' --format json"));
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row["name"], "Letter to Anna.doc");
  EXPECT_EQ(row["path"], "C:\\Docs\\");
  EXPECT_EQ(row["status"], "Very Good");
  EXPECT_EQ(row["size_bytes"], 7000);
  // 7000 / 1024 = 6.8, shown rounded to whole kilobytes beside the exact byte count.
  EXPECT_EQ(row["size"], "7 Kb");
  EXPECT_EQ(row["type"], "MS Word Documents");
  EXPECT_EQ(row["drive"], "c");
  for (const char* field : {"created", "modified", "record", "file_system", "status_value", "type_number"})
    EXPECT_TRUE(row.contains(field)) << field;

  const std::string target = test::scratchDir() + "/cli-out";
  const std::string report = test::scratchDir() + "/cli-report.json";
  // The name part is matched regardless of case, and --keep-folders puts the file under Docs. The
  // test does not create the target folder, so that is left to the program.
  test::commandOutput(cli + " undelete '" + image + "' --to '" + target + "' --keep-folders --name anna --report '" +
                      report + "'");
  // The digest is taken from the generated content and not from the image, so the recovered file
  // is compared with what was first put into it.
  const std::string digest = test::digestOfBytes("sha256sum", patternContent(3, 7000));
  EXPECT_EQ(test::digestOf("sha256sum", target + "/Docs/Letter to Anna.doc"), digest);
  // The report: one record per file, with the digest of what was written.
  std::ifstream reportFile(report);
  const auto records = nlohmann::json::parse(reportFile);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["name"], "Letter to Anna.doc");
  EXPECT_EQ(records[0]["path"], "C:\\Docs\\");
  EXPECT_EQ(records[0]["drive"], "c");
  EXPECT_EQ(records[0]["source"], image);
  EXPECT_EQ(records[0]["size"], 7000);
  EXPECT_EQ(records[0]["status"], 100);
  EXPECT_EQ(records[0]["target"], target + "/Docs/Letter to Anna.doc");
  EXPECT_EQ(records[0]["sha256"], digest);
  EXPECT_EQ(records[0]["complete"], true);
  // Nothing matches: nothing to do.
  EXPECT_THROW(test::commandOutput(cli + " undelete '" + image + "' --to '" + target + "' --name zzz"),
               std::runtime_error);
}

}  // namespace
}  // namespace nuvrel
