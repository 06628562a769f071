#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/file_types.h"
#include "ui/main/view.h"
#include "volume/catalogue.h"

namespace nuvrel::cli {

// The selection options as typed.
struct SelectionOptions {
  std::vector<std::string> images;
  std::vector<std::string> drives;
  std::string format = "table";
  std::string name;
  std::string modifiedFrom, modifiedTo, createdFrom, createdTo;
  std::optional<std::int64_t> atLeast, atMost;
  bool hideOverwritten = false;
  bool hideTemporary = false;
  bool streams = false;
  bool lostFolders = false;
  bool byContent = false;
  // Seconds spent on one area of bad sectors before it is skipped.
  double slowArea = 5;
  std::string type;
  std::string folder;
  std::string sort;
  std::vector<std::string> records;
  std::string lang;
};

// "74" (any drive) or "d:74".
struct RecordChoice {
  char drive = 0;  // 0: any drive
  std::int32_t number = 0;
};

// Everything the options ask for, checked before any volume is read.
struct Selection {
  std::vector<char> drives;  // letters to tick; empty: the default
  TCustomFilter filter;
  int sortKey = -1;  // -1: the order of finding
  std::uint16_t typeNo = 0;
  std::string folder;  // "C:\Docs\" with its closing backslash, or ""
  std::vector<RecordChoice> records;
  std::int32_t languageBase = 0;
};

// Checks every option; the reason when one is wrong (nothing is read then).
std::optional<std::string> CheckSelection(const SelectionOptions& options, const FileTypeCatalogue& types,
                                          Selection& selection);

// "2024-05-31" as days since 1899-12-30; nothing for a day that does not exist.
std::optional<double> ParseDay(const std::string& text);

// The type number for a type's number or its name as `nuvrel-cli types` lists it; 0 when none.
std::uint16_t TypeByNumberOrName(const FileTypeCatalogue& types, const std::string& text);

// The found files of the view that the record choices name. A bare number
// that names files on more than one drive is refused with the list of them.
std::optional<std::string> ResolveRecords(const Catalogue& catalogue, const std::vector<RecordChoice>& choices,
                                          std::vector<std::int32_t>& records);

}  // namespace nuvrel::cli
