#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "volume/catalogue.h"

namespace nuvrel {

// One file type; TypeNo equals its position in FileTypes.
struct T_app {
  std::uint16_t TypeNo = 0;
  std::string TypeName;
  std::int32_t FileCount = 0;
};

struct TypeExtension {
  std::string_view Extension;  // upper case with its leading dot; "" for none
  std::uint16_t TypeNo = 0;
};

inline constexpr std::uint16_t kOtherFiles = 65;  // unlisted extensions and none

// The constant file-type catalogue with its per-type counts of found files.
class FileTypeCatalogue {
 public:
  static constexpr std::size_t kTypeCount = 68;
  static constexpr std::size_t kExtensionCount = 117;

  FileTypeCatalogue() { init_file_types(); }

  // Refills both tables and sets every count to 0.
  void init_file_types();
  // Gives every found file its type by its last extension and counts it.
  // The caller redraws the type tree afterwards.
  void classify_files(Catalogue& catalogue);
  // A wiped file leaves its type's count.
  void forget_file(std::uint16_t typeNo);

  // Type number of a file name by its extension from the last dot on.
  [[nodiscard]] std::uint16_t type_of(std::string_view name) const;

  std::array<T_app, kTypeCount> FileTypes;
  std::array<TypeExtension, kExtensionCount> TypeExtensions;
};

}  // namespace nuvrel
