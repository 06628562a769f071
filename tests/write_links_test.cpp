// Root writes into a folder that another user may write to: a recovered
// file's folders, a report, dumps, an image and its map. That user may have
// planted symbolic links there, to a folder and a file only root may write
// to. Nothing the program writes may land through them: every link is
// refused or replaced as a name, never followed, and the run says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/locked_device.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"
#include "ui/main/main_logic.h"
#include "volume/rescue_map.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;
using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

constexpr const char* kRootsOwn = "root's own bytes, never to be written over\n";

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A FAT volume with a deleted file in a folder, and an NTFS volume with a
// deleted file, whose record can be dumped.
struct Volumes {
  std::string fat =
      test::copyToScratch(test::volumeImage("links-fat.img", VolumeSpec{FsKind::Fat16, 16 << 20, 2048, "", {}}
                                                                 .mkdir("Docs")
                                                                 .file("Docs/letter.txt", patternContent(61, 3000))
                                                                 .remove("Docs/letter.txt")),
                          "links-fat-copy.img");
  std::string ntfs = test::copyToScratch(
      test::volumeImage(
          "links-ntfs.img",
          VolumeSpec{FsKind::Ntfs, 16 << 20, 4096, "", {}}.file("rec.bin", patternContent(62, 9000)).remove("rec.bin")),
      "links-ntfs-copy.img");
};

const Volumes& volumes() {
  static const Volumes kVolumes;
  return kVolumes;
}

// The folder another user owns and root writes into, and root's own folder
// and file that the links lead to.
struct Scene {
  std::string drop;
  std::string vault;
  std::string precious;
};

Scene freshScene(const std::string& name) {
  const std::string base = test::scratchDir() + "/links-" + name;
  fs::remove_all(base);
  const Scene scene{base + "/drop", base + "/vault", base + "/vault/precious"};
  fs::create_directories(scene.drop);
  fs::create_directories(scene.vault);
  EXPECT_EQ(::chown(scene.drop.c_str(), test::kNobody, test::kNobody), 0);
  EXPECT_EQ(::chmod(scene.vault.c_str(), 0700), 0);
  std::ofstream(scene.precious) << kRootsOwn;
  EXPECT_EQ(::chmod(scene.precious.c_str(), 0600), 0);
  return scene;
}

// A link in the drop folder, made as its owner would have made it.
void plantLink(const Scene& scene, const std::string& name, const std::string& target) {
  const std::string link = scene.drop + "/" + name;
  fs::create_symlink(target, link);
  EXPECT_EQ(::lchown(link.c_str(), test::kNobody, test::kNobody), 0);
}

// nuvrel-cli with the arguments (a shell word list): its standard output and error together.
std::string cli(const std::string& arguments) {
  const std::string out = test::scratchDir() + "/links-cli.out";
  const int raw =
      std::system((std::string(NUVREL_CLI) + " " + arguments + " < /dev/null > '" + out + "' 2>&1").c_str());
  return "exit " + std::to_string(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1) + "\n" + bytesOf(out);
}

// The window's own logic over both volumes, with the NTFS file ticked: what
// it returned and every line it logged.
std::string inWindow(const std::function<std::string(MainLogic&, test::Session&)>& step) {
  test::Session session({volumes().fat, volumes().ntfs});
  EXPECT_TRUE(session.scan(1));
  for (TFoundFile& file : session.program.catalogue.FoundFiles) file.Checked = file.Name == "rec.bin" ? 1 : 0;
  MainLogic logic(session.program);
  std::string said = step(logic, session) + "\n";
  for (const std::string& line : session.services.texts()) said += line + "\n";
  return said;
}

// The record number of the deleted NTFS file, for the command line.
std::string ntfsRecord() {
  test::Session session({volumes().ntfs});
  EXPECT_TRUE(session.scan());
  const TFoundFile* file = session.find("C:\\", "rec.bin");
  return file == nullptr ? std::string("0") : std::to_string(file->RecordNo);
}

// Whether the name holds a regular file (not the link), of the size the program wrote.
void expectRegularFile(const std::string& path, std::size_t size) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISREG(st.st_mode)) << path << " is still the link";
  if (size > 0) {
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), size) << path;
  }
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

const std::string kLoop = std::strerror(ELOOP);

struct LinkCase {
  std::string name;
  // Links planted in the drop folder: name, and where it leads ("VAULT" for
  // root's folder, "PRECIOUS" for root's file, "VAULT/x" for a new name there).
  std::vector<std::pair<std::string, std::string>> links;
  // Runs the program into the scene's drop folder; what it said: the
  // command line's exit status and output, or the window's answer and log.
  std::function<std::string(const Scene&)> run;
  // What the run must say: the refusal and the path it names, or its exit status.
  std::vector<std::string> says{};
  // A planted name that the program replaces with a file of its own, and the file's size (0: any).
  std::string replaced{};
  std::size_t replacedSize = 0;
};

std::string leadsTo(const Scene& scene, const std::string& where) {
  if (where == "VAULT") return scene.vault;
  if (where == "PRECIOUS") return scene.precious;
  return scene.vault + where.substr(std::string("VAULT").size());
}

// A fresh map for the FAT volume, nothing of it read yet: an image run goes on from it.
void plantMap(const Scene& scene) {
  std::ofstream(scene.drop + "/img.map") << RescueMap(static_cast<std::int64_t>(fs::file_size(volumes().fat))).text(0);
}

