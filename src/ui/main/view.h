#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "volume/catalogue.h"
#include "volume/row_texts.h"

namespace nuvrel {

// The filter settings the filter dialog edits; all off at start.
struct TCustomFilter {
  bool ByName = false;
  std::string NamePart;
  bool ByDate = false;
  std::uint8_t DateKind = 0;  // 0: Modified, otherwise Created
  double DateFrom = 0;
  double DateTo = 0;
  bool BySize = false;
  std::uint8_t SizeKind = 0;  // 0: at least, otherwise at most
  std::int64_t SizeLimit = 0;
  bool HideOverwritten = false;
  bool HideTemporary = false;
};

// The filter's bounds for whole days, as the filter dialog stores them: the
// midnight that starts the first day, and the last day + 0.99999999.
double DayStart(double day);
double DayEnd(double day);

// Every switched-on test passes; bounds are strict.
bool FileMatchesFilter(const TCustomFilter& filter, const TFoundFile& file);

// Fills the catalogue's view with the files that match the filter in one
// folder (its id and drive), or of one type, or in all of it.
void FilterView(Catalogue& catalogue, const TCustomFilter& filter, std::int32_t folderId, char driveLetter,
                std::uint16_t typeNo);

// The seven sort keys: none (RecordNo), name, path, status, size, created,
// modified. Sorts the records in place; any other key does nothing.
void SortCatalogue(Catalogue& catalogue, int key);

// Sorts a folder list by parent id in the catalogue's partition scheme.
void SortFolderList(FolderTable& folders);

// One node of the folder tree: a drive (level 1) or a folder.
struct FolderNode {
  std::string caption;
  int image = 2;  // 1 drive, 2 folder, 3 deleted folder
  std::int32_t folderId = 0;
  char driveLetter = 0;
  std::vector<FolderNode> children;
};

// Orders the children of every node by caption, in the locale's alphabetical
// order, as the folder tree shows them.
void SortFolderTree(FolderNode& node);

// Adds under node the folders whose parent is id, each with its own
// sub-folders; the list must be sorted by parent id. A folder already on the
// branch above is not descended into again, so parent links that loop end.
void BuildFolderTree(FolderNode& node, const FolderTable& folders, std::int32_t id, std::int64_t position,
                     std::int32_t parentId);

}  // namespace nuvrel
