#pragma once

#include <string>

#include "types/file_types.h"
#include "volume/catalogue.h"

namespace nuvrel::cli {

// A name from a volume made safe for a terminal: control characters (C0, DEL
// and C1, escape sequences among them) are shown as \xNN, \u0085 and so on.
std::string TerminalSafe(const std::string& text);

// Columns a UTF-8 text takes on a terminal (wide East Asian characters take two).
int DisplayWidth(const std::string& text);

// A found file's time as the user's local time, "yyyy-mm-dd hh:nn": FAT
// keeps local times as they were stored, NTFS and exFAT keep UTC, which is converted.
std::string LocalTimeText(const TFoundFile& file, double days);
// The same time in ISO 8601 with its offset from UTC, to the second.
std::string IsoTimeText(const TFoundFile& file, double days);

// Prints the view in the format asked for: table, csv or json.
void PrintView(const Catalogue& catalogue, std::int32_t languageBase, const FileTypeCatalogue& types,
               const std::string& format);

// Prints the drive table.
void PrintDrives(const Catalogue& catalogue);

// Prints the file types the selection options accept: number and name.
void PrintTypes(const FileTypeCatalogue& types);

}  // namespace nuvrel::cli
