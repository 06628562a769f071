#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nuvrel {

// What an imaging run knows of each byte of its source, in GNU ddrescue's
// mapfile format, so that a user can go on with ddrescue and back.
class RescueMap {
 public:
  enum Status : char {
    NotTried = '?',
    NotTrimmed = '*',  // a large read failed here; not yet read sector by sector (ddrescue's '/' is read as this)
    Bad = '-',
    Finished = '+',
  };
  struct Block {
    std::int64_t pos = 0;
    std::int64_t size = 0;
    Status status = NotTried;
  };

  // A source of size bytes that nothing has been read of yet.
  explicit RescueMap(std::int64_t size);
  // A mapfile's text for a source of size bytes; nothing when it is no
  // mapfile, does not cover exactly that size, or holds a status not read here.
  static std::optional<RescueMap> parse(const std::string& text, std::int64_t size);

  // The mapfile at a path for a source of size bytes; nothing when it cannot be read or is no such map.
  static std::optional<RescueMap> read(const std::string& path, std::int64_t size);
  // The map that imaging left beside an image, looked for as IMAGE.map and
  // as IMAGE with its extension replaced by .map; nothing when there is none
  // that fits the image.
  static std::optional<RescueMap> besideImage(const std::string& imagePath);

  void mark(std::int64_t pos, std::int64_t size, Status status);
  // The blocks in order, neighbours of one status joined.
  [[nodiscard]] std::vector<Block> blocks() const;
  [[nodiscard]] std::int64_t bytesWith(Status status) const;
  // The mapfile's text; position is where the run is.
  [[nodiscard]] std::string text(std::int64_t position) const;

 private:
  std::int64_t m_size;
  std::map<std::int64_t, Status> m_starts;  // each block's first byte; a block ends where the next starts
};

}  // namespace nuvrel
