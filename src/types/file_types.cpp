/*
 * Sorts found files into numbered types by the extension of their names and counts the files in
 * each type. classify_files resets the tables through init_file_types, then asks type_of for each
 * file in the catalogue, stores the number in the file and raises that type's count. forget_file
 * takes one file off a count again. The type number ties it together: it is the position in
 * kTypeNames, the value in kExtensions and the index into FileTypes, so the two tables must be
 * changed together.
 */
#include "types/file_types.h"

namespace nuvrel {
namespace {

// A name's position is its type number, so an entry inserted in the middle would shift the numbers
// after it and break the pairs in kExtensions. New types belong at the end, with the array size
// raised to match; 67 is the highest number now.
constexpr std::array<std::string_view, 68> kTypeNames{{
    "",
    "AutoCAD Drawing",
    "AutoCAD DX",
    "Bitmap",
    "COREL Draw",
    "Encapsulated Postscript",
    "Enhanced Metafile",
    "Font",
    "GIF graphics",
    "JPEG Standard Graphics",
    "PaintShop Pro",
    "PNG Graphics",
    "ShockWave Flash",
    "TIFF Graphics",
    "TrueType Font",
    "Windows Metafile",
    "XARA Graphics",
    "3d Studio Max",
    "Adobe PageMaker",
    "Help",
    "HTML Documents",
    "Lotus 123",
    "Lotus WordPro",
    "MS Excel WorkSheet",
    "MS OneNote",
    "MS Photodraw",
    "MS PowerPoint Presentation",
    "MS Project",
    "MS Publisher",
    "MS Visio Drawing",
    "MS Word Documents",
    "MS Write/WordPad",
    "MS Works 4 Database",
    "MS Outlook MSG",
    "MS Money",
    "MS Outlook Address",
    "MS Outlook Express",
    "MS Access Database",
    "PDF Document",
    "QuattroPro 7",
    "Rich Text Document",
    "SureThing CD Labeler",
    "Text Documents",
    "Unknown OLE",
    "WordPrefect 6 and 7",
    "WordPrefect Documents and Graphics v8",
    "XML Documents",
    "Cabinet compression",
    "GZIP compression",
    "LZH compression",
    "RAR compression",
    "TAR archive",
    "ZIP compression",
    "ASF,WMA,WMV Multimedia",
    "Audio Interchange",
    "AVI Multimedia",
    "Quicktime MOV Multimedia",
    "MP3 Music",
    "MPEG Multimedia",
    "Musical Instrument Digital Interface",
    "RealAudio",
    "WAFE Multimedia",
    "Generic Email",
    "Internet Favorites",
    "DBase-FoxPro Database",
    "Other Files",
    "Adobe Photoshop",
    "Application",
}};

// Entry 0 is never consulted; entry 113 catches names without an extension.
constexpr std::array<TypeExtension, 117> kExtensions{{
    {"", 0},         // 0
    {".DWG", 1},     // 1
    {".DXF", 2},     // 2
    {".BMP", 3},     // 3
    {".CDR", 4},     // 4
    {".EPS", 5},     // 5
    {".EMF", 6},     // 6
    {".FON", 7},     // 7
    {".GIF", 8},     // 8
    {".JPG", 9},     // 9
    {".JPEG", 9},    // 10
    {".PSP", 10},    // 11
    {".PNG", 11},    // 12
    {".SWF", 12},    // 13
    {".TIF", 13},    // 14
    {".TIFF", 13},   // 15
    {".EPX", 13},    // 16
    {".NEF", 13},    // 17
    {".TTF", 14},    // 18
    {".WMF", 15},    // 19
    {".XAR", 16},    // 20
    {".MAX", 17},    // 21
    {".PMD", 18},    // 22
    {".P65", 18},    // 23
    {".HLP", 19},    // 24
    {".HTM", 20},    // 25
    {".HTML", 20},   // 26
    {".SHTML", 20},  // 27
    {".PHTML", 20},  // 28
    {".PHP", 20},    // 29
    {".WK1", 21},    // 30
    {".WK2", 21},    // 31
    {".WK3", 21},    // 32
    {".WK4", 21},    // 33
    {".WKS", 21},    // 34
    {".FM3", 21},    // 35
    {".WB1", 21},    // 36
    {".123", 21},    // 37
    {".LWP", 22},    // 38
    {".XLS", 23},    // 39
    {".XLA", 23},    // 40
    {".XLT", 23},    // 41
    {".ONE", 24},    // 42
    {".MIX", 25},    // 43
    {".PPT", 26},    // 44
    {".MPP", 27},    // 45
    {".PUB", 28},    // 46
    {".PUZ", 28},    // 47
    {".VSD", 29},    // 48
    {".VSS", 29},    // 49
    {".VST", 29},    // 50
    {".DOC", 30},    // 51
    {".DOT", 30},    // 52
    {".ASD", 30},    // 53
    {".WRI", 31},    // 54
    {".WDB", 32},    // 55
    {".WPS", 32},    // 56
    {".WKS", 32},    // 57
    {".MSG", 33},    // 58
    {".MNY", 34},    // 59
    {".WAB", 35},    // 60
    {".PST", 35},    // 61
    {".PAB", 35},    // 62
    {".DBX", 36},    // 63
    {".MDB", 37},    // 64
    {".PDF", 38},    // 65
    {".QPW", 39},    // 66
    {".RTF", 40},    // 67
    {".DSN", 41},    // 68
    {".STD", 41},    // 69
    {".TXT", 42},    // 70
    {".$$$", 43},    // 71
    {".WPD", 44},    // 72
    {".WCM", 44},    // 73
    {".WPT", 44},    // 74
    {".WPG", 45},    // 75
    {".XML", 46},    // 76
    {".XSL", 46},    // 77
    {".SVG", 46},    // 78
    {".CAB", 47},    // 79
    {".GZ", 48},     // 80
    {".GZIP", 48},   // 81
    {".LZH", 49},    // 82
    {".RAR", 50},    // 83
    {".TAR", 51},    // 84
    {".ZIP", 52},    // 85
    {".JAR", 52},    // 86
    {".ASF", 53},    // 87
    {".WMA", 53},    // 88
    {".WMV", 53},    // 89
    {".ASX", 53},    // 90
    {".AIF", 54},    // 91
    {".AIFF", 54},   // 92
    {".AVI", 55},    // 93
    {".MOV", 56},    // 94
    {".MP", 57},     // 95
    {".MP1", 57},    // 96
    {".MP2", 57},    // 97
    {".MP3", 57},    // 98
    {".MPG", 58},    // 99
    {".MPEG", 58},   // 100
    {".M1V", 58},    // 101
    {".VRO", 58},    // 102
    {".MID", 59},    // 103
    {".MIDI", 59},   // 104
    {".SIB", 60},    // 105
    {".LIB", 60},    // 106
    {".WAV", 61},    // 107
    {".MBX", 63},    // 108
    {".URL", 63},    // 109
    {".DBF", 64},    // 110
    {".SCX", 64},    // 111
    {".DBC", 64},    // 112
    {"", 65},        // 113
    {".PSD", 66},    // 114
    {".EXE", 67},    // 115
    {".COM", 67},    // 116
}};

// Changes the letters a to z alone, whatever the locale; bytes of UTF-8 characters pass through
// unchanged.
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Ignores case on the left side only: upperCase must already be in capitals, as the table entries
// are. Comparing lengths first rules out prefixes, so ".html" does not match ".HTM" and goes on to
// ".HTML".
bool equalsUpper(std::string_view extension, std::string_view upperCase) {
  if (extension.size() != upperCase.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i)
    if (asciiUpper(extension[i]) != upperCase[i]) return false;
  return true;
}

}  // namespace

// Sets all counts back to zero, so a second classify_files counts afresh instead of adding to the
// first result.
void FileTypeCatalogue::init_file_types() {
  for (std::size_t i = 0; i < kTypeCount; ++i)
    FileTypes[i] = T_app{static_cast<std::uint16_t>(i), std::string(kTypeNames[i]), 0};
  // type_of searches this copy, not the constant table.
  TypeExtensions = kExtensions;
}

std::uint16_t FileTypeCatalogue::type_of(std::string_view name) const {
  // The extension runs from the last dot and includes it: "a.tar.gz" gives ".gz" and so type 48,
  // GZIP, not TAR. A dot in first place counts as well, so a file named just ".jpg" is type 9.
  // Without a dot the extension is empty and matches entry 113, which gives 65.
  const std::size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
  // The first match wins: ".WKS" is Lotus 123, never MS Works.
  for (std::size_t i = 1; i < kExtensionCount; ++i)
    if (equalsUpper(extension, TypeExtensions[i].Extension)) return TypeExtensions[i].TypeNo;
  // Reached by names with a dot whose extension is not in the table, a name ending in a bare "."
  // among them.
  return kOtherFiles;
}

// Overwrites the TypeIndex of each file and rebuilds the counts, so right afterwards they add up
// to the number of files in FoundFiles. Earlier calls of forget_file are undone by this, unless
// the file has left the catalogue too.
void FileTypeCatalogue::classify_files(Catalogue& catalogue) {
  init_file_types();
  for (TFoundFile& file : catalogue.FoundFiles) {
    file.TypeIndex = type_of(file.Name);
    // Indexed without a check: a type number added to kExtensions must stay below kTypeCount.
    ++FileTypes[file.TypeIndex].FileCount;
  }
}

// Meant for a file that classify_files has counted, and once per file: pass its TypeIndex. For
// example, three PDF files give type 38 a count of 3, and forgetting one leaves 2. The file's own
// entry in the catalogue is not touched.
void FileTypeCatalogue::forget_file(std::uint16_t typeNo) {
  // A number outside the table is ignored, so nothing beyond FileTypes is written.
  if (typeNo < kTypeCount) --FileTypes[typeNo].FileCount;
}

}  // namespace nuvrel
