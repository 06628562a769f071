// The ad banner against a real HTTP server on loopback: download, cache,
// 304, offline rotation, hostile lists and a server that never answers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ad_banner.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;

// Encodes a 60 by 20 picture of one colour in memory. The format is named in the save call because
// a buffer has no file extension to tell it.
QByteArray jpeg(const QColor& colour) {
  QImage picture(60, 20, QImage::Format_RGB32);
  picture.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPG");
  return bytes;
}

// Replaces what the path held. The stream is a temporary, so the file is flushed and closed when
// the statement ends and the server or banner can read it at once.
void writeFile(const std::string& path, const QByteArray& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// A file that cannot be opened reads as an empty string, not as a failure.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Gives each test its own root folder, named after the test, and its own server process. The cache
// folder is only named here, not created.
class Banner : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::scratchDir() + "/banner-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    served = root + "/served";
    cache = root + "/data/Ostrevan/NuvrelAds/";
    fs::create_directories(served);
    writeFile(served + "/a1.jpg", jpeg(Qt::red));
    writeFile(served + "/a2.jpg", jpeg(Qt::green));
    writeFile(served + "/A3.JPG", jpeg(Qt::blue));
    writeFile(served + "/bad.jpg", "not a picture at all");
    // The server has to run before the list is written, because every address in the list carries
    // the port that the server reports.
    startServer();
    const std::string host = "http://127.0.0.1:" + port;
    // Of these lines only the first three become ads. The others name a file that is no picture,
    // two files not created here, a path with backslashes, a PNG, and a line with too few fields.
    writeFile(served + "/list.txt",
              QByteArray::fromStdString(
                  host + "/a1.jpg http://one.example/ 5\n\n" + host + "/a2.jpg http://two.example/ abc\n" + host +
                  "/A3.JPG http://three.example/ 7\n" + host + "/bad.jpg http://bad.example/ 5\n" + host +
                  "/huge.jpg http://huge.example/ 5\n" + host + "/endless.jpg http://endless.example/ 5\n" +
                  "..\\\\..\\\\evil.jpg http://evil.example/ 5\n" + host + "/x.png http://png.example/ 5\n" + host +
                  "/only-two-fields.jpg\n"));
  }
  // Also right for tests that stopped the server themselves: the second stop finds no process and
  // returns.
  void TearDown() override { stopServer(); }

  void startServer() {
    server = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The script gets its log path through this variable; the tests later read the same file to
    // see which pictures were asked for.
    environment.insert("AD_LOG", QString::fromStdString(root + "/requests.log"));
    server->setProcessEnvironment(environment);
    server->start("python3",
                  {QStringLiteral(NUVREL_TESTS_DIR "/support/ad_server.py"), QString::fromStdString(served)});
    // The first line the script prints is its port. Waiting for it, at most ten seconds, also
    // means that no test asks for a list before the script has spoken.
    ASSERT_TRUE(server->waitForReadyRead(10000));
    port = server->readLine().trimmed().toStdString();
  }
  void stopServer() {
    if (!server) return;
    server->kill();
    // Waits until the killed process is gone, so that a fetch made after this call finds nobody
    // listening.
    server->waitForFinished();
    server.reset();
  }
  // Runs one whole fetch and returns when it has ended, so the checks can follow directly. Each
  // call builds a new banner, which can know earlier results only from the cache folder. The port
  // is kept after a stop, so the same call also serves the offline cases.
  std::unique_ptr<app::AdBanner> fetched(const std::string& list) {
    auto banner = std::make_unique<app::AdBanner>(QString::fromStdString("http://127.0.0.1:" + port + list),
                                                  QString::fromStdString(cache));
    banner->Loaded();
    banner->waitForFetch();
    return banner;
  }
  // Reduces the ads to link and interval, in list order. The interval is in milliseconds: 5 in the
  // list is 5000 here.
  static std::vector<std::pair<std::string, std::uint32_t>> adsOf(const app::AdBanner& banner) {
    std::vector<std::pair<std::string, std::uint32_t>> ads;
    for (const auto& ad : banner.rotator().ads()) ads.emplace_back(ad.HRef, ad.Interval);
    return ads;
  }

  // The cache path ends in a slash, since file names are appended to it directly.
  std::string root, served, cache, port;
  std::unique_ptr<QProcess> server;
};

// What the served list must come to. The second line has "abc" for its seconds and so gets the
// default of 30 s, 30000 ms.
const std::vector<std::pair<std::string, std::uint32_t>> kThreeAds = {
    {"http://one.example/", 5000}, {"http://two.example/", 30000}, {"http://three.example/", 7000}};

