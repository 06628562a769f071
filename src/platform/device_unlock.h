#pragma once

#include <string>
#include <vector>

#include "platform/device.h"

namespace nuvrel::platform {

// Block devices the user cannot open are opened for the program by the
// system, after the desktop's authentication: through udisks2 where a system
// bus runs it, otherwise through Nuvrel's own helper started by a launcher
// (pkexec). The descriptor handed over is kept for the rest of the process,
// and VolumeDevice::open uses it where its own open of that device is refused.

// How an unlock ended.
struct Unlock {
  enum class Kind {
    Opened,   // a descriptor is kept for the device
    Refused,  // authentication failed or was dismissed, or the device was refused
    Failed,   // neither udisks2 nor the helper could be reached, or the helper failed
  };
  Kind kind = Kind::Failed;
  std::string reason;  // what the system or the helper said; "" when opened

  [[nodiscard]] bool opened() const { return kind == Kind::Opened; }
};

// The command that starts the helper with rights: the environment's
// NUVREL_LAUNCHER split at blanks (no shell), "pkexec" when unset or blank.
std::vector<std::string> launcherCommand();

// Where the helper is: the installed one for an installed program, the one
// built beside it in a build tree.
std::string helperPath();

// Asks for a descriptor of the block device: read-only, or for Write opened
// read-write and exclusively (which the kernel refuses while it is mounted).
// udisks2 is asked first; the helper comes next when udisks2 is not there.
Unlock unlockDevice(const std::string& path, VolumeDevice::Access access);

// Keeps a descriptor handed over for the block device it reads; false (and
// the descriptor closed) when it is not a block device.
bool keepDescriptor(int descriptor, VolumeDevice::Access access);

// A new descriptor of what was handed over for the device the path names
// now (by device number), close-on-exec; -1 when none was.
int grantedDescriptor(const std::string& path, VolumeDevice::Access access);

// Whether a descriptor is kept for the device the path names.
bool deviceUnlocked(const std::string& path, VolumeDevice::Access access);

// Closes the descriptors kept for writing: a device held open exclusively
// can be neither mounted nor opened for writing by anything else.
void releaseWriteDescriptors();

}  // namespace nuvrel::platform
