/*
 * Reads and replaces a file's 32-bit NTFS attribute word through an extended attribute that holds
 * it as four bytes, most significant first, so the result does not depend on the machine's byte
 * order.
 */
#include "cleaner/file_attributes.h"

#include <sys/xattr.h>

#include <array>

namespace nuvrel::cleaner {
namespace {

constexpr const char* kNtfsAttributes = "system.ntfs_attrib_be";

using AttributeBytes = std::array<std::uint8_t, 4>;

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more cannot reach a
// sign bit; 00 00 40 01 gives 0x4001.
std::uint32_t fromBigEndian(const AttributeBytes& bytes) {
  return (std::uint32_t{bytes[0]} << 24U) | (std::uint32_t{bytes[1]} << 16U) | (std::uint32_t{bytes[2]} << 8U) |
         std::uint32_t{bytes[3]};
}

AttributeBytes toBigEndian(std::uint32_t attributes) {
  return {static_cast<std::uint8_t>(attributes >> 24U), static_cast<std::uint8_t>(attributes >> 16U),
          static_cast<std::uint8_t>(attributes >> 8U), static_cast<std::uint8_t>(attributes)};
}

}  // namespace

std::optional<std::uint32_t> NtfsAttributes(const std::string& path) {
  AttributeBytes bytes{};
  // The l variant reads a link itself, not its target; an error (-1) or any length but four yields
  // nothing.
  if (::lgetxattr(path.c_str(), kNtfsAttributes, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return std::nullopt;
  return fromBigEndian(bytes);
}

bool SetNtfsAttributes(const std::string& path, std::uint32_t attributes) {
  const AttributeBytes bytes = toBigEndian(attributes);
  // The whole word is replaced, so callers must pass along every bit they want kept.
  return ::lsetxattr(path.c_str(), kNtfsAttributes, bytes.data(), bytes.size(), 0) == 0;
}

std::optional<std::uint32_t> NtfsAttributes(int descriptor) {
  AttributeBytes bytes{};
  if (::fgetxattr(descriptor, kNtfsAttributes, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return std::nullopt;
  return fromBigEndian(bytes);
}

bool SetNtfsAttributes(int descriptor, std::uint32_t attributes) {
  const AttributeBytes bytes = toBigEndian(attributes);
  return ::fsetxattr(descriptor, kNtfsAttributes, bytes.data(), bytes.size(), 0) == 0;
}

void MarkHidden(const std::string& path) {
  // Adds to the bits already there: 0x20 becomes 0x22.
  if (const std::optional<std::uint32_t> attributes = NtfsAttributes(path))
    SetNtfsAttributes(path, *attributes | kAttrHidden);
}

}  // namespace nuvrel::cleaner
