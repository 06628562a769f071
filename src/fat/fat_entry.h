#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nuvrel::fat {

namespace entry {                                     // offsets within a 32-byte directory entry
inline constexpr std::size_t kName = 0;               // 8 bytes; E5h deleted, 2Eh "." or ".."
inline constexpr std::size_t kExtension = 8;          // 3 bytes
inline constexpr std::size_t kAttributes = 11;        // u8
inline constexpr std::size_t kCaseFlags = 12;         // u8: 08h base, 10h extension in lower case
inline constexpr std::size_t kCreatedTime = 14;       // u16
inline constexpr std::size_t kCreatedDate = 16;       // u16
inline constexpr std::size_t kFirstClusterHigh = 20;  // u16
inline constexpr std::size_t kModifiedTime = 22;      // u16
inline constexpr std::size_t kModifiedDate = 24;      // u16
inline constexpr std::size_t kFirstClusterLow = 26;   // u16
inline constexpr std::size_t kSize = 28;              // u32
// A long-name entry holds 13 UTF-16 characters in three groups.
inline constexpr std::size_t kLongName1 = 1;   // 5 characters
inline constexpr std::size_t kLongName2 = 14;  // 6 characters
inline constexpr std::size_t kLongName3 = 28;  // 2 characters
inline constexpr std::size_t kBytes = 32;
}  // namespace entry

inline constexpr std::uint8_t kDeletedMark = 0xE5;
inline constexpr std::uint8_t kDotMark = 0x2E;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrLongName = 0x0F;

using DirEntry = std::span<const std::uint8_t, entry::kBytes>;

std::uint8_t EntryAttributes(DirEntry e);
std::uint32_t EntryFirstCluster(DirEntry e);
std::uint32_t EntrySize(DirEntry e);

// The 13 characters of a long-name entry; each group ends at its first zero.
std::string LongNamePart(DirEntry e);
// base.ext of a short entry, each part trimmed of blanks and control bytes,
// in lower case where the case flags say so (as Windows shows "frag3.dat").
std::string ShortName(DirEntry e);
// Whether the eleven name bytes of a short entry could name a file: no
// control byte (NUL included) but a leading 05h, which stands for E5h.
bool ShortNameBytesValid(DirEntry e);
// A deleted short entry lost its first byte, which reads as "σ" in code page
// 437; it is shown as "_" (in a file's name only when more is left).
std::string MarkLostFirstByte(const std::string& shortName, bool directory);
// The first eight bytes, trimmed: "." for the first entry of a directory.
std::string TrimmedBase(DirEntry e);

// Days since 1899-12-30 of a FAT date and time; 0 for no or a bad date. A bad
// time keeps the date at midnight.
double FatDateTime(std::uint16_t date, std::uint16_t time);

bool ValidFileName(const std::string& name);
bool ValidAttributes(std::uint8_t attributes);

}  // namespace nuvrel::fat
