#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nuvrel::cleaner {

// NTFS file attributes.
inline constexpr std::uint32_t kAttrReadOnly = 0x1;
inline constexpr std::uint32_t kAttrHidden = 0x2;
inline constexpr std::uint32_t kAttrSparse = 0x200;
inline constexpr std::uint32_t kAttrCompressed = 0x800;
inline constexpr std::uint32_t kAttrEncrypted = 0x4000;

// The NTFS attributes of a file or folder as the mounted driver shows them
// (ntfs-3g's system.ntfs_attrib_be); nothing on other file systems.
std::optional<std::uint32_t> NtfsAttributes(const std::string& path);
bool SetNtfsAttributes(const std::string& path, std::uint32_t attributes);
// The same through an open descriptor: what is read and changed is the file
// that was opened, whatever its name leads to by now.
std::optional<std::uint32_t> NtfsAttributes(int descriptor);
bool SetNtfsAttributes(int descriptor, std::uint32_t attributes);

// Sets the hidden attribute where the file system has one; elsewhere a
// file stays as it is.
void MarkHidden(const std::string& path);

}  // namespace nuvrel::cleaner
