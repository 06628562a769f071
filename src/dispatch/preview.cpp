#include "dispatch/preview.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace nuvrel {

PreviewKind PreviewFoundFile(const TFoundFile& file) {
  static constexpr std::array<std::string_view, 5> kPictures{".JPG", ".JPEG", ".PNG", ".GIF", ".BMP"};
  const std::size_t dot = file.Name.rfind('.');
  if (dot == std::string::npos) return PreviewKind::NotAvailable;
  std::string extension = file.Name.substr(dot);
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return std::find(kPictures.begin(), kPictures.end(), extension) != kPictures.end() ? PreviewKind::Picture
                                                                                     : PreviewKind::NotAvailable;
}

}  // namespace nuvrel
