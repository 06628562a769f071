// Builds a test or sample volume image from a description file.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "volume_builder/volume_builder.h"

// Exits with 2 when the arguments are wrong or the description cannot be opened, and with 1 when
// parsing or building throws. The whole description is parsed before buildVolume touches the image
// path.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nuvrel-mkvolume DESCRIPTION IMAGE\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "nuvrel-mkvolume: cannot read %s\n", argv[1]);
    return 2;
  }
  std::ostringstream description;
  description << in.rdbuf();
  try {
    nuvrel::fixture::buildVolume(nuvrel::fixture::parseVolumeSpec(description.str()), argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nuvrel-mkvolume: %s\n", e.what());
    return 1;
  }
  return 0;
}
