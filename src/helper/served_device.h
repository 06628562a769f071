#pragma once

#include <cstdint>
#include <string>

namespace nuvrel::helper {

// Serves the device's first size bytes as one read-only regular file (mode
// 0444, no ioctl, uncached) on a FUSE mount in a mount namespace of this
// process's own, from a child process that drops every privilege first and
// ends when the file is closed. Returns a read-only descriptor of that file,
// or -1 with why set. Changes this process's mount namespace.
int serveReadOnly(int device, std::uint64_t size, std::string& why);

}  // namespace nuvrel::helper
