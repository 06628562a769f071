/*
 * Puts the rotator's choice on a label and gives it a clock, a timer and a fetch thread. A timer
 * tick, Loaded and Rotate take the same path: the rotator steps, a true result starts a fetch, and
 * show_current copies picture and link to the label and arms the timer for the new deadline. Ads
 * from the fetch enter the rotator and go through show_current too.
 */
#include "app/ad_banner.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QUrl>

#include "app/links.h"
#include "app/update_thread.h"

namespace nuvrel::app {
namespace {

QPixmap drawDefaultPicture(const QString& caption) {
  QPixmap picture(468, 60);
  picture.fill(QColor(0x1d, 0x4e, 0x89));
  QPainter painter(&picture);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  // Longer languages take a smaller font, so that the caption stays whole on one line.
  constexpr int kMargin = 12;
  // The caption may take 468 - 2 * 12 = 444 pixels. If even 8 points is too wide, the loop ends
  // with that size and the word wrap below breaks the line.
  for (int points = 16; points >= 8; --points) {
    font.setPointSize(points);
    if (QFontMetrics(font).horizontalAdvance(caption) <= picture.width() - 2 * kMargin) break;
  }
  painter.setFont(font);
  painter.drawText(picture.rect().adjusted(kMargin, 0, -kMargin, 0), Qt::AlignCenter | Qt::TextWordWrap, caption);
  return picture;
}

// Decodes the whole picture rather than its header, so a file that cannot be decoded falls back to
// the default picture.
bool pictureLoads(const std::string& file) { return !QImageReader(QString::fromStdString(file)).read().isNull(); }

}  // namespace

AdBanner::AdBanner(QString adListUrl, QString cacheFolder, QWidget* parent)
    : QLabel(parent),
      m_adListUrl(std::move(adListUrl)),
      m_cacheFolder(std::move(cacheFolder)),
      m_rotator(std::string(kWebSite) + "/?ref=552", pictureLoads),
      m_defaultPicture(drawDefaultPicture(QString())) {
  setObjectName(QStringLiteral("AdRotator"));
  setCursor(Qt::PointingHandCursor);
  setScaledContents(true);
  setMinimumSize(120, 30);
  setMaximumHeight(40);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_rotator.setAdListUrl(m_adListUrl.toStdString());
  m_rotator.setLocalCacheDir(m_cacheFolder.toStdString());
  // Each picture has its own time, so armTimer sets the timer anew for every one.
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    if (m_rotator.Tick(now())) startFetch();
    show_current();
  });
  // The rotator's times count from here; elapsed() has no meaning before start().
  m_clock.start();
  showPlaceholder();
}

// The fetch's callback uses this object, so the fetch must have ended before the members go.
AdBanner::~AdBanner() { stopFetch(); }

void AdBanner::Loaded() {
  if (m_rotator.Loaded(now())) startFetch();
  show_current();
}

void AdBanner::Rotate(bool forward) {
  if (m_rotator.Rotate(forward, now())) startFetch();
  show_current();
}

void AdBanner::setPlaceholderCaption(const QString& caption) {
  m_defaultPicture = drawDefaultPicture(caption);
  // The picture's words, for screen readers, while the picture shows them.
  m_placeholderCaption = caption;
  // While an ad shows, the new picture is only stored and appears when the rotator next falls back
  // to it.
  if (m_rotator.picture().empty()) showPlaceholder();
}

void AdBanner::showPlaceholder() {
  setPixmap(m_defaultPicture);
  setAccessibleName(m_placeholderCaption);
}

void AdBanner::show_current() {
  const std::string& file = m_rotator.picture();
  if (file.empty()) {
    showPlaceholder();
  } else {
    setPixmap(QPixmap(QString::fromStdString(file)));
    setAccessibleName(QString());
  }
  setToolTip(QString::fromStdString(m_rotator.HRef()));
  armTimer();
  emit rotated();
}

void AdBanner::armTimer() {
  // Stopped first, so that no old timeout is left when the rotator has no deadline.
  m_timer.stop();
  if (const auto deadline = m_rotator.deadline())
    m_timer.start(static_cast<int>(std::max<std::int64_t>(0, *deadline - now())));
}

void AdBanner::startFetch() {
  // At most one fetch runs at a time; the former one is ended and freed here.
  stopFetch();
  auto* thread = new UpdateThread(
      m_adListUrl, m_cacheFolder, this, [this](const QString& link, const QString& picture, unsigned seconds) {
        // The fetch gives seconds and the rotator counts milliseconds: 30 becomes 30000.
        m_rotator.AddAd({link.toStdString(), picture.toStdString(), seconds * 1000U}, now());
        show_current();
      });
  m_thread.reset(thread);
  thread->start();
}

// The order matters: the stop flag makes the wait short, and the thread object may be freed only
// once its run has ended.
void AdBanner::stopFetch() {
  if (!m_thread) return;
  m_thread->requestStop();
  waitForFetch();
  m_thread.reset();
}

void AdBanner::waitForFetch() {
  // Handing an ad over waits for this thread, so it must keep handling
  // events while it waits; the stop flag makes the fetch end within moments.
  while (m_thread && !m_thread->wait(10)) QCoreApplication::processEvents();
}

void AdBanner::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  // The link is read at the press, so it belongs to the picture on show, the default one included.
  QDesktopServices::openUrl(QUrl(QString::fromStdString(m_rotator.HRef())));
}

}  // namespace nuvrel::app
