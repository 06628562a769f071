// The by-content recognisers on arbitrary bytes as free space: every one
// must stay inside the input and stop.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "carve/recognise.h"

namespace {

class InputSource final : public nuvrel::carve::ByteSource {
 public:
  explicit InputSource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  std::size_t read(std::int64_t offset, std::span<std::uint8_t> into) override {
    if (offset < 0 || static_cast<std::size_t>(offset) >= m_bytes.size()) return 0;
    const std::size_t count = std::min(into.size(), m_bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(into.data(), m_bytes.data() + offset, count);
    return count;
  }

 private:
  std::span<const std::uint8_t> m_bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  InputSource source(input);
  const auto found = nuvrel::carve::Recognise(input.first(std::min<std::size_t>(size, 512)), source);
  // A length past what the source holds would make the search copy bytes that are not there.
  if (found && (found->length < 0 || static_cast<std::size_t>(found->length) > size)) std::abort();
  return 0;
}
