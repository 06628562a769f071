#pragma once

#include <random>
#include <string>

#include "volume/catalogue.h"

namespace nuvrel::bench {

// Appends found files as a large NTFS scan gives them: 2000 folders, eight
// kinds of names, sizes up to 100 MB, every status; the same every run.
inline void appendRandomFoundFiles(Catalogue& catalogue, int count) {
  std::mt19937_64 random(7);
  static const char* extensions[] = {".doc", ".jpg", ".txt", ".pdf", ".xls", ".mp3", ".tmp", ".bin"};
  for (int i = 0; i < count; ++i) {
    TFoundFile f;
    f.Name = "document " + std::to_string(random() % 1000000) + extensions[random() % 8];
    f.Path = "C:\\Users\\Someone\\Folder " + std::to_string(random() % 2000) + "\\";
    f.ParentId = static_cast<std::int32_t>(random() % 2000 + 6);
    f.DriveLetter = 'c';
    f.FileSystem = FileSystemKind::Ntfs;
    f.RecordNo = i;
    f.Size = static_cast<std::int64_t>(random() % 100000000);
    f.Status = static_cast<std::int8_t>(random() % 101);
    f.Created = 40000 + static_cast<double>(random() % 5000000) / 1000;
    f.Modified = f.Created + static_cast<double>(random() % 1000) / 10;
    catalogue.AppendFoundFile(std::move(f));
  }
}

}  // namespace nuvrel::bench
