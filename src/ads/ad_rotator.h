#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nuvrel::ads {

// One ad: where a click leads, its cached picture, how long it shows (ms).
struct TAd {
  std::string HRef;
  std::string ImageSrc;
  std::uint32_t Interval = 0;
};

// The banner's rotation without widgets: which ad shows, for how long, and
// when the ad list is to be fetched again. Time is given by the caller (the
// window's clock, or a test's), in milliseconds.
class TAdRotator {
 public:
  // Whether the picture file of an ad can be shown.
  using PictureCheck = std::function<bool(const std::string& imageSrc)>;

  TAdRotator(std::string defaultHRef, PictureCheck canShow);

  // Display time of the default picture; 0 is refused with "Invalid property value".
  void setInterval(std::uint32_t ms);
  [[nodiscard]] std::uint32_t interval() const { return m_interval; }
  // A new list address or cache folder empties the collection.
  void setAdListUrl(const std::string& url);
  void setLocalCacheDir(const std::string& folder);
  // Turning rotation on steps forward at once.
  void setActive(bool active, std::int64_t now);

  // The window is built: rotation starts. True when a fetch is to start.
  bool Loaded(std::int64_t now);
  // One step forward or back; true when a fetch of the list is to start
  // (there is no ad yet).
  bool Rotate(bool forward, std::int64_t now);
  // An ad the fetch delivered; the first one replaces the default picture.
  void AddAd(TAd ad, std::int64_t now);
  // The timer: steps forward once the shown picture's time is up; true when
  // a fetch is to start.
  bool Tick(std::int64_t now);

  [[nodiscard]] int index() const { return m_index; }  // -1: the default picture
  [[nodiscard]] const std::string& HRef() const { return m_href; }
  // The picture file shown; "" for the default picture.
  [[nodiscard]] const std::string& picture() const { return m_picture; }
  // When the shown picture's time is up; nothing while rotation is off.
  [[nodiscard]] std::optional<std::int64_t> deadline() const { return m_deadline; }
  [[nodiscard]] const std::vector<TAd>& ads() const { return m_ads; }
  [[nodiscard]] const std::string& adListUrl() const { return m_adListUrl; }
  [[nodiscard]] const std::string& localCacheDir() const { return m_localCacheDir; }

 private:
  void ShowAd(int index, std::int64_t now);

  std::string m_defaultHRef;
  PictureCheck m_canShow;
  std::vector<TAd> m_ads;
  int m_index = -1;
  std::string m_href;
  std::string m_picture;
  std::uint32_t m_interval = 30000;
  bool m_active = true;
  bool m_loaded = false;
  std::optional<std::int64_t> m_deadline;
  std::string m_adListUrl;
  std::string m_localCacheDir;
};

}  // namespace nuvrel::ads
