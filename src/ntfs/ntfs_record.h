#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nuvrel::ntfs {

namespace disk {
namespace boot {                                         // offsets within sector 0
inline constexpr std::size_t kOemId = 0x03;              // "NTFS    "
inline constexpr std::size_t kBytesPerSector = 0x0B;     // u16
inline constexpr std::size_t kSectorsPerCluster = 0x0D;  // u8
inline constexpr std::size_t kTotalSectors = 0x28;       // i64
inline constexpr std::size_t kMftLcn = 0x30;             // i64
inline constexpr std::size_t kMftMirrLcn = 0x38;         // i64: the copy of the first records
inline constexpr std::size_t kClustersPerRecord = 0x40;  // i8, read as a u32
}  // namespace boot
namespace record {                                    // FILE record header
inline constexpr std::size_t kSignature = 0x00;       // "FILE"
inline constexpr std::size_t kUsaOffset = 0x04;       // u16
inline constexpr std::size_t kUsaCount = 0x06;        // u16
inline constexpr std::size_t kSequence = 0x10;        // u16, counted up each time the record is reused
inline constexpr std::size_t kFirstAttribute = 0x14;  // u16
inline constexpr std::size_t kFlags = 0x16;           // u16
inline constexpr std::size_t kRecordNumber = 0x2C;    // u32, in headers whose fix-up array starts at 0x30 or later
inline constexpr std::size_t kRecordNumberHeader = 0x30;
inline constexpr std::uint16_t kInUse = 0x0001;
inline constexpr std::uint16_t kDirectory = 0x0002;
}  // namespace record
namespace attr {                                       // attribute header
inline constexpr std::size_t kType = 0x00;             // u32
inline constexpr std::size_t kLength = 0x04;           // u32
inline constexpr std::size_t kNonResident = 0x08;      // u8
inline constexpr std::size_t kNameLength = 0x09;       // u8, UTF-16 characters
inline constexpr std::size_t kNameOffset = 0x0A;       // u16
inline constexpr std::size_t kFlags = 0x0C;            // u16
inline constexpr std::size_t kValueLength = 0x10;      // u32, resident
inline constexpr std::size_t kValueOffset = 0x14;      // u16, resident
inline constexpr std::size_t kFirstVcn = 0x10;         // i64, non-resident
inline constexpr std::size_t kLastVcn = 0x18;          // i64
inline constexpr std::size_t kRunsOffset = 0x20;       // i16
inline constexpr std::size_t kAllocatedSize = 0x28;    // i64
inline constexpr std::size_t kDataSize = 0x30;         // i64
inline constexpr std::size_t kInitializedSize = 0x38;  // i64, the valid data length
inline constexpr std::uint16_t kCompressed = 0x0001;
inline constexpr std::uint16_t kEncrypted = 0x4000;
}  // namespace attr
namespace filename {                              // $FILE_NAME value
inline constexpr std::size_t kParent = 0x00;      // u64, low 32 bits used
inline constexpr std::size_t kNameLength = 0x40;  // u8, UTF-16 characters
inline constexpr std::size_t kNamespace = 0x41;   // u8
inline constexpr std::size_t kName = 0x42;
}  // namespace filename
namespace stdinfo {                                  // $STANDARD_INFORMATION value
inline constexpr std::size_t kCreated = 0x00;        // i64 ticks since 1601
inline constexpr std::size_t kRecordChanged = 0x10;  // i64
}  // namespace stdinfo
}  // namespace disk

inline constexpr std::uint16_t kStandardInformation = 0x10;
inline constexpr std::uint16_t kAttributeList = 0x20;
inline constexpr std::uint16_t kFileName = 0x30;
inline constexpr std::uint16_t kData = 0x80;
inline constexpr std::uint16_t kBitmap = 0xB0;

// Repairs a record in place: the last two bytes of every 512-byte stride
// inside it get their saved values back. A torn record is not detected.
void ApplyFixups(std::span<std::uint8_t> record);

// One attribute of a record, its bytes bounded by its length and the record.
class Attribute {
 public:
  explicit Attribute(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  [[nodiscard]] std::uint16_t type() const;
  [[nodiscard]] bool nonResident() const;
  [[nodiscard]] std::uint16_t flags() const;
  // Resident value, cut to what the attribute holds.
  [[nodiscard]] std::span<const std::uint8_t> value() const;
  [[nodiscard]] std::int64_t firstVcn() const;
  [[nodiscard]] std::int64_t lastVcn() const;
  // Low 32 bits of the allocated size, or the resident value's length.
  [[nodiscard]] std::int32_t allocatedSize() const;
  // The data size, or the resident value's length.
  [[nodiscard]] std::int64_t dataSize() const;
  // How much of the data was ever written (the valid data length): bytes
  // past it read as zeros, whatever their clusters hold. The resident value's
  // length for a resident attribute.
  [[nodiscard]] std::int64_t initializedSize() const;
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return m_bytes; }

 private:
  std::span<const std::uint8_t> m_bytes;
};

// Attributes are counted by skip from the record's start whatever their type;
// the first unnamed one of the type after that answers.
std::optional<Attribute> FindAttribute(std::span<const std::uint8_t> record, std::uint16_t type, int skip);

// The named attributes of a type (a file's alternate data streams for
// $DATA), in record order, with their names.
struct NamedAttribute {
  std::string name;
  Attribute attribute;
};
std::vector<NamedAttribute> NamedAttributes(std::span<const std::uint8_t> record, std::uint16_t type);
// The attribute of the type with this name; nothing when there is none.
std::optional<Attribute> FindNamedAttribute(std::span<const std::uint8_t> record, std::uint16_t type,
                                            const std::string& name);

// Where a VCN of a non-resident attribute lies: its LCN (0 for a sparse
// run) and the clusters left in its run from there.
struct RunPlace {
  std::int64_t lcn;
  std::int64_t clustersLeft;
};
// Nothing when the VCN is outside the attribute's range or its run list.
std::optional<RunPlace> FindRun(const Attribute& attribute, std::int64_t vcn);

// One entry of a run list at the start of the given bytes.
struct RunEntry {
  std::size_t size;  // 1 + length bytes + offset bytes
  std::uint64_t length;
  std::int64_t offset;  // 0 for a sparse run
};
// Nothing at the list's end (a 0 header) or when the entry runs off the bytes.
std::optional<RunEntry> DecodeRunEntry(std::span<const std::uint8_t> bytes);

// Bit n of a bitmap, least significant bit first; nothing past its end.
std::optional<bool> TestBit(std::span<const std::uint8_t> bitmap, std::uint64_t n);

// Seconds since 1970 of an NTFS time, truncated towards zero.
std::int64_t NtfsTimeToUnix(std::int64_t ticks);
// Days since 1899-12-30 of an NTFS time.
double NtfsTimeToDateTime(std::int64_t ticks);

}  // namespace nuvrel::ntfs
