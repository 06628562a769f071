#pragma once

#include <string>
#include <vector>

#include "volume_builder/byte_image.h"
#include "volume_builder/volume_builder.h"

namespace nuvrel::test {

// A folder for this test process's images, removed at exit.
const std::string& scratchDir();

// Builds the volume once per process under the given name and returns its path.
std::string volumeImage(const std::string& name, const fixture::VolumeSpec& spec);

// Saves a byte-built image under the given name and returns its path.
std::string byteImage(const std::string& name, const fixture::ByteImage& image);

// A real image from tests/fixtures, unpacked once per process; returns its path.
std::string fixtureImage(const std::string& name);

// The names of the deleted regular files with content that The Sleuth Kit's
// fls lists on an image ("Docs/a.txt"), sorted: what a scan must find.
std::vector<std::string> deletedFilesByFls(const std::string& image);

// Runs a command line through the shell and returns its standard output;
// a failing command fails the test.
std::string commandOutput(const std::string& command);

}  // namespace nuvrel::test
