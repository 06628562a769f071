#include "support/locked_device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/test_volumes.h"

namespace nuvrel::test {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.pop_back();
  return s;
}

}  // namespace

Stick::Stick(const std::string& name) {
  const std::string image = scratchDir() + "/" + name + ".img";
  const std::string files = scratchDir() + "/" + name + "-files";
  fs::create_directories(files);
  commandOutput("truncate -s 16M " + quoted(image) + " && mkfs.fat -F 16 -n STICK " + quoted(image) + " >/dev/null");
  for (const char* file : {"KEPT.TXT", "GONE.TXT", "PHOTO.JPG"}) {
    commandOutput("head -c 6000 /dev/urandom > " + quoted(files + "/" + file));
    commandOutput("mcopy -i " + quoted(image) + " " + quoted(files + "/" + file) + " ::/" + file);
  }
  commandOutput("mdel -i " + quoted(image) + " ::/GONE.TXT ::/PHOTO.JPG");
  m_device = trimmed(commandOutput("losetup -f --show " + quoted(image)));
}

Stick::~Stick() { std::system(("losetup -d " + m_device).c_str()); }

SetuidLauncher::SetuidLauncher(const std::string& builtLauncher)
    : m_folder(scratchDir() + "/launcher"), m_path(m_folder + "/launch") {
  fs::create_directories(m_folder);
  fs::copy_file(builtLauncher, m_path, fs::copy_options::overwrite_existing);
  if (::chown(m_path.c_str(), 0, kNobody) != 0 || ::chmod(m_path.c_str(), 04750) != 0)
    throw std::runtime_error("cannot make " + m_path + " setuid root");
  // The unprivileged user passes through the scratch folders to it.
  for (fs::path folder = m_folder; folder != fs::path(scratchDir()).parent_path(); folder = folder.parent_path())
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
}

SetuidLauncher::~SetuidLauncher() {
  std::error_code ec;
  fs::remove(m_path, ec);
}

}  // namespace nuvrel::test
