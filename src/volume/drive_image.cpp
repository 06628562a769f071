#include "volume/drive_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "platform/device.h"
#include "platform/output_folder.h"
#include "volume/rescue_map.h"

namespace nuvrel {
namespace {

constexpr std::int64_t kLargeRead = std::int64_t{1} << 20;
constexpr std::int64_t kSectorBytes = 512;
constexpr auto kMapEvery = std::chrono::seconds(1);

bool sourceGone(int error) { return error == ENODEV || error == ENXIO; }

class ImageRun {
 public:
  ImageRun(const RunContext& context, platform::VolumeDevice& source, int image, std::string imagePath, RescueMap& map,
           const platform::FileInFolder& mapFile)
      : m_context(context),
        m_source(source),
        m_image(image),
        m_imagePath(std::move(imagePath)),
        m_map(map),
        m_mapFile(mapFile) {}

  // Every block of one status read in large pieces; what a piece gives is
  // written. What it cannot give is marked failed, or, when the pass
  // halves, read again in halves down to single sectors.
  Result<> pass(RescueMap::Status status, RescueMap::Status failed, bool halving) {
    const std::int64_t piece = kLargeRead;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
    for (const RescueMap::Block& block : m_map.blocks()) {
      if (block.status != status) continue;
      for (std::int64_t at = block.pos; at < block.pos + block.size; at += piece) {
        m_context.facts.pump();
        if (m_context.stop) return Done{};
        const std::int64_t length = std::min(piece, block.pos + block.size - at);
        if (Result<> copied = copy(buffer, at, length, failed, halving); !copied) return copied;
        if (Result<> saved = saveNow(at + length, false); !saved) return saved;
      }
    }
    return Done{};
  }

  // Writes the map now, or when a second has passed since the last time.
  Result<> saveNow(std::int64_t position, bool always) {
    const auto now = std::chrono::steady_clock::now();
    if (!always && now - m_lastSaved < kMapEvery) return Done{};
    m_lastSaved = now;
    m_position = position;
    const std::int64_t size = m_source.size();
    m_context.facts.progress(size - m_map.bytesWith(RescueMap::NotTried) - m_map.bytesWith(RescueMap::NotTrimmed),
                             size);
    // The map never says a part is copied before the image holds it.
    if (::fdatasync(m_image) != 0) return Failure{Fault::TargetFailed, errno, m_imagePath};
    // A killed run leaves the old map or the new one, never half of one.
    const std::string text = m_map.text(m_position);
    return m_mapFile.folder.replaceFile(m_mapFile.name,
                                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

 private:
  Result<> copy(std::vector<std::uint8_t>& buffer, std::int64_t at, std::int64_t length, RescueMap::Status failed,
                bool halving) {
    const std::int64_t got = m_source.readAt(buffer.data(), static_cast<std::size_t>(length), at);
    if (got != length) {
      if (sourceGone(m_source.error())) {
        const int error = m_source.error();
        // The map is kept as far as it can be; the source's going is what the user must hear.
        static_cast<void>(saveNow(at, true));
        return Failure{Fault::SourceGone, error, m_imagePath};
      }
      if (!halving || length <= kSectorBytes) {
        m_map.mark(at, length, failed);
        return Done{};
      }
      const std::int64_t half = std::max(length / 2 / kSectorBytes * kSectorBytes, kSectorBytes);
      Result<> first = copy(buffer, at, half, failed, true);
      return first ? copy(buffer, at + half, length - half, failed, true) : first;
    }
    for (std::int64_t done = 0; done < length;) {
      const ssize_t n = ::pwrite(m_image, buffer.data() + done, static_cast<std::size_t>(length - done), at + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Failure{Fault::TargetFailed, errno, m_imagePath};
      done += n;
    }
    m_map.mark(at, length, RescueMap::Finished);
    return Done{};
  }

  const RunContext& m_context;
  platform::VolumeDevice& m_source;
  int m_image;
  std::string m_imagePath;
  RescueMap& m_map;
  const platform::FileInFolder& m_mapFile;
  std::int64_t m_position = 0;
  std::chrono::steady_clock::time_point m_lastSaved{};
};

// The map of an earlier run of the same source, or a new one. One of
// another source or size must not decide what is skipped (EINVAL).
Result<RescueMap> loadMap(const platform::FileInFolder& file, std::int64_t size) {
  const Result<std::string> text = file.folder.readRegularFile(file.name);
  if (!text && text.failure().systemError == ENOENT) return RescueMap(size);
  if (!text) return text.failure();
  std::optional<RescueMap> map = RescueMap::parse(*text, size);
  if (!map) return Failure{Fault::TargetFailed, EINVAL, file.folder.pathOf(file.name)};
  return std::move(*map);
}

// The image: a new file, or the one an earlier run left; never a link, nor
// anything but a regular file.
Result<platform::FileDescriptor> openImage(const platform::FileInFolder& file) {
  Result<platform::FileDescriptor> made = file.folder.createFile(file.name);
  if (made || made.failure().systemError != EEXIST) return made;
  return file.folder.openRegularFile(file.name);
}

}  // namespace

Result<ImageSummary> ImageDrive(const RunContext& context, const DriveInfo& drive, const std::string& imagePath,
                                const std::string& mapPath) {
  platform::VolumeDevice source =
      platform::VolumeDevice::open(drive.Source, platform::VolumeDevice::Access::Read, drive.Extent);
  if (!source.isOpen() || source.size() <= 0) return Failure{Fault::DriveUnreadable, source.error(), drive.Source};
  if (drive.Identity.known() && source.identity() != drive.Identity)
    return Failure{Fault::DriveNamesAnotherSource, 0, drive.Source};
  const Result<platform::FileInFolder> mapFile = platform::OpenFolderOf(mapPath);
  if (!mapFile) return mapFile.failure();
  Result<RescueMap> map = loadMap(*mapFile, source.size());
  if (!map) return map.failure();
  const Result<platform::FileInFolder> imageFile = platform::OpenFolderOf(imagePath);
  if (!imageFile) return imageFile.failure();
  const Result<platform::FileDescriptor> image = openImage(*imageFile);
  if (!image) return image.failure();
  // As long as the source from the start: what is never read stays zeros (a hole), not a shorter file.
  struct stat st {};
  if (::fstat(image->get(), &st) != 0 || (st.st_size < source.size() && ::ftruncate(image->get(), source.size()) != 0))
    return Failure{Fault::TargetFailed, errno, imagePath};
  ImageRun run(context, source, image->get(), imagePath, *map, *mapFile);
  context.facts.partBegins();
  Result<> done = run.pass(RescueMap::NotTried, RescueMap::NotTrimmed, false);
  if (done) done = run.pass(RescueMap::NotTrimmed, RescueMap::Bad, true);
  if (done) done = run.saveNow(source.size(), true);
  if (!done) return done.failure();
  return ImageSummary{map->bytesWith(RescueMap::Finished), map->bytesWith(RescueMap::Bad),
                      map->bytesWith(RescueMap::NotTried) + map->bytesWith(RescueMap::NotTrimmed) > 0};
}

}  // namespace nuvrel
