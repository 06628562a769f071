#pragma once

namespace nuvrel::app {

// The product's web site and support address, in one place.
inline constexpr const char* kWebSite = "https://nuvrel.example";
inline constexpr const char* kHelpPath = "/help/";
inline constexpr const char* kDownloadPath = "/download.html";
inline constexpr const char* kSupportMail = "support@nuvrel.example";
// The ad server; the list's address is the setting "ad_list" when present.
inline constexpr const char* kAdListUrl = "http://ads.nuvrel.example/ads/nuv_ad_list.txt";
inline constexpr const char* kAdCacheDir = ".\\NuvrelAds";

}  // namespace nuvrel::app
