/*
 * Exercises the in-memory catalogue: the table of found files, which grows in fixed steps, and the
 * folder list kept for each drive. Every test builds its own Catalogue or FolderTable, so no state
 * passes between them. Found files are addressed by index, and removal wipes a record in place, so
 * indexes stay valid until Reset. Folder entries go to, and are looked up in, the drive that
 * CurrentDrive selects.
 */
#include "volume/catalogue.h"

#include <gtest/gtest.h>

namespace nuvrel {
namespace {

// The tick is set on purpose, so that a test can see AppendFoundFile clear it.
TFoundFile named(const std::string& name) {
  TFoundFile file;
  file.Name = name;
  file.Checked = 1;
  return file;
}

TEST(Catalogue, GrowsInStepsOf5000AndRecordsNeverMove) {
  Catalogue catalogue;
  catalogue.AppendFoundFile(named("a"));
  EXPECT_EQ(catalogue.FoundFiles.capacity(), 5000u);
  const TFoundFile* first = &catalogue.FoundFiles[0];
  for (int i = 1; i < 5000; ++i) catalogue.AppendFoundFile(named("f" + std::to_string(i)));
  EXPECT_EQ(catalogue.FoundFiles.capacity(), 5000u);
  // Index 4999 is the last slot of the first step; the next append has to grow the table.
  const TFoundFile* last = &catalogue.FoundFiles[4999];
  catalogue.AppendFoundFile(named("5001st"));
  EXPECT_EQ(catalogue.FoundFiles.capacity(), 10000u);
  catalogue.AppendFoundFile(named("5002nd"));
  EXPECT_EQ(catalogue.FoundFiles.capacity(), 10000u);
  // Brings the total to 12000 records, which need three steps of 5000, hence 15000.
  for (int i = 5002; i < 12000; ++i) catalogue.AppendFoundFile(named("f" + std::to_string(i)));
  EXPECT_EQ(catalogue.FoundFiles.capacity(), 15000u);
  EXPECT_EQ(catalogue.FoundCount(), 12000);
  // Growth copies nothing: the first block's records stay where they were, in order.
  EXPECT_EQ(&catalogue.FoundFiles[0], first);
  EXPECT_EQ(&catalogue.FoundFiles[4999], last);
  EXPECT_EQ(first->Name, "a");
  EXPECT_EQ(catalogue.FoundFiles[5000].Name, "5001st");
  EXPECT_EQ(catalogue.FoundFiles[11999].Name, "f11999");
  std::size_t n = 0;
  // Comparing addresses shows that iteration and indexing reach the same records in the same
  // order, also across the step borders.
  for (const TFoundFile& f : catalogue.FoundFiles) EXPECT_EQ(&f, &catalogue.FoundFiles[n++]);
  EXPECT_EQ(n, 12000u);
}

TEST(Catalogue, AppendCutsNameAndPathAndClearsTheTick) {
  Catalogue catalogue;
  TFoundFile file = named(std::string(300, 'n'));
  file.Path = "C:\\" + std::string(300, 'p');
  catalogue.AppendFoundFile(file);
  const TFoundFile& stored = catalogue.FoundFiles[0];
  EXPECT_EQ(stored.Name, std::string(255, 'n'));
  // The limit of 255 covers the whole path: 3 characters of "C:\" leave room for 252 of the 300.
  EXPECT_EQ(stored.Path, "C:\\" + std::string(252, 'p'));
  EXPECT_EQ(stored.Checked, 0);
}

TEST(Catalogue, RemovedRecordsStayButCountAsWiped) {
  Catalogue catalogue;
  for (const char* name : {"a", "b", "c"}) catalogue.AppendFoundFile(named(name));
  // Appending cleared the tick, so it is set again here to show that removal clears it too.
  catalogue.FoundFiles[0].Checked = 1;
  catalogue.RemoveFoundFile(0);
  catalogue.RemoveFoundFile(2);
  catalogue.RemoveFoundFile(2);  // a second removal of the same record changes nothing
  EXPECT_EQ(catalogue.FoundCount(), 3);
  EXPECT_EQ(catalogue.WipedCount, 2);
  EXPECT_EQ(catalogue.FoundCount() - catalogue.WipedCount, 1);
  EXPECT_TRUE(catalogue.FoundFiles[0].Name.empty());
  EXPECT_EQ(catalogue.FoundFiles[0].Checked, 0);
  EXPECT_EQ(catalogue.FoundFiles[1].Name, "b");
}

TEST(Catalogue, ResetReleasesFilesAndView) {
  Catalogue catalogue;
  catalogue.AppendFoundFile(named("a"));
  catalogue.RemoveFoundFile(0);
  catalogue.ViewIndex = {0};
  catalogue.Reset();
  EXPECT_EQ(catalogue.FoundCount(), 0);
  // Zero capacity shows that the memory is given back, not just the count set to zero.
  EXPECT_EQ(catalogue.FoundFiles.capacity(), 0u);
  EXPECT_EQ(catalogue.WipedCount, 0);
  EXPECT_TRUE(catalogue.ViewIndex.empty());
}

TEST(FolderList, BelongsToTheCurrentDriveAndAnswersTheFirstMatch) {
  Catalogue catalogue;
  catalogue.Drives.resize(2);
  catalogue.Drives[0].Letter = 'c';
  catalogue.Drives[1].Letter = 'd';
  catalogue.CurrentDrive = 1;
  catalogue.AddFolderEntry(7, "Docs", 5, false);
  // A repeated id is still stored, which is why the count below is 3, but lookup answers with the
  // entry added first.
  catalogue.AddFolderEntry(7, "Later duplicate", 9, true);
  catalogue.AddFolderEntry(8, std::string(300, 'x'), 7, true);

  const TFolderEntry* docs = catalogue.FindFolderEntry(7);
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->Name, "Docs");
  EXPECT_EQ(docs->ParentId, 5);
  EXPECT_EQ(docs->DriveLetter, 'd');
  EXPECT_EQ(docs->Deleted, 0);
  EXPECT_EQ(catalogue.FindFolderEntry(8)->Name.size(), 255u);
  EXPECT_EQ(catalogue.FindFolderEntry(5), nullptr);  // the root has no entry
  EXPECT_EQ(catalogue.Drives[1].FolderCount(), 3);
  EXPECT_EQ(catalogue.Drives[0].FolderCount(), 0);

