#include "ui/main/view.h"

#include <unordered_set>
#include <utility>

namespace nuvrel {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperAscii(std::string s) {
  for (char& c : s) c = upper(c);
  return s;
}

// Upper-cased ASCII, then byte by byte; a prefix comes first.
int compareUpper(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(upper(a[i]));
    const auto y = static_cast<unsigned char>(upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// a before b by the key: smaller for an ascending key, greater for a descending one.
bool before(const TFoundFile& a, const TFoundFile& b, int key) {
  switch (key) {
    case 0:
      return a.RecordNo < b.RecordNo;
    case 1:
      return compareUpper(a.Name, b.Name) < 0;
    case 2:
      return compareUpper(a.Path, b.Path) < 0;
    case 3:
      return a.Status > b.Status;
    case 4:
      return a.Size > b.Size;
    case 5:
      return a.Created > b.Created;
    default:
      return a.Modified > b.Modified;
  }
}

// The middle-pivot partition scheme; subranges are kept on an explicit stack.
// They never overlap, so the order they are done in does not change the result.
template <typename T, typename Before>
void partitionSort(std::vector<T>& items, std::int64_t count, Before isBefore) {
  if (count < 2) return;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges{{0, count - 1}};
  while (!ranges.empty()) {
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    const T pivot = items[static_cast<std::size_t>((lo + hi) / 2)];
    std::int64_t i = lo;
    std::int64_t j = hi;
    do {
      while (isBefore(items[static_cast<std::size_t>(i)], pivot)) ++i;
      while (isBefore(pivot, items[static_cast<std::size_t>(j)])) --j;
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

void buildFolderTree(FolderNode& node, const FolderTable& folders, std::int32_t id, std::int64_t p, std::int32_t q,
                     std::unordered_set<std::int32_t>& branch) {
  const auto& entries = folders.entries();
  const auto count = static_cast<std::int64_t>(entries.size());
  std::int64_t i = q < id ? p + 1 : q == id ? p : p - 1;
  const bool forward = i >= p;
  while (i >= 0 && i < count) {
    const TFolderEntry& e = entries[static_cast<std::size_t>(i)];
    if (forward ? e.ParentId > id : e.ParentId < id) break;
    if (e.ParentId == id && branch.insert(e.Id).second) {
      FolderNode child{e.Name, e.Deleted == 1 ? 3 : 2, e.Id, e.DriveLetter, {}};
      buildFolderTree(child, folders, e.Id, i, e.ParentId, branch);
      branch.erase(e.Id);
      node.children.push_back(std::move(child));
    }
    i += i < p ? -1 : 1;
  }
}

}  // namespace

bool FileMatchesFilter(const TCustomFilter& filter, const TFoundFile& file) {
  if (filter.ByName) {
    // An empty name part is found in no name.
    if (filter.NamePart.empty() || upperAscii(file.Name).find(upperAscii(filter.NamePart)) == std::string::npos)
      return false;
  }
  if (filter.ByDate) {
    const double date = filter.DateKind == 0 ? file.Modified : file.Created;
    if (!(filter.DateFrom < date && date < filter.DateTo)) return false;
  }
  if (filter.BySize) {
    if (filter.SizeKind == 0 ? !(file.Size > filter.SizeLimit) : !(file.Size < filter.SizeLimit)) return false;
  }
  if (filter.HideOverwritten && file.Status == kStatusOverwritten) return false;
  if (filter.HideTemporary) {
    const std::string name = upperAscii(file.Name);
    if (name.find("TEMP") != std::string::npos || upperAscii(file.Path).find("TEMP") != std::string::npos ||
        name.find("TMP") != std::string::npos)
      return false;
  }
  return true;
}

void SortCatalogue(Catalogue& catalogue, int key) {
  if (key < 0 || key > 6) return;
  partitionSort(catalogue.FoundFiles, catalogue.FoundCount(),
                [key](const TFoundFile& a, const TFoundFile& b) { return before(a, b, key); });
}

void SortFolderList(FolderTable& folders) {
  partitionSort(folders.entries(), folders.count(),
                [](const TFolderEntry& a, const TFolderEntry& b) { return a.ParentId < b.ParentId; });
  folders.reindex();
}

void BuildFolderTree(FolderNode& node, const FolderTable& folders, std::int32_t id, std::int64_t position,
                     std::int32_t parentId) {
  std::unordered_set<std::int32_t> branch{id};
  buildFolderTree(node, folders, id, position, parentId, branch);
}

}  // namespace nuvrel
