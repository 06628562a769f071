#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nuvrel::fixture {

enum class FsKind { Fat12, Fat16, Fat32, Ntfs, Ext4 };

// One step of building a volume, applied in order through the real tools.
struct VolumeOp {
  enum class Kind { Mkdir, File, Delete, Deltree, SparseFile, CompressDir, Remount };
  Kind kind;
  std::string path;  // "/"-separated, from the root
  std::string content;
  std::string tail;            // SparseFile: written after the hole
  std::int64_t holeBytes = 0;  // SparseFile: the hole between content and tail
};

// A volume described by its file system, size and the steps that fill it.
struct VolumeSpec {
  FsKind fs = FsKind::Fat32;
  std::int64_t sizeBytes = 0;
  std::int32_t clusterBytes = 0;  // 0: the tool's default
  std::string label;
  std::vector<VolumeOp> ops;
  std::int32_t rootEntries = 0;  // FAT12/FAT16 root area entries; 0: the tool's default

  VolumeSpec& mkdir(std::string path);
  VolumeSpec& file(std::string path, std::string content);
  VolumeSpec& remove(std::string path);
  VolumeSpec& deltree(std::string path);
  // NTFS only: a file whose content is head, a hole of holeBytes, then tail.
  VolumeSpec& sparseFile(std::string path, std::string head, std::int64_t holeBytes, std::string tail);
  // NTFS only: files written into this folder afterwards are compressed.
  VolumeSpec& compressDir(std::string path);
  // NTFS only: unmounts and mounts again; ntfs-3g then gives the next new
  // file the lowest free record again.
  VolumeSpec& remount();
};

struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Deterministic file content: the same seed and size give the same bytes.
std::string patternContent(std::uint64_t seed, std::size_t size);

// Makes the image file with mkfs.fat and mtools (on FAT32 new files take the
// lowest free clusters, as on FAT12/FAT16, so later writes reuse what
// deleted files left), mkntfs and ntfs-3g, or
// mkfs.ext4 (no steps). Throws ToolError with the tool's message on failure;
// a missing tool is a failure.
void buildVolume(const VolumeSpec& spec, const std::string& imagePath);

// Reads a volume description:
//   filesystem fat12|fat16|fat32|ntfs|ext4
//   size 64M              (K, M or G)
//   cluster 4096          (optional)
//   label NAME            (optional)
//   rootentries 16        (optional, FAT12/FAT16)
//   mkdir Docs/Old
//   file Docs/Old/a.bin 12000 [seed=N]   (pattern bytes; the seed defaults to a hash of the path)
//   text "Docs/read me.txt" "some words"
//   delete Docs/Old/a.bin
//   deltree Docs/Old
//   compressdir Packed                  (NTFS)
// Tokens with blanks are written in double quotes; "#" starts a comment.
VolumeSpec parseVolumeSpec(std::string_view description);

}  // namespace nuvrel::fixture
