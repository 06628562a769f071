#pragma once

#include <filesystem>
#include <string>

#include "platform/device.h"

namespace nuvrel::platform {

// Whether files written below the folder would land on the volume read from
// the source: the folder's file system lives on the source device (or on a
// partition of it), or on a loop device backed by the source image. Writing
// there would overwrite the very clusters being recovered. A folder that does
// not exist yet is judged by the nearest folder above it that does.
bool FolderLiesOnSource(const std::filesystem::path& folder, const SourceIdentity& source);

}  // namespace nuvrel::platform
