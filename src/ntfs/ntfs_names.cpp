#include "ntfs/ntfs_names.h"

#include "base/le_view.h"
#include "base/text.h"
#include "ntfs/ntfs_record.h"

namespace nuvrel::ntfs {

ChosenName ChooseName(std::span<const std::uint8_t> record) {
  ChosenName chosen;
  int best = 4;  // namespaces run from 0 to 3
  // Skip counts attributes of any type, so every $FILE_NAME is visited
  // (some twice); the walk ends at the first skip that finds none.
  for (int skip = 0;; ++skip) {
    const auto attribute = FindAttribute(record, kFileName, skip);
    if (!attribute) break;
    const LeView value(attribute->value());
    const auto parent = value.u64(disk::filename::kParent);
    const auto length = value.u8(disk::filename::kNameLength);
    const auto space = value.u8(disk::filename::kNamespace);
    if (!parent || !length || !space) continue;
    chosen.parent = static_cast<std::int64_t>(*parent & 0xFFFFFFFF);
    if (*space < best) {
      best = *space;
      std::u16string name;
      for (std::size_t i = 0; i < *length; ++i) {
        const auto unit = value.u16(disk::filename::kName + 2 * i);
        if (!unit) break;
        name += static_cast<char16_t>(*unit);
      }
      chosen.name = WideToAnsi(name);
    }
  }
  return chosen;
}

}  // namespace nuvrel::ntfs
