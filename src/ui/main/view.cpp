/*
 * Turns the scanned records into what the main window shows: a filtered list, its sort order and a
 * tree of folders. FilterView writes positions in FoundFiles into ViewIndex, while SortCatalogue
 * moves the records themselves, so the view has to be filled again after a sort. For the tree,
 * SortFolderList must run before BuildFolderTree, whose search relies on the order by parent id,
 * and SortFolderTree then puts siblings in display order. Both list sorts share one partition
 * sort, which does not keep the order of equal keys.
 */
#include "ui/main/view.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "i18n/lang_text.h"

namespace nuvrel {
namespace {

// Ends about 0.9 ms before midnight (86400 s times 0.00000001), so under the strict comparison in
// FileMatchesFilter the next day's midnight stays out.
constexpr double kDayEndFraction = 0.99999999;

// Changes one byte into one byte, so a text keeps its length; the pooled keys in SortCatalogue
// depend on that.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperKey(const std::string& s) {
  std::string key = s;
  for (char& c : key) c = upper(c);
  return key;
}

// The middle-pivot partition scheme; subranges are kept on an explicit stack.
// They never overlap, so the order they are done in does not change the result.
template <typename T, typename Before>
void partitionSort(std::vector<T>& items, std::int64_t count, Before isBefore) {
  // Also guards the empty list, for which the first pivot read would already be out of bounds.
  if (count < 2) return;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges{{0, count - 1}};
  while (!ranges.empty()) {
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    // A copy, because the swaps below may move the element it was taken from.
    const T pivot = items[static_cast<std::size_t>((lo + hi) / 2)];
    std::int64_t i = lo;
    std::int64_t j = hi;
    do {
      while (isBefore(items[static_cast<std::size_t>(i)], pivot)) ++i;
      while (isBefore(pivot, items[static_cast<std::size_t>(j)])) --j;
      // Equality counts too: i and j must step past each other or the loop would not end. With
      // {3,1,2} the pivot is 1, the swap of positions 0 and 1 gives {1,3,2} with i = 1 and j = 0,
      // and only 1..2 is left to sort.
      if (i <= j) {
        std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) ranges.emplace_back(lo, j);
    if (i < hi) ranges.emplace_back(i, hi);
  }
}

// Sorts the records by a key computed once per record: the partition scheme
// runs over (key, index) pairs, whose swaps mirror those of whole records,
// and the records are then put into that order in one pass.
template <typename Key, typename KeyOf, typename Before>
void sortRecordsByKey(Catalogue& catalogue, KeyOf keyOf, Before keyBefore) {
  struct Item {
    Key key;
    // The record's position in FoundFiles before the sort.
    std::int32_t index;
  };
  std::vector<Item> items;
  items.reserve(catalogue.FoundFiles.size());
  // Call keyOf once per record and in this order: the text keys advance through their buffer with
  // each call.
  for (std::size_t i = 0; i < catalogue.FoundFiles.size(); ++i)
    items.push_back({keyOf(catalogue.FoundFiles[i]), static_cast<std::int32_t>(i)});
  partitionSort(items, static_cast<std::int64_t>(items.size()),
                [&](const Item& a, const Item& b) { return keyBefore(a.key, b.key); });
  // Follow each cycle of the permutation: position k takes record items[k].index.
  std::vector<bool> placed(items.size(), false);
  for (std::size_t start = 0; start < items.size(); ++start) {
    if (placed[start]) continue;
    // Held aside because its slot is overwritten first. For records A, B, C and indices {2,0,1}:
    // slot 0 takes C, slot 2 takes B, and slot 1 closes the cycle with the held A, giving C, A, B.
    TFoundFile held = std::move(catalogue.FoundFiles[start]);
    std::size_t k = start;
    while (true) {
      placed[k] = true;
      const auto from = static_cast<std::size_t>(items[k].index);
      if (from == start) {
        catalogue.FoundFiles[k] = std::move(held);
        break;
      }
      catalogue.FoundFiles[k] = std::move(catalogue.FoundFiles[from]);
      k = from;
    }
  }
}

void buildFolderTree(FolderNode& node, const FolderTable& folders, std::int32_t id, std::int64_t p, std::int32_t q,
                     std::unordered_set<std::int32_t>& branch) {
  const auto& entries = folders.entries();
  const auto count = static_cast<std::int64_t>(entries.size());
  // q is the parent id of the entry at p, so comparing it with id tells on which side the children
  // of id lie. If they are equal, p must be the first entry with that parent, since the search
  // then only goes forward.
  std::int64_t i = q < id ? p + 1 : q == id ? p : p - 1;
  const bool forward = i >= p;
  while (i >= 0 && i < count) {
    const TFolderEntry& e = entries[static_cast<std::size_t>(i)];
    // The list is sorted by ParentId, so once the search has passed id no further child can
    // follow.
    if (forward ? e.ParentId > id : e.ParentId < id) break;
    if (e.ParentId == id && branch.insert(e.Id).second) {
      FolderNode child{e.Name, e.Deleted == 1 ? 3 : 2, e.Id, e.DriveLetter, {}};
      buildFolderTree(child, folders, e.Id, i, e.ParentId, branch);
      // Leaves only the current path in branch, so the same folder may still appear under another
      // parent.
      branch.erase(e.Id);
      node.children.push_back(std::move(child));
    }
    i += i < p ? -1 : 1;
  }
}

}  // namespace

double DayStart(double day) { return std::floor(day); }
double DayEnd(double day) { return std::floor(day) + kDayEndFraction; }

void FilterView(Catalogue& catalogue, const TCustomFilter& filter, std::int32_t folderId, char driveLetter,
                std::uint16_t typeNo) {
  std::vector<std::int32_t>& view = catalogue.ViewIndex;
  view.clear();
  // WipedCount must not exceed FoundCount: a negative difference would become a huge size here.
  view.reserve(static_cast<std::size_t>(catalogue.FoundCount() - catalogue.WipedCount));
  for (std::int32_t j = 0; j < catalogue.FoundCount(); ++j) {
    const TFoundFile& file = catalogue.FoundFiles[static_cast<std::size_t>(j)];
    if (file.Name.empty()) continue;
    // A folder takes precedence: typeNo counts only when folderId is 0, and driveLetter only when
    // it is not.
    if (folderId != 0 ? (file.ParentId != folderId || file.DriveLetter != driveLetter)
                      : (typeNo != 0 && file.TypeIndex != typeNo))
      continue;
    if (FileMatchesFilter(filter, file)) view.push_back(j);
  }
  // The reservation was made for nearly the whole catalogue, far more than a narrow filter keeps.
  view.shrink_to_fit();
}

bool FileMatchesFilter(const TCustomFilter& filter, const TFoundFile& file) {
  if (filter.ByName) {
    // An empty name part is found in no name.
    if (filter.NamePart.empty() || UpperCaseKey(file.Name).find(UpperCaseKey(filter.NamePart)) == std::string::npos)
      return false;
  }
  if (filter.ByDate) {
    const double date = filter.DateKind == 0 ? file.Modified : file.Created;
    // A date that is NaN fails the comparisons and is left out.
    if (!(filter.DateFrom < date && date < filter.DateTo)) return false;
  }
  if (filter.BySize) {
    if (filter.SizeKind == 0 ? !(file.Size > filter.SizeLimit) : !(file.Size < filter.SizeLimit)) return false;
  }
  if (filter.HideOverwritten && file.Status == kStatusOverwritten) return false;
  // Matches anywhere in the text, so "Template.doc" is hidden too; TMP is looked for in the name
  // alone, not in the path.
  if (filter.HideTemporary) {
    const std::string name = upperKey(file.Name);
    if (name.find("TEMP") != std::string::npos || upperKey(file.Path).find("TEMP") != std::string::npos ||
        name.find("TMP") != std::string::npos)
      return false;
  }
  return true;
}

void SortCatalogue(Catalogue& catalogue, int key) {
  // Texts compare upper-cased (ASCII letters only), then byte by byte, a
  // prefix first; status, size and dates sort largest first.
  const auto ascending = [](const auto& a, const auto& b) { return a < b; };
  const auto descending = [](const auto& a, const auto& b) { return a > b; };
  switch (key) {
    case 0:
      sortRecordsByKey<std::int32_t>(
          catalogue, [](const TFoundFile& f) { return f.RecordNo; }, ascending);
      break;
    case 1:
    case 2: {
      // The upper-cased texts all live in one buffer; the keys are views into it.
      const auto text = [key](const TFoundFile& f) -> const std::string& { return key == 1 ? f.Name : f.Path; };
      std::size_t total = 0;
      for (const TFoundFile& f : catalogue.FoundFiles) total += text(f).size();
      // Sized in full beforehand, because growing it later would invalidate the views into it.
      std::string pool(total, '\0');
      std::size_t filled = 0;
      for (const TFoundFile& f : catalogue.FoundFiles)
        for (char c : text(f)) pool[filled++] = upper(c);
      std::size_t at = 0;
      sortRecordsByKey<std::string_view>(
          catalogue,
          [&](const TFoundFile& f) {
            // Names "ab" and "C" fill the pool with "ABC"; their views start at 0 with length 2
            // and at 2 with length 1.
            const std::string_view view(pool.data() + at, text(f).size());
            at += text(f).size();
            return view;
          },
          ascending);
      break;
    }
    case 3:
      sortRecordsByKey<std::int8_t>(
          catalogue, [](const TFoundFile& f) { return f.Status; }, descending);
      break;
    case 4:
      sortRecordsByKey<std::int64_t>(
          catalogue, [](const TFoundFile& f) { return f.Size; }, descending);
      break;
    case 5:
      sortRecordsByKey<double>(
          catalogue, [](const TFoundFile& f) { return f.Created; }, descending);
      break;
    case 6:
      sortRecordsByKey<double>(
          catalogue, [](const TFoundFile& f) { return f.Modified; }, descending);
      break;
    default:
      break;
  }
}

void SortFolderList(FolderTable& folders) {
  partitionSort(folders.entries(), folders.count(),
                [](const TFolderEntry& a, const TFolderEntry& b) { return a.ParentId < b.ParentId; });
  // The sort moved entries directly inside the table, so this has to follow it.
  folders.reindex();
}

void SortFolderTree(FolderNode& node) {
  // strcoll follows the process's current collation locale; in the "C" locale this is plain byte
  // order.
  std::sort(node.children.begin(), node.children.end(), [](const FolderNode& a, const FolderNode& b) {
    return std::strcoll(a.caption.c_str(), b.caption.c_str()) < 0;
  });
  for (FolderNode& child : node.children) SortFolderTree(child);
}

void BuildFolderTree(FolderNode& node, const FolderTable& folders, std::int32_t id, std::int64_t position,
                     std::int32_t parentId) {
  // Starting with id itself keeps a folder that is its own parent, or whose descendants link back
  // to it, from appearing below itself.
  std::unordered_set<std::int32_t> branch{id};
  buildFolderTree(node, folders, id, position, parentId, branch);
}

}  // namespace nuvrel
