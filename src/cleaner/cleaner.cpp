/*
 * Runs the chosen cleaning steps on a drive and overwrites stretches of a file with three
 * patterns. Run() first has WritableRoot() check that the mount point is writable and leads into
 * this drive, then takes the steps in a fixed order and sums up their outcome. WipeWrite() lays
 * the patterns over one stretch in turn, having WipePatterns make the buffers at first need, and
 * FillWithShrinkingPieces() repeats it until no piece can be written or a stop is asked for.
 */
#include "cleaner/cleaner.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "i18n/text_numbers.h"
#include "platform/source_overlap.h"

namespace nuvrel::cleaner {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPatternAlignment = 4096;

// Fills the buffer from the kernel's random source.
bool FillRandom(std::uint8_t* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    // getrandom() may give fewer bytes than asked for or be broken off by a signal, so the loop
    // goes on from done.
    const ssize_t got = ::getrandom(bytes + done, length - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool WipePatterns::make() {
  // The old buffers go first and the new ones are moved in only when all three are filled, so a
  // failure leaves m_buffers empty.
  discard();
  std::array<std::unique_ptr<std::uint8_t, Free>, 3> made;
  for (std::size_t i = 0; i < made.size(); ++i) {
    // Unbuffered writes need their source aligned to the device's blocks.
    void* memory =  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
        std::aligned_alloc(kPatternAlignment, kPatternBytes);
    if (memory == nullptr) return false;
    made.at(i).reset(static_cast<std::uint8_t*>(memory));
  }
  std::memset(made[0].get(), 0x00, kPatternBytes);
  std::memset(made[1].get(), 0xFF, kPatternBytes);
  if (!FillRandom(made[2].get(), kPatternBytes)) return false;
  m_buffers = std::move(made);
  return true;
}

void WipePatterns::discard() {
  for (auto& buffer : m_buffers) buffer.reset();
}

Cleaner::Cleaner(RunServices& services, std::atomic<bool>& stopRequested, std::int32_t languageBase)
    : m_services(services), m_stop(stopRequested), m_languageBase(languageBase) {}

void Cleaner::log(std::int32_t text, const std::string& tail) {
  m_services.out_text(i18n::LangText(m_languageBase, text) + tail, MsgKind::Plain, false);
}

void Cleaner::progress(std::int64_t position) {
  m_progress = position;
  m_services.set_progress_position(position);
}

void Cleaner::startProgress() {
  m_services.set_progress_max(100);
  progress(0);
}

std::optional<std::string> Cleaner::WritableRoot(const DriveInfo& drive) {
  const std::optional<platform::MountFacts> mount = platform::findMount(drive.Source, drive.Extent);
  if (!mount) {
    m_services.out_text(i18n::OwnText(m_languageBase, i18n::kOwnCleanNotMounted, {DriveName(drive.Letter)}),
                        MsgKind::Plain, false);
    return std::nullopt;
  }
  if (mount->readOnly) {
    m_services.out_text(i18n::OwnText(m_languageBase, i18n::kOwnCleanReadOnly, {DriveName(drive.Letter), mount->point}),
                        MsgKind::Plain, false);
    return std::nullopt;
  }
  // Every path the cleaner writes goes through the mount point: it must lead
  // into this drive's file system, not into one mounted over it since.
  struct stat shown {};
  if (::stat(mount->point.c_str(), &shown) != 0 || static_cast<std::uint64_t>(shown.st_dev) != mount->device) {
    m_services.out_text(
        i18n::OwnText(m_languageBase, i18n::kOwnCleanMountCovered, {DriveName(drive.Letter), mount->point}),
        MsgKind::Plain, false);
    return std::nullopt;
  }
  // The closing slash lets a name be appended directly: "/" stays as it is, "/mnt/a" becomes
  // "/mnt/a/".
  return mount->point.ends_with('/') ? mount->point : mount->point + "/";
}

CleanEnd Cleaner::Run(const DriveInfo& drive, CleanChoice choice) {
  const std::optional<std::string> root = WritableRoot(drive);
  if (!root) return CleanEnd::Refused;
  bool errors = false;
  // Logs the outcome of the step just done, but keeps an error for the whole run: a run that had
  // one ends as FinishedWithErrors even if it was also stopped.
  const auto finished = [&](bool ok) {
    errors = errors || !ok;
    log(!ok ? i18n::kTextFinishedWithErrors : stopped() ? i18n::kTextInterrupted : i18n::kTextOk);
  };
  if (choice.directoryEntries) {
    log(i18n::kTextEraseEntries);
    finished(EraseDirectoryEntries(drive, *root));
  }
  if (choice.clusterTips && !stopped()) {
    log(i18n::kTextEraseTips);
    EraseClusterTips(*root, drive.ClusterSize, drive.TotalBytes - drive.FreeBytes);
    finished(true);
  }
  if (choice.freeSpace && !stopped()) {
    log(i18n::kTextEraseFree);
    finished(EraseFreeSpace(*root));
  }
  return errors ? CleanEnd::FinishedWithErrors : stopped() ? CleanEnd::Interrupted : CleanEnd::Ok;
}

// All three passes start at file.position, which on success moves past the stretch only after the
// last. A stop request is not looked at in here, so callers that want a quick stop must pass short
// lengths.
bool Cleaner::WipeWrite(WipeFile& file, std::int64_t length) {
  if (!m_patterns.ready() && !m_patterns.make()) return false;
  for (std::size_t pass = 0; pass < 3; ++pass) {
    m_services.pump_messages();
    std::int64_t done = 0;
    while (done < length) {
      const auto piece = static_cast<std::size_t>(std::min(length - done, kWipePiece));
      const ssize_t written = ::pwrite(file.fd, m_patterns.pattern(pass), piece, file.position + done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        const off_t end = ::lseek(file.fd, 0, SEEK_END);
        if (end >= 0) file.position = end;
        return false;
      }
      // A write may take fewer bytes than the piece; the next one goes on from there.
      done += written;
      m_services.pump_messages();
    }
    // Without the sync the kernel could hold the passes in its cache and send only the last to the
    // device.
    if (file.syncEachPass && ::fdatasync(file.fd) != 0) return false;
  }
  file.position += length;
  return true;
}

// A size that works is used again, one that fails is halved: 4 goes to 2, 1 and then 0, which ends
// the loop. The result says whether at least one piece got all its passes.
bool Cleaner::FillWithShrinkingPieces(WipeFile& file, std::int64_t firstPiece) {
  bool wrote = false;
  std::int64_t piece = firstPiece;
  while (piece > 0 && !stopped()) {
    m_services.pump_messages();
    if (WipeWrite(file, piece))
      wrote = true;
    else
      piece /= 2;
  }
  return wrote;
}

bool DeleteTree(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  // symlink_status() looks at the path itself, so a link whose target is gone still counts as
  // there. A path that was absent from the start gives true.
  return !error && !fs::exists(fs::symlink_status(path, error));
}

std::string ZeroPadded(std::int64_t n, int width) {
  std::string digits = std::to_string(n);
  // 7 at width 3 becomes "007", while 1234 stays whole. cmp_less compares the unsigned size and
  // signed width by value, so a negative width adds nothing.
  if (std::cmp_less(digits.size(), width)) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

}  // namespace nuvrel::cleaner
