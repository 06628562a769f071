// The banner's list rules, cache names and rotation, without widgets or network.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "ads/ad_list.h"
#include "ads/ad_rotator.h"

namespace nuvrel::ads {
namespace {

TEST(AdList, UsableLinesAndTheirLocalForm) {
  const auto ad = ParseAdLine("http://ads.example/img/AD1.JPG http://site.example/?a=1 15");
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->localName, "ad1.jpg");
  EXPECT_EQ(ad->seconds, 15u);
  EXPECT_EQ(LocalListLine(*ad), "ad1.jpg http://site.example/?a=1 15");
  // The local form reads back to the same ad.
  const auto again = ParseAdLine(LocalListLine(*ad));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->localName, "ad1.jpg");
  EXPECT_EQ(again->link, ad->link);

  EXPECT_EQ(ParseAdLine("http://a/x.jpg http://l/ abc")->seconds, 30u);          // no number: 30 s
  EXPECT_EQ(ParseAdLine("http://a/x.jpeg http://l/ 99999999")->seconds, 3600u);  // held to an hour
  EXPECT_EQ(ParseAdLine("http://a/x.jpg http://l/ 0")->seconds, 1u);
  EXPECT_EQ(ParseAdLine("\"http://a/b c.jpg\" \"http://l/\" 5 extra")->localName, "b c.jpg");
  EXPECT_EQ(LocalListLine(*ParseAdLine("\"http://a/b c.jpg\" \"http://l/\" 5")), "\"b c.jpg\" http://l/ 5");
  EXPECT_EQ(ParseAdLine("Mixed.jpg http://l/ 5")->localName, "Mixed.jpg");  // no "/": kept whole
  EXPECT_EQ(ParseAdLine("../../x.jpg http://l/ 5")->localName, "x.jpg");    // only the last part names the file

  // Not usable: too few fields, not a JPEG, and names that would leave the cache folder.
  for (const char* line :
       {"http://a/x.jpg http://l/", "http://a/x.png http://l/ 5", "", "   ", "Mixed.JPG http://l/ 5",
        "/etc/passwd http://l/ 5", "http://a/ http://l/ 5", "..\\..\\x.jpg http://l/ 5", "http://a/.. http://l/ 5"}) {
    EXPECT_FALSE(ParseAdLine(line)) << line;
  }
}

TEST(AdList, OnlyWebLinksAreKept) {
  // A click hands the link to the desktop's opener: only a web page may come of it.
  const std::pair<const char*, bool> links[] = {
      {"http://site.example/", true},
      {"https://site.example/a?b=c", true},
      {"HTTPS://SITE.EXAMPLE/", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"mailto:someone@example.org", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"smb://server/share", false},
      {"ftp://files.example/", false},
      {"vscode://file/etc/passwd", false},
      {"link", false},
      {"//site.example/", false},
      {"http:site.example", false},
      {"http://", false},
      {"https:///etc/passwd", false},
      {"\"http://a b.example/\"", false},
      {"http://site.example/\x01", false},
      {" https://site.example/", true},  // a blank before the field only separates it
  };
  for (const auto& [link, kept] : links) {
    const std::string line = std::string("http://ads.example/a.jpg ") + link + " 5";
    const auto ad = ParseAdLine(line);
    EXPECT_EQ(ad.has_value(), kept) << line;
  }
}

TEST(AdList, HttpDateCacheFolderLinesAndStalePictures) {
  EXPECT_EQ(HttpDate(1199188800), "Tue, 01 Jan 2008 12:00:00 GMT");
  EXPECT_EQ(CacheFolder(".\\NuvrelAds", "/home/u/.local/share/Ostrevan"), "/home/u/.local/share/Ostrevan/NuvrelAds/");
  EXPECT_EQ(CacheFolder("/var/cache/ads", "/ignored"), "/var/cache/ads/");
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "x.jpg l 5\r\n";
  EXPECT_EQ(SplitLines(many).size(), kMostListLines);
  EXPECT_EQ(SplitLines("a\r\nb")[0], "a");
  EXPECT_EQ(StaleCachedPictures({"old.jpg", "ad1.jpg", "notes.txt", "b.jpeg"}, {"ad1.jpg l 5", "http://x/B.jpeg l 5"}),
            (std::vector<std::string>{"old.jpg", "b.jpeg"}));
}

TEST(AdRotator, OrderTimesAndTheDefaultPicture) {
  std::vector<std::string> broken;
  TAdRotator banner("http://site.example/?ref=552", [&](const std::string& picture) {
    return std::find(broken.begin(), broken.end(), picture) == broken.end();
  });
  EXPECT_THROW(banner.setInterval(0), std::invalid_argument);
  // Loaded without ads: the default picture for Interval, and a fetch.
  EXPECT_TRUE(banner.Loaded(0));
  EXPECT_EQ(banner.index(), -1);
  EXPECT_EQ(banner.HRef(), "http://site.example/?ref=552");
  EXPECT_EQ(banner.deadline(), 30000);
  EXPECT_FALSE(banner.Tick(29999));
  EXPECT_TRUE(banner.Tick(30000));  // still nothing: fetch again

  // The first ad replaces the default picture at once.
  banner.AddAd({"h0", "/c/a0.jpg", 5000}, 31000);
  EXPECT_EQ(banner.index(), 0);
  EXPECT_EQ(banner.deadline(), 36000);
  banner.AddAd({"h1", "/c/a1.jpg", 7000}, 32000);
  banner.AddAd({"h2", "/c/a2.jpg", 9000}, 33000);
  EXPECT_FALSE(banner.Tick(36000));
  EXPECT_EQ(banner.index(), 1);
  EXPECT_EQ(banner.deadline(), 43000);
  EXPECT_FALSE(banner.Tick(43000));
  EXPECT_EQ(banner.HRef(), "h2");
  EXPECT_FALSE(banner.Tick(52000));
  EXPECT_EQ(banner.index(), 0);  // wraps

  // By hand: ad 1, back to 0, back again to the last.
  banner.Rotate(true, 53000);
  banner.Rotate(false, 53000);
  EXPECT_EQ(banner.index(), 0);
  banner.Rotate(false, 53000);
  EXPECT_EQ(banner.index(), 2);

  // A picture that does not load: the default for Interval, then ad 0 again.
  broken.push_back("/c/a0.jpg");
  banner.Rotate(true, 60000);
  EXPECT_EQ(banner.index(), -1);
  EXPECT_EQ(banner.deadline(), 90000);
  broken.clear();
  banner.Tick(90000);
  EXPECT_EQ(banner.index(), 0);

  // Off: no deadline; on again steps forward at once.
  banner.setActive(false, 91000);
  EXPECT_FALSE(banner.deadline());
  banner.setActive(true, 92000);
  EXPECT_EQ(banner.index(), 1);
  // A new list address empties the collection.
  banner.setAdListUrl("http://ads.example/ads/nuv_ad_list.txt");
  EXPECT_TRUE(banner.ads().empty());
}

}  // namespace
}  // namespace nuvrel::ads
