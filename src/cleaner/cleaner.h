#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "volume/catalogue.h"
#include "volume/run_services.h"

namespace nuvrel::cleaner {

inline constexpr std::size_t kPatternBytes = 8U << 20U;
inline constexpr std::int64_t kWipePiece = 1 << 20;

// The three overwrite patterns: zero bytes, 0xFF bytes and random bytes from
// the system's random source, made anew for each free-space erasure. They are
// aligned for unbuffered writes.
class WipePatterns {
 public:
  [[nodiscard]] bool ready() const { return m_buffers[2] != nullptr; }
  // False when memory or the random source fails; nothing is kept then.
  bool make();
  void discard();
  [[nodiscard]] const std::uint8_t* pattern(std::size_t index) const { return m_buffers.at(index).get(); }

 private:
  struct Free {
    // The buffers come from aligned_alloc, which only free may release.
    void operator()(std::uint8_t* bytes) const {
      std::free(bytes);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    }
  };
  std::array<std::unique_ptr<std::uint8_t, Free>, 3> m_buffers;
};

// An open file that the cleaner overwrites, and where the next write goes.
struct WipeFile {
  int fd = -1;
  std::int64_t position = 0;
  // Each pass is forced to the disk after it is written: the file system
  // refused unbuffered writes for a file that must bypass the cache.
  bool syncEachPass = false;
};

// The actions the user chose; they run in this order.
struct CleanChoice {
  bool directoryEntries = false;
  bool clusterTips = false;
  bool freeSpace = false;

  [[nodiscard]] bool any() const { return directoryEntries || clusterTips || freeSpace; }
};

// How a cleaner run ended.
enum class CleanEnd { Ok, Interrupted, FinishedWithErrors, Refused };

// The disk cleaner. It works only through the mounted file system, never on
// raw sectors, and removes every file and folder it makes before an action
// returns, on every path. Its log and progress go to the given services; the
// stop flag is tested between every unit of work.
class Cleaner {
 public:
  Cleaner(RunServices& services, std::atomic<bool>& stopRequested, std::int32_t languageBase);

  void setLanguage(std::int32_t languageBase) { m_languageBase = languageBase; }

  // Runs the chosen actions on the drive: directory entries, cluster tips,
  // free space, each followed by its result line; a stop skips the rest.
  // A drive that is not mounted, or mounted read-only, is refused with a log
  // line before anything is written.
  CleanEnd Run(const DriveInfo& drive, CleanChoice choice);

  // Writes length bytes at the file's position three times, with zero bytes,
  // 0xFF bytes and random bytes, in pieces of at most 1 MiB; the position
  // ends after the stretch. False when a write fails (the disk is full); the
  // position is then the file's end.
  bool WipeWrite(WipeFile& file, std::int64_t length);

  // NTFS: fills the free MFT records with empty files in hidden TMPDIR
  // folders until the MFT has grown and its bitmap shows no free file record
  // below where it ended at the start, then removes them. True when every
  // such record was taken.
  bool EraseDirectoryEntries(const DriveInfo& drive, const std::string& root);
  // Overwrites the slack after the end of every file under the root, on the
  // root's file system only, and restores each file's length, times and
  // read-only state.
  void EraseClusterTips(const std::string& root, std::int32_t clusterSize, std::int64_t usedBytes);
  // Fills the free space with hidden temporary files written through
  // WipeWrite, then removes them. False when it could not start.
  bool EraseFreeSpace(const std::string& root);

 private:
  void log(std::int32_t text, const std::string& tail = {});
  void progress(std::int64_t position);
  // Each action's progress runs from 0 to 100.
  void startProgress();
  [[nodiscard]] bool stopped() const { return m_stop.load(); }
  // The drive's mount point with a closing "/", or nothing (logged) when the
  // cleaner must not write to it.
  std::optional<std::string> WritableRoot(const DriveInfo& drive);
  // Writes pieces of the first size, halving it after each failed write,
  // until not even one byte fits; whether any write succeeded.
  bool FillWithShrinkingPieces(WipeFile& file, std::int64_t firstPiece);
  bool MakeTempFolder(const std::string& folder);
  // The walk goes from folder descriptor to folder descriptor and opens
  // nothing through a link: shown is the folder's path for the log alone.
  void EraseTipsInFolder(int folder, const std::string& shown, dev_t device);
  void EraseTipOfFile(int folder, const std::string& name, const std::string& path, const struct stat& listed);
  // held: an O_PATH descriptor of the file, seen: what it was when opened.
  void EraseClusterTip(int held, const struct stat& seen, const std::string& path);
  // The slack after a file of this length in its last cluster; 0 when it
  // fills whole clusters or is empty.
  [[nodiscard]] std::int64_t TipOf(std::int64_t size) const;

  RunServices& m_services;
  std::atomic<bool>& m_stop;
  std::int32_t m_languageBase;
  WipePatterns m_patterns;
  std::int64_t m_progress = 0;
  struct TipRun {
    std::int64_t clusterSize = 0;
    std::int64_t usedBytes = 0;
    std::int64_t filesHandled = 0;
    std::int64_t bytesSeen = 0;
  } m_tips;
};

// Deletes a folder and everything in it, following no link; false when
// something stays.
bool DeleteTree(const std::string& path);

// n in decimal with leading zeros to the width: the names of the temporary
// files and folders.
std::string ZeroPadded(std::int64_t n, int width);

}  // namespace nuvrel::cleaner
