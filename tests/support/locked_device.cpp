#include "support/locked_device.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/test_volumes.h"

namespace nuvrel::test {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.pop_back();
  return s;
}

// Executable by its owner (root) and the unprivileged test user alone:
// mode 04700 and one access-list entry, so that no other process of the
// shared nobody group can start a helper as root through it.
void allowTestUserOnly(const std::string& path) {
  if (::chown(path.c_str(), 0, 0) != 0 || ::chmod(path.c_str(), 04700) != 0)
    throw std::runtime_error("cannot make " + path + " setuid root");
  // The kernel's access list: a version, then (tag, permissions, id) entries in tag order.
  constexpr std::uint16_t kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kMask = 0x10, kOther = 0x20;
  constexpr std::uint16_t kAll = 7, kExecute = 1, kNone = 0;
  constexpr std::uint32_t kUnused = ~0U;
  const std::array<std::array<std::uint32_t, 2>, 5> entries{
      {{kUserObject | (kAll << 16U), kUnused},
       {kUser | (kExecute << 16U), static_cast<std::uint32_t>(kNobody)},
       {kGroupObject | (kNone << 16U), kUnused},
       {kMask | (kExecute << 16U), kUnused},
       {kOther | (kNone << 16U), kUnused}}};
  std::vector<std::uint8_t> list(4 + entries.size() * 8);
  const std::uint32_t version = 2;
  std::memcpy(list.data(), &version, 4);
  for (std::size_t i = 0; i < entries.size(); ++i) std::memcpy(list.data() + 4 + i * 8, entries[i].data(), 8);
  if (::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
    throw std::runtime_error("cannot restrict " + path + " to the test user");
}

// Launchers that a killed run left setuid root.
void removeLeftLaunchers() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec))
    if (entry.path().filename().string().starts_with("nuvrel-test-")) fs::remove_all(entry.path() / "launcher", ec);
}

// The launcher's path where a signal handler can reach it.
std::array<char, 4096> g_launcher{};

// A failed check that aborts, or an interruption, removes the launcher
// before the process ends; the sanitizers' own crash handlers stay theirs.
void removeLauncherAndDie(int signal) {
  ::unlink(g_launcher.data());
  ::signal(signal, SIG_DFL);
  ::raise(signal);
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
  removeLeftLaunchers();
  fs::create_directories(m_folder);
  fs::copy_file(builtLauncher, m_path, fs::copy_options::overwrite_existing);
  std::strncpy(g_launcher.data(), m_path.c_str(), g_launcher.size() - 1);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) ::signal(signal, removeLauncherAndDie);
  allowTestUserOnly(m_path);
  // The unprivileged user passes through the scratch folders to it.
  for (fs::path folder = m_folder; folder != fs::path(scratchDir()).parent_path(); folder = folder.parent_path())
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
}

SetuidLauncher::~SetuidLauncher() {
  std::error_code ec;
  fs::remove(m_path, ec);
  g_launcher.fill('\0');
}

}  // namespace nuvrel::test