  catalogue.CurrentDrive = 0;
  EXPECT_EQ(catalogue.FindFolderEntry(7), nullptr);
  catalogue.CurrentDrive = -1;  // no drive: nothing to find, nothing added
  catalogue.AddFolderEntry(1, "x", 5, false);
  EXPECT_EQ(catalogue.FindFolderEntry(1), nullptr);

  catalogue.ResetFolderList(1);
  // Drive 1 is selected again before the lookup; with no current drive it would find nothing
  // whether or not the reset worked.
  catalogue.CurrentDrive = 1;
  EXPECT_EQ(catalogue.Drives[1].FolderCount(), 0);
  EXPECT_EQ(catalogue.FindFolderEntry(7), nullptr);
}

TEST(FolderList, GrowsInStepsOf1000) {
  FolderTable folders;
  folders.add({});
  EXPECT_EQ(folders.capacity(), 1000u);
  // With the default entry before it this makes 1001 entries, one more than a single step holds.
  for (int i = 1; i < 1001; ++i) folders.add({i, 'c', 0, 5, "f", 0});
  EXPECT_EQ(folders.capacity(), 2000u);
  EXPECT_EQ(folders.find(1000)->Id, 1000);
}

TEST(FolderList, ReindexFollowsAReorderedTable) {
  FolderTable folders;
  folders.add({9, 'c', 0, 5, "first", 0});
  folders.add({9, 'c', 0, 5, "second", 0});
  // Swapping through entries() changes the order behind the index, so reindex() has to follow
  // before the next find().
  std::swap(folders.entries()[0], folders.entries()[1]);
  folders.reindex();
  EXPECT_EQ(folders.find(9)->Name, "second");
}

}  // namespace
}  // namespace nuvrel
