#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/device.h"

namespace nuvrel::platform {

// A mounted file system, as /proc/self/mountinfo says.
struct MountFacts {
  std::string point;
  bool readOnly = false;
  // The file system's device number: what stat gives as st_dev for the
  // mount point while no other mount covers it.
  std::uint64_t device = 0;
};

// What follows rests on one picture of the system: every mount lies on the
// bytes of the devices and files below it, followed to the bottom: a
// partition lies in its whole disk from its start, a loop device in its
// backing file or device from its offset, a device-mapper or md device
// somewhere in each device it is made of; a FUSE file system (ntfs-3g) lies
// on the image or device its mount names as its source.

// The mount of the volume at the extent of a source, at the root of its file
// system: a mount that lies on the source from the extent's start, whether
// through the source's own device, a loop device backed by the image (at the
// extent's offset, or a partition of a loop of the whole disk image) or a
// FUSE driver. The cleaner acts through this mount, so a mount counts only by
// its device number, or for a FUSE driver that reads an image by the source
// it names when root made the mount: any user may start a FUSE driver that
// names any device as its source. Nothing when the volume is not mounted so.
std::optional<MountFacts> findMount(const std::string& source, SourceExtent extent = {});

// A mount of anything that lies on some byte of the volume at the extent of
// a source: the volume's own mounts, read-only ones and mounts of one of its
// folders alone included, and mounts through devices stacked on the source
// whose place in it is not known (device mapper). Nothing when none does.
std::optional<MountFacts> findMountOver(const std::string& source, SourceExtent extent = {});

// Whether files written below the folder would land on the volume read from
// the source: the folder's file system lies on the source device (or on a
// partition of it), or on a loop device backed by the source image. Writing
// there would overwrite the very clusters being recovered. A folder that does
// not exist yet is judged by the nearest folder above it that does.
bool FolderLiesOnSource(const std::filesystem::path& folder, const SourceIdentity& source);

}  // namespace nuvrel::platform
