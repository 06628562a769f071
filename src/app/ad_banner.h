#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <memory>

#include "ads/ad_rotator.h"

namespace nuvrel::app {

class UpdateThread;

// The rotating picture banner of the top bar: each ad's picture stretched
// over the banner for its own time, the click opening its link; the ad list
// and pictures come from a background fetch and its cache.
class AdBanner final : public QLabel {
  Q_OBJECT

 public:
  AdBanner(QString adListUrl, QString cacheFolder, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(AdBanner)
  // Stops the fetch; the window's close never waits on the network.
  ~AdBanner() override;

  // The window is built: the rotation and the first fetch start.
  void Loaded();
  void Rotate(bool forward);
  // The words of the picture shown while no ad has come, in the window's language.
  void setPlaceholderCaption(const QString& caption);
  [[nodiscard]] const ads::TAdRotator& rotator() const { return m_rotator; }
  // Waits, handling events, until no fetch runs (for tests and the end).
  void waitForFetch();
  // Asks a running fetch to stop and waits for it, handling events meanwhile.
  void stopFetch();

 signals:
  void rotated();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void show_current();
  void showPlaceholder();
  void startFetch();
  void armTimer();
  [[nodiscard]] std::int64_t now() const { return m_clock.elapsed(); }

  QString m_adListUrl;
  QString m_cacheFolder;
  ads::TAdRotator m_rotator;
  QPixmap m_defaultPicture;
  QString m_placeholderCaption;
  QTimer m_timer;
  QElapsedTimer m_clock;
  // The running or last fetch; it is stopped and freed before the next one.
  std::unique_ptr<UpdateThread> m_thread;
};

}  // namespace nuvrel::app
