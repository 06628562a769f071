/*
 * Blanks the identifying parts of a file's exFAT entry set directly in its directory sectors. The
 * set is located and compared with the scan's result, the sectors around it are loaded again, and
 * each entry in those buffers must match byte for byte before it is changed. Writing starts only
 * after the whole set has passed, so a mismatch leaves the volume untouched.
 */
#include "exfat/exfat_wipe.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>

#include "exfat/exfat_entry.h"
#include "exfat/exfat_set_place.h"

namespace nuvrel::exfat {
namespace {

using Sector = std::array<std::uint8_t, TBuffer::kSectorBytes>;

// The 512-byte sectors that hold the set's entries, as the volume holds them now.
Result<std::map<std::int64_t, Sector>> readSectors(ExFatVolume& volume, const SetOnVolume& found) {
  std::map<std::int64_t, Sector> sectors;
  for (const std::int64_t at : found.offsets) {
    // Sixteen 32-byte entries share a sector, so the number is the map key and each sector is
    // loaded once.
    const std::int64_t first = at / TBuffer::kSectorBytes;
    if (sectors.count(first) != 0) continue;
    Sector& sector = sectors[first];
    if (volume.reader().ReadNow(sector.size(), sector.data(), first * TBuffer::kSectorBytes) !=
        static_cast<std::int64_t>(sector.size()))
      return Fault::EntryUnreadable;
  }
  return sectors;
}

}  // namespace

void MarkEntryWiped(std::span<std::uint8_t, 32> e) {
  // The in-use bit is set only in this local copy, so deleted 41h and live C1h both match as a
  // name entry.
  const std::uint8_t type = e[entry::kType] | kInUse;
  if (type == kTypeName) std::fill(e.begin() + entry::kNameCharacters, e.end(), 0);
  if (type == kTypeStream) {
    std::fill_n(e.begin() + entry::kValidDataLength, 8, 0);
    std::fill_n(e.begin() + entry::kFirstCluster, 4, 0);
    std::fill_n(e.begin() + entry::kDataLength, 8, 0);
  }
}

Result<> ExFatWipeFile(ExFatVolume& volume, const TFoundFile& file) {
  const SetOnVolume found = ReadSetOnVolume(volume, file);
  if (found.fault != Fault::None) return found.fault;
  if (!found.stillAsFound(file)) return Fault::EntriesChanged;
  Result<std::map<std::int64_t, Sector>> sectors = readSectors(volume, found);
  if (!sectors) return sectors.failure();
  // The sectors read just now must still hold the set just checked.
  for (std::size_t k = 0; k < found.set->entries; ++k) {
    const std::int64_t at = found.offsets[k];
    Sector& sector = (*sectors)[at / TBuffer::kSectorBytes];
    const std::span<std::uint8_t, 32> e(sector.data() + at % TBuffer::kSectorBytes, entry::kBytes);
    if (!std::equal(e.begin(), e.end(), found.bytes.begin() + static_cast<std::ptrdiff_t>(k * entry::kBytes)))
      return Fault::EntriesChanged;
    MarkEntryWiped(e);
  }
  // Sectors go out in ascending order, and a failure leaves the earlier ones already written.
  for (const auto& [first, sector] : *sectors) {
    const std::int64_t written = volume.reader().WriteSectors(1, sector.data(), first);
    if (written == static_cast<std::int64_t>(sector.size())) continue;
    // A short but positive count carries no error of its own, so EIO stands in.
    const int error = written <= 0 ? volume.reader().WriteError() : EIO;
    return Failure{Fault::WriteFailed, error, file.Name};
  }
  return Done{};
}

}  // namespace nuvrel::exfat
