#pragma once

#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace nuvrel::app {

// Fetches the ad list and its pictures into the cache folder on a thread of
// its own, and hands each ad to the window thread. Every failure is quiet
// (a debug line in the "nuvrel.ads" logging category says what failed).
class UpdateThread final : public QThread {
  Q_OBJECT

 public:
  // Called on the window thread for each ad: link, cached picture, seconds.
  using PostAd = std::function<void(const QString& link, const QString& picture, unsigned seconds)>;

  UpdateThread(QString adListUrl, QString cacheFolder, QObject* receiver, PostAd post);

  // Asks the thread to end at its next check; an ad posted from then on is dropped.
  void requestStop() { m_stop->store(true); }

 protected:
  void run() override;

 private:
  void post(const QString& link, const QString& picture, unsigned seconds);
  void postFromLocalList();

  QString m_adListUrl;
  QString m_cacheFolder;
  QPointer<QObject> m_receiver;
  PostAd m_post;
  std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace nuvrel::app