// nuvrel-cli image of the FAT volume into the drop folder, with the options given.
std::string imageInto(const Scene& scene, const std::string& options) {
  return cli("image " + quoted(volumes().fat) + " --drive c --to " + quoted(scene.drop + "/img") + " --map " +
             quoted(scene.drop + "/img.map") + options);
}

std::string imageCommand(const Scene& scene) { return imageInto(scene, ""); }

// The window's imaging into the drop folder; startAgain is the dialog's word that an image may be replaced.
std::string windowImage(const Scene& scene, bool startAgain) {
  return inWindow([&](MainLogic& logic, test::Session& session) {
    (void)logic.ImageDrive(session.program.catalogue.Drives[0], scene.drop + "/img", scene.drop + "/img.map",
                           startAgain);
    return std::string{};
  });
}

TEST(WritingAsRoot, FollowsNoLinkAnotherUserPlanted) {
  const auto volumeSize = static_cast<std::size_t>(fs::file_size(volumes().fat));
  const std::vector<LinkCase> cases{
      {.name = "keep-folders",
       .links = {{"Docs", "VAULT"}},
       .run =
           [](const Scene& s) {
             return cli("undelete " + quoted(volumes().fat) + " --to " + quoted(s.drop) + " --keep-folders");
           },
       .says = {kLoop, "/drop/Docs"}},
      {.name = "report",
       .links = {{"report.json", "PRECIOUS"}},
       .run =
           [](const Scene& s) {
             return cli("undelete " + quoted(volumes().fat) + " --to " + quoted(s.drop + "/out") + " --report " +
                        quoted(s.drop + "/report.json"));
           },
       .says = {"exit 0"},
       .replaced = "report.json"},
      {.name = "dump-record",
       .links = {{"rec.bin", "PRECIOUS"}},
       .run =
           [](const Scene& s) {
             return cli("dump-record " + quoted(volumes().ntfs) + " --record " + ntfsRecord() + " --out " +
                        quoted(s.drop + "/rec.bin") + " --force");
           },
       .says = {"exit 0"},
       .replaced = "rec.bin",
       .replacedSize = 1024},
      {.name = "dump-sector",
       .links = {{"sector0.bin", "PRECIOUS"}},
       .run =
           [](const Scene& s) {
             return cli("dump-sector " + quoted(volumes().fat) + " --out " + quoted(s.drop + "/sector0.bin") +
                        " --force");
           },
       .says = {"exit 0"},
       .replaced = "sector0.bin",
       .replacedSize = 512},
      {.name = "window record dump",
       .links = {{"rec.mft", "PRECIOUS"}},
       .run =
           [](const Scene& s) {
             return inWindow([&](MainLogic& logic, test::Session&) {
               return logic.ReadSelectedMft([&](const std::string&) { return s.drop + "/rec.mft"; });
             });
           },
       .replaced = "rec.mft",
       .replacedSize = 1024},
      {.name = "window sector dump",
       .links = {{"sector0.bin", "PRECIOUS"}},
       .run =
           [](const Scene& s) {
             return inWindow([&](MainLogic& logic, test::Session&) {
               return logic.ReadFirstSectors([&](const std::string&) { return s.drop + "/sector0.bin"; });
             });
           },
       .replaced = "sector0.bin",
       .replacedSize = 512},
      // A link where a new image goes counts as a file that is there.
      {.name = "image at a link",
       .links = {{"img", "VAULT/new.img"}},
       .run = imageCommand,
       .says = {"exit 2", "/drop/img exists"}},
      {.name = "image at a link, resumed",
       .links = {{"img", "PRECIOUS"}},
       .run =
           [](const Scene& s) {
             plantMap(s);
             return imageCommand(s);
           },
       .says = {kLoop, "/drop/img"}},
      {.name = "map at a link",
       .links = {{"img.map", "PRECIOUS"}},
       .run = imageCommand,
       .says = {kLoop, "/drop/img.map"}},
      {.name = "map's old temporary name at a link",
       .links = {{"img.map.tmp", "PRECIOUS"}},
       .run = imageCommand,
       .says = {"exit 0"},
       .replaced = "img.map"},
      // Told to start again, either front end takes the link away, not what it leads to, and makes a new image.
      {.name = "image at a link, started again",
       .links = {{"img", "PRECIOUS"}},
       .run = [](const Scene& s) { return imageInto(s, " --force"); },
       .says = {"exit 0"},
       .replaced = "img",
       .replacedSize = volumeSize},
      {.name = "window image at a link",
       .links = {{"img", "VAULT/new.img"}},
       .run = [](const Scene& s) { return windowImage(s, false); },
       .says = {kLoop, "/drop/img"}},
      {.name = "window image at a link, started again",
       .links = {{"img", "VAULT/new.img"}},
       .run = [](const Scene& s) { return windowImage(s, true); },
       .replaced = "img",
       .replacedSize = volumeSize},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene = freshScene(std::to_string(&c - cases.data()));
    for (const auto& [name, where] : c.links) plantLink(scene, name, leadsTo(scene, where));
    const std::string said = c.run(scene);
    EXPECT_EQ(namesIn(scene.vault), std::set<std::string>{"precious"}) << "nothing lands in root's folder\n" << said;
    EXPECT_EQ(bytesOf(scene.precious), kRootsOwn) << said;
    for (const std::string& part : c.says) EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
    if (!c.replaced.empty()) expectRegularFile(scene.drop + "/" + c.replaced, c.replacedSize);
  }
}

}  // namespace
}  // namespace nuvrel
