#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nuvrel::ntfs {

// The name a record is shown under: among its unnamed $FILE_NAME attributes
// the first of the lowest namespace (POSIX, Win32, DOS, Win32 and DOS), and
// the parent of the last one visited.
struct ChosenName {
  std::string name;  // UTF-8, "" when the record has none
  std::int64_t parent = -1;
};
ChosenName ChooseName(std::span<const std::uint8_t> record);

}  // namespace nuvrel::ntfs
