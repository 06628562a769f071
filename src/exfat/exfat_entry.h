#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nuvrel::exfat {

namespace entry {                        // offsets within a 32-byte directory entry
inline constexpr std::size_t kType = 0;  // u8: bit 7 in use, bit 6 secondary
inline constexpr std::size_t kBytes = 32;
// File entry
inline constexpr std::size_t kSecondaryCount = 1;      // u8
inline constexpr std::size_t kSetChecksum = 2;         // u16, over the set but itself
inline constexpr std::size_t kAttributes = 4;          // u16
inline constexpr std::size_t kCreated = 8;             // u32, FAT-style date and time
inline constexpr std::size_t kModified = 12;           // u32
inline constexpr std::size_t kCreated10ms = 20;        // u8, 0 to 199
inline constexpr std::size_t kModified10ms = 21;       // u8
inline constexpr std::size_t kCreatedUtcOffset = 22;   // u8: bit 7 valid, 7-bit count of 15 minutes
inline constexpr std::size_t kModifiedUtcOffset = 23;  // u8
// Stream extension entry
inline constexpr std::size_t kStreamFlags = 1;      // u8: 02h no FAT chain
inline constexpr std::size_t kNameLength = 3;       // u8, UTF-16 characters
inline constexpr std::size_t kValidDataLength = 8;  // u64
inline constexpr std::size_t kFirstCluster = 20;    // u32
inline constexpr std::size_t kDataLength = 24;      // u64
// File name entry: 15 UTF-16 characters
inline constexpr std::size_t kNameCharacters = 2;
inline constexpr std::size_t kNameCharactersPerEntry = 15;
// Allocation bitmap entry (in the root directory)
inline constexpr std::size_t kBitmapFirstCluster = 20;  // u32
inline constexpr std::size_t kBitmapLength = 24;        // u64
}  // namespace entry

inline constexpr std::uint8_t kInUse = 0x80;
inline constexpr std::uint8_t kTypeEndOfDirectory = 0x00;
inline constexpr std::uint8_t kTypeBitmap = 0x81;
inline constexpr std::uint8_t kTypeFile = 0x85;
inline constexpr std::uint8_t kTypeStream = 0xC0;
inline constexpr std::uint8_t kTypeName = 0xC1;
inline constexpr std::uint8_t kStreamNoFatChain = 0x02;
inline constexpr std::uint16_t kAttrDirectory = 0x10;
// A set is a File entry and 2 to 18 secondary entries.
inline constexpr std::size_t kMaxSetEntries = 19;
inline constexpr std::size_t kMaxSetBytes = kMaxSetEntries * entry::kBytes;

// A file's entry set as decoded: the File, Stream Extension and File Name
// entries that belong together, all in use or all deleted.
struct EntrySet {
  bool deleted = false;     // the in-use bits of every entry are clear
  std::size_t entries = 0;  // the File entry and its secondary entries
  std::uint16_t checksum = 0;
  std::uint16_t attributes = 0;
  std::uint8_t fileType = 0;  // the File entry's type byte as found
  bool noFatChain = false;
  std::uint64_t validDataLength = 0;  // never above dataLength
  std::uint64_t dataLength = 0;
  std::uint32_t firstCluster = 0;
  std::u16string name;
  double created = 0;  // days since 1899-12-30, UTC; 0 for none
  double modified = 0;

  [[nodiscard]] bool directory() const { return (attributes & kAttrDirectory) != 0; }
};

// The checksum of an entry set: every byte but the File entry's checksum field.
std::uint16_t EntrySetChecksum(std::span<const std::uint8_t> set);

// The entry set that starts at the first byte (a File entry, in use or
// deleted); nothing unless its entries are whole, in use alike, of the
// right types and count for its name, and its checksum holds once the
// in-use bits are restored.
std::optional<EntrySet> DecodeEntrySet(std::span<const std::uint8_t> bytes);

// Days since 1899-12-30 of an exFAT time stamp with its 10 ms count and
// offset from UTC, in UTC; a time without a valid offset is taken as this
// machine's local time. 0 for no or a bad date.
double ExFatDateTime(std::uint32_t stamp, std::uint8_t tenMs, std::uint8_t utcOffset);

// Whether a decoded name could name a file: not empty, no control
// character, none of \ / : * ? " < > |.
bool ValidName(std::u16string_view name);

}  // namespace nuvrel::exfat
