#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/device.h"

namespace nuvrel::platform {

// Block devices the user cannot open are opened for the program by Nuvrel's
// own helper, started by a launcher (pkexec) after the desktop's
// authentication. For reading it hands over a read-only regular file that
// serves the device's bytes and nothing else (no ioctl reaches the device);
// for writing, the device itself, read-write. What was handed over is kept
// for the rest of the process (writing: until the wipe ends), and
// VolumeDevice::open uses it where its own open of that device is refused.

// How an unlock ended.
struct Unlock {
  enum class Kind {
    Opened,   // a descriptor is kept for the device
    Refused,  // authentication failed or was dismissed, or the device was refused
    Failed,   // the helper could not be started, or failed
  };
  Kind kind = Kind::Failed;
  std::string reason;  // what the system or the helper said; "" when opened

  [[nodiscard]] bool opened() const { return kind == Kind::Opened; }
};

// The command that starts the helper with rights: pkexec. A build made for
// the tests (NUVREL_TEST_HOOKS) also takes the environment's NUVREL_LAUNCHER,
// split at blanks (no shell), when it is set and not blank.
std::vector<std::string> launcherCommand();

// Where the helper is: the installed one. A build made for the tests runs
// the one built beside it when the program does not run from the installed
// folder; no other build knows a path in its build tree, so that a copy of
// the program elsewhere never has pkexec start whatever lies there.
std::string helperPath();

// Asks the helper for the block device: its bytes read-only, or for Write
// the device opened read-write and exclusively (which the kernel refuses
// while it is mounted). Nothing is asked while a descriptor is kept; the one
// for writing goes when the wipe ends (releaseWriteDescriptors), so each wipe asks again.
Unlock unlockDevice(const std::string& path, VolumeDevice::Access access);

// Keeps what was handed over for the block device with this number: for
// Read a read-only regular file as large as the device, for Write the device
// itself open read-write. False (and the descriptor closed) when it is not.
bool keepDescriptor(int descriptor, dev_t device, VolumeDevice::Access access);

// A new descriptor of what was handed over for the device with this number,
// or the one the path names now, close-on-exec; -1 when none was.
int grantedDescriptor(dev_t device, VolumeDevice::Access access);
int grantedDescriptor(const std::string& path, VolumeDevice::Access access);

// Whether a descriptor is kept for the device the path names.
bool deviceUnlocked(const std::string& path, VolumeDevice::Access access);

// Closes the descriptors kept for writing: a device held open exclusively
// can be neither mounted nor opened for writing by anything else.
void releaseWriteDescriptors();

}  // namespace nuvrel::platform
