/*
 * Checks the table of file types and the way a file name is matched to one of them. A name's
 * extension selects an entry of TypeExtensions, whose TypeNo is also the index into FileTypes.
 * Classifying a catalogue stores that index in each found file and counts the files per type, and
 * forgetting a file takes one off again.
 */
#include "types/file_types.h"

#include <gtest/gtest.h>

namespace nuvrel {
namespace {

TEST(FileTypes, TablesHoldTheCatalogue) {
  const FileTypeCatalogue types;
  EXPECT_EQ(types.FileTypes[0].TypeName, "");
  EXPECT_EQ(types.FileTypes[9].TypeName, "JPEG Standard Graphics");
  EXPECT_EQ(types.FileTypes[65].TypeName, "Other Files");
  EXPECT_EQ(types.FileTypes[67].TypeName, "Application");
  // The number doubles as the index, so an entry inserted or moved without renumbering fails here.
  for (std::size_t i = 0; i < types.FileTypes.size(); ++i) EXPECT_EQ(types.FileTypes[i].TypeNo, i);
  EXPECT_EQ(types.TypeExtensions[0].Extension, "");
  EXPECT_EQ(types.TypeExtensions[1].Extension, ".DWG");
  EXPECT_EQ(types.TypeExtensions[113].Extension, "");
  EXPECT_EQ(types.TypeExtensions[113].TypeNo, 65);
  EXPECT_EQ(types.TypeExtensions[116].Extension, ".COM");
  for (const TypeExtension& entry : types.TypeExtensions) EXPECT_LE(entry.Extension.size(), 7u);
}

TEST(FileTypes, ClassifiesByTheLastExtension) {
  // Case is ignored, and the whole text after the last dot has to match: "archive.tar.gz" goes by
  // .gz, and "notes.txt2" is not a .txt. No dot, a dot at the end or an unlisted extension gives
  // 65, "Other Files".
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"photo.JPEG", 9}, {"photo.jpeg", 9},  {"photo.Jpg", 9},       {"archive.tar.gz", 48}, {"page.shtml", 20},
      {"README", 65},    {"name.", 65},      {"sheet.wks", 21},      {"notes.txt2", 65},     {"notes.txt", 42},
      {".bashrc", 65},   {"setup.exe", 67},  {"song.MP3", 57},       {"a.123", 21},          {"unknown.$$$", 43},
      {"x.svg", 46},     {"ümlaut.PSD", 66}, {"no.ext.at.all.", 65},
  };
  const FileTypeCatalogue types;
  for (const auto& [name, type] : cases) EXPECT_EQ(types.type_of(name), type) << name;
}

TEST(FileTypes, ClassifyFilesCountsFromZeroAndWipesLowerTheCount) {
  Catalogue catalogue;
  for (const char* name : {"a.doc", "b.DOC", "c.Doc", "d.xyz"}) {
    TFoundFile file;
    file.Name = name;
    catalogue.AppendFoundFile(file);
  }
  FileTypeCatalogue types;
  types.FileTypes[30].FileCount = 99;  // left from an earlier scan
  types.classify_files(catalogue);
  EXPECT_EQ(types.FileTypes[30].FileCount, 3);
  EXPECT_EQ(types.FileTypes[65].FileCount, 1);
  EXPECT_EQ(catalogue.FoundFiles[0].TypeIndex, 30);
  EXPECT_EQ(catalogue.FoundFiles[3].TypeIndex, 65);
  // With 3 and 1 checked above, a sum of 4 shows that the other types count nothing.
  int total = 0;
  for (const T_app& type : types.FileTypes) total += type.FileCount;
  EXPECT_EQ(total, 4);

  types.forget_file(catalogue.FoundFiles[3].TypeIndex);
  EXPECT_EQ(types.FileTypes[65].FileCount, 0);
}

}  // namespace
}  // namespace nuvrel
