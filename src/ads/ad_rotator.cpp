/*
 * Decides which ad the banner shows and when its time is up. Rotate picks the neighbouring index
 * and ShowAd then sets index, link, picture and deadline together, so these four always describe
 * the same picture. Nothing here fetches: a true result asks the caller to do so, and the ads come
 * back through AddAd.
 */
#include "ads/ad_rotator.h"

#include <stdexcept>
#include <utility>

namespace nuvrel::ads {

// m_href copies the member, not the parameter, which has been moved from by then; this needs
// m_defaultHRef declared before m_href.
TAdRotator::TAdRotator(std::string defaultHRef, PictureCheck canShow)
    : m_defaultHRef(std::move(defaultHRef)), m_canShow(std::move(canShow)), m_href(m_defaultHRef) {}

void TAdRotator::setInterval(std::uint32_t ms) {
  // With 0 the default picture's deadline would be due at once, at every step.
  if (ms == 0) throw std::invalid_argument("Invalid property value");
  m_interval = ms;
}

// The picture on show and its deadline stay until the next step.
void TAdRotator::setAdListUrl(const std::string& url) {
  m_adListUrl = url;
  m_ads.clear();
}

void TAdRotator::setLocalCacheDir(const std::string& folder) {
  m_localCacheDir = folder;
  m_ads.clear();
}

void TAdRotator::setActive(bool active, std::int64_t now) {
  const bool turnedOn = active && !m_active;
  m_active = active;
  if (!active) m_deadline.reset();
  if (turnedOn) Rotate(true, now);
}

bool TAdRotator::Loaded(std::int64_t now) {
  m_loaded = true;
  return m_active && Rotate(true, now);
}

// With three ads, forward from 2 wraps to 0 and back from 0 wraps to 2. Without ads the target
// stays -1, the default picture.
bool TAdRotator::Rotate(bool forward, std::int64_t now) {
  const auto n = static_cast<int>(m_ads.size());
  int target = -1;
  if (n > 0) {
    target = forward ? m_index + 1 : m_index - 1;
    if (target >= n) target = 0;
    if (target < 0) target = n - 1;
  }
  ShowAd(target, now);
  return n == 0;
}

void TAdRotator::AddAd(TAd ad, std::int64_t now) {
  m_ads.push_back(std::move(ad));
  if (m_index == -1) ShowAd(0, now);
}

bool TAdRotator::Tick(std::int64_t now) {
  // A call before the time is up changes nothing, so the caller can arm its timer again from the
  // same deadline.
  if (!m_deadline || now < *m_deadline) return false;
  m_deadline.reset();
  return m_active && Rotate(true, now);
}

void TAdRotator::ShowAd(int index, std::int64_t now) {
  std::uint32_t shows = m_interval;
  if (index >= 0 && index < static_cast<int>(m_ads.size()) &&
      m_canShow(m_ads[static_cast<std::size_t>(index)].ImageSrc)) {
    const TAd& ad = m_ads[static_cast<std::size_t>(index)];
    m_index = index;
    m_href = ad.HRef;
    m_picture = ad.ImageSrc;
    shows = ad.Interval;
  } else {
    // The default picture, also for an ad whose picture does not load.
    m_index = -1;
    m_href = m_defaultHRef;
    m_picture.clear();
  }
  // Before Loaded a picture can be chosen, but its time does not start to run.
  if (!m_loaded) return;
  if (m_active) {
    m_deadline = now + shows;
  } else {
    m_deadline.reset();
  }
}

}  // namespace nuvrel::ads