TEST_F(Banner, DownloadsCachesAnd304sAndWritesNothingElsewhere) {
  auto banner = fetched("/list.txt");
  EXPECT_EQ(adsOf(*banner), kThreeAds);
  EXPECT_GE(banner->rotator().index(), 0);  // an ad replaced the default picture
  QStringList files = QDir(QString::fromStdString(cache)).entryList(QDir::Files);
  files.sort();
  EXPECT_EQ(files, (QStringList{"a1.jpg", "a2.jpg", "a3.jpg", "adlist.txt"}));
  // Nothing outside the cache folder.
  EXPECT_EQ(QDir(QString::fromStdString(root + "/data/Ostrevan")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"NuvrelAds"});
  const std::string local = readFile(cache + "adlist.txt");
  EXPECT_NE(local.find("a1.jpg http://one.example/ 5\n"), std::string::npos) << local;
  EXPECT_NE(local.find("a3.jpg http://three.example/ 7\n"), std::string::npos) << local;

  // Again: the cached pictures are asked for with their date and not sent again.
  const auto before = QFileInfo(QString::fromStdString(cache + "a1.jpg")).lastModified();
  banner = fetched("/list.txt");
  EXPECT_EQ(adsOf(*banner), kThreeAds);
  // An unchanged time shows that the second fetch did not write the picture again.
  EXPECT_EQ(QFileInfo(QString::fromStdString(cache + "a1.jpg")).lastModified(), before);
  const std::string requests = readFile(root + "/requests.log");
  const std::size_t second = requests.rfind("/a1.jpg ");
  ASSERT_NE(second, std::string::npos);
  // The log line holds the path, a blank and the date sent. The 8 skips "/a1.jpg " and the length
  // stops before the line's end: with the path at 100 and the line break at 137, 29 characters
  // remain. The search from the end picks the latest request.
  const std::string since = requests.substr(second + 8, requests.find('\n', second) - second - 8);
  EXPECT_EQ(since.size(), 29u) << since;  // "Tue, 01 Jan 2008 12:00:00 GMT"
  EXPECT_EQ(since.substr(since.size() - 4), " GMT");

  // The list missing on the server (404): the last list and pictures serve.
  banner = fetched("/missing.txt");
  EXPECT_EQ(adsOf(*banner), kThreeAds);
  // The server down: the same, offline.
  stopServer();
  banner = fetched("/list.txt");
  EXPECT_EQ(adsOf(*banner), kThreeAds);
}

TEST_F(Banner, LinksToAnythingButAWebPageAreDroppedAndNotCached) {
  const std::string host = "http://127.0.0.1:" + port;
  // The first picture is listed twice, both times with a link that is refused, so no line gives a
  // reason to fetch it.
  writeFile(served + "/links.txt",
            QByteArray::fromStdString(host + "/a1.jpg javascript:alert(1) 5\n" + host +
                                      "/a2.jpg file:///etc/passwd 5\n" + host + "/A3.JPG https://three.example/ 7\n" +
                                      "# a note\n" + host + "/a1.jpg \"smb://server/share\" 5\n"));
  auto banner = fetched("/links.txt");
  EXPECT_EQ(adsOf(*banner), (std::vector<std::pair<std::string, std::uint32_t>>{{"https://three.example/", 7000}}));
  // Only the kept line is cached: offline, nothing else comes back.
  EXPECT_EQ(readFile(cache + "adlist.txt"), "a3.jpg https://three.example/ 7\n");
  // A picture of a dropped line is not fetched at all.
  EXPECT_EQ(readFile(root + "/requests.log").find("/a1.jpg"), std::string::npos);
  EXPECT_EQ(readFile(root + "/requests.log").find("/a2.jpg"), std::string::npos);

  // A local list cached before links were checked is read with the same rule.
  writeFile(cache + "a1.jpg", jpeg(Qt::red));
  // The picture was put back by hand because the fetch above did not download it. Its last line is
  // the one usable entry, so exactly one ad must come from the cache.
  writeFile(cache + "adlist.txt",
            "a1.jpg javascript:alert(1) 5\na1.jpg \"file:///etc/passwd\" 5\n"
            "a1.jpg http://one.example/ 5\n");
  stopServer();
  banner = fetched("/links.txt");
  EXPECT_EQ(adsOf(*banner), (std::vector<std::pair<std::string, std::uint32_t>>{{"http://one.example/", 5000}}));
  EXPECT_EQ(banner->rotator().HRef(), "http://one.example/");
}

TEST_F(Banner, WithoutServerOrCacheTheDefaultPictureStays) {
  // Stopped before the first fetch, so nothing has been cached yet and the banner has neither
  // source to fall back on.
  stopServer();
  auto banner = fetched("/list.txt");
  EXPECT_TRUE(banner->rotator().ads().empty());
  EXPECT_EQ(banner->rotator().index(), -1);
  EXPECT_EQ(banner->rotator().HRef(), "https://nuvrel.example/?ref=552");
}

TEST_F(Banner, ClosingWhileTheServerNeverAnswersDoesNotWait) {
  auto banner = std::make_unique<app::AdBanner>(QString::fromStdString("http://127.0.0.1:" + port + "/never"),
                                                QString::fromStdString(cache));
  // The helper that waits for the fetch is not used here, as it would block on this address.
  banner->Loaded();
  banner.reset();  // returns: the fetch is stopped, not waited for to its end
  // Reaching this line is the check: a destructor that waited for the reply would hang the test
  // instead of failing an expectation.
  SUCCEED();
}

}  // namespace
}  // namespace nuvrel
