#pragma once

namespace nuvrel::app {

// The product's web site and support address, in one place.
inline constexpr const char* kWebSite = "https://nuvrel.example";
inline constexpr const char* kHelpPath = "/help/";
inline constexpr const char* kDownloadPath = "/download.html";
inline constexpr const char* kSupportMail = "support@nuvrel.example";

}  // namespace nuvrel::app
