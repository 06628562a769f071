#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "volume/drive_image.h"
#include "volume/program.h"

namespace nuvrel {

// How a scan run ended: the drives it took on, in order, each with whether
// it could be read.
struct ScanOutcome {
  struct Drive {
    std::size_t index = 0;  // into the catalogue's drives
    bool read = false;
    // Sectors the source would not give: the scan took them as zeros.
    std::int64_t unreadableSectors = 0;
  };
  std::vector<Drive> drives;

  // At least one ticked drive was read.
  [[nodiscard]] bool anyRead() const;
  // Some sectors of a drive that was read could not be read.
  [[nodiscard]] bool unreadableAreas() const;
  // A ticked drive could not be read, or none was read.
  [[nodiscard]] bool driveFailed() const;
};

// How an undelete or wipe run ended: the files it took on and how many of
// them failed (each with a log line that names it), and the lines of the
// first failures. Refused when the run wrote nothing because its target was
// unsafe or could not be made.
struct RunOutcome {
  // One file of an undelete run: its catalogue index, where it was written
  // ("" when nothing was), whether that holds all of it, and the byte ranges
  // of the file (first byte to the byte past them) that the source did not give.
  struct Copy {
    std::int32_t record = 0;
    std::string target;
    bool complete = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> missing;
  };
  std::int32_t files = 0;
  // Files copied whole, or wiped.
  std::int32_t done = 0;
  std::int32_t failed = 0;
  bool refused = false;
  std::vector<Copy> copies;
  std::vector<std::string> reasons;
  // A wipe's records taken out of the catalogue: the files wiped and the
  // streams that lived in their records.
  std::vector<std::int32_t> removed;
  // Sectors of the run's drives that the source would not give.
  std::int64_t unreadableSectors = 0;
};

// Why an image of a drive and its map cannot be written where asked.
enum class ImageRefusal : std::uint8_t {
  None,
  OneFile,   // the image and the map name one file
  IsSource,  // one of them is the drive's own source (an image file): it would be replaced
  OnDrive,   // one of them lies on the drive being imaged
  NoMap,     // the image exists without its map: imaging would start it again, and the user did not say to
};
struct ImageFilesCheck {
  ImageRefusal refusal = ImageRefusal::None;
  std::string file;  // the file refused
};
// The first refusal the two files meet; None when both may be written. An
// image that exists without its map (anything of its name, a link too)
// has nothing to go on from: it is refused unless startAgain, the user's
// word that it may be imaged again from the start.
ImageFilesCheck RefuseImageFiles(const DriveInfo& drive, const std::filesystem::path& image,
                                 const std::filesystem::path& map, bool startAgain);
// A refusal as the user reads it, in the language.
std::string ImageRefusalText(std::int32_t languageBase, const DriveInfo& drive, const ImageFilesCheck& check);

// The runs a front end starts: scan the ticked drives, undelete or wipe the
// ticked files. Each says in the log what it does and returns what happened;
// the front end keeps only its own controls around them. Stop is the
// program's stop flag, read between drives and files.
class Runs {
 public:
  explicit Runs(Program& program) : m_program(program) {}

  // Copies a drive into an image with its map beside it (see ImageDrive),
  // saying so in the log: the unlock of a locked drive, where to, and what
  // was copied, could not be read or is left for another try. The caller has
  // checked the files with RefuseImageFiles and the same startAgain: an
  // image without its map is then removed and made anew.
  Result<ImageSummary> Image(const DriveInfo& drive, const std::string& imagePath, const std::string& mapPath,
                             bool startAgain);

  // Empties the catalogue and scans every ticked drive into it.
  ScanOutcome Scan();
  // Copies every ticked file into the target folder. The switch is read anew
  // for every file. A target folder on a volume that files are recovered
  // from is refused before anything is written; a missing one is made when
  // the folder it belongs in exists. A file copied whole loses its tick; one
  // that failed or was cut short keeps it: another try is one click.
  RunOutcome Undelete(const std::filesystem::path& targetFolder, const std::function<bool()>& keepFolderStructure);
  // Makes a missing target folder when the folder it belongs in exists, and
  // says so; false, said in a box, when there is none to write into.
  bool MakeTargetFolder(const std::filesystem::path& targetFolder);
  // Wipes every ticked file and takes it out of the catalogue. Files that
  // failed stay listed and ticked: they are still on the volume, and a
  // later wipe may succeed.
  RunOutcome Wipe();
  // The box that ends a run in which files failed: how many of the ticked
  // files were done and how many failed, and the first reasons.
  void TellFailures(const RunOutcome& run, bool wiping) const;

 private:
  ScanOutcome::Drive scanDrive(std::size_t index);
  // Asks the system to open a locked drive, or a block device the user may
  // not write to for a write, and logs how that ended; false when it stays
  // closed. A drive the user may open already asks nothing.
  bool unlock(DriveInfo& drive, platform::VolumeDevice::Access access);
  void unlockForWiping(const std::vector<const DriveInfo*>& mounted);
  void beginRun();
  // The line for the run drives' sectors that could not be read; how many.
  std::int64_t sayUnreadable();
  bool targetLiesOnASource(const std::filesystem::path& targetFolder);
  // Keeps the line a failed file logged since linesBefore, for the summary.
  void noteFailure(RunOutcome& run, std::int64_t linesBefore);
  void log(int text, const std::string& value = {}, MsgKind kind = MsgKind::Plain, bool box = false);

  Program& m_program;
};

}  // namespace nuvrel
