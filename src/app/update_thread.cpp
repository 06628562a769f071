/*
 * Downloads the ad list, refreshes each ad's picture in the cache folder and hands usable ads one
 * at a time to the receiver's thread. When the list cannot be had or is empty, the copy saved by
 * an earlier run is replayed with the pictures already cached. After a full pass the local list is
 * rewritten and stale pictures are deleted. The shared m_stop flag is checked between these steps
 * and during transfers, so a stop takes effect without waiting for a download to end.
 */
#include "app/update_thread.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include "ads/ad_list.h"

Q_LOGGING_CATEGORY(lcAds, "nuvrel.ads", QtWarningMsg)

namespace nuvrel::app {
namespace {

constexpr int kTransferTimeoutMs = 15000;
// How often a running transfer looks at the stop flag, and so about the longest a stop waits on
// the network.
constexpr int kStopCheckMs = 50;
const QString kLocalList = QStringLiteral("adlist.txt");

// One GET, read into memory up to a limit; nothing when it failed, was
// stopped, or grew past the limit. A 304 answers an empty body.
std::optional<QByteArray> fetch(QNetworkAccessManager& network, const QString& url, const QByteArray& accept,
                                const QByteArray& ifModifiedSince, qint64 limit, const std::atomic<bool>& stop) {
  QNetworkRequest request{QUrl(url)};
  request.setRawHeader("Accept", accept);
  if (!ifModifiedSince.isEmpty()) request.setRawHeader("If-Modified-Since", ifModifiedSince);
  // Redirects are not followed: a 3xx answer other than 304 fails the status test below and yields
  // nothing.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Cookies are neither sent nor stored, and cached credentials are not reused.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  request.setTransferTimeout(kTransferTimeoutMs);
  QNetworkReply* reply = network.get(request);
  QByteArray body;
  bool tooLarge = false;
  QEventLoop loop;
  // The limit is checked as data arrives, because a reply may carry no Content-Length or more data
  // than it announced.
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    body += reply->readAll();
    if (body.size() > limit) {
      tooLarge = true;
      reply->abort();
    }
  });
  // Turns down an oversized reply as soon as its headers announce it. A missing length reads as 0
  // and passes, leaving the check to the handler above.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
    if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit) {
      tooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer stopCheck;
  QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
    if (stop.load()) reply->abort();
  });
  stopCheck.start(kStopCheckMs);
  // The local loop makes the asynchronous request act like a blocking call. An abort also emits
  // finished, so each way out ends the loop.
  if (!reply->isFinished()) loop.exec();
  body += reply->readAll();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QNetworkReply::NetworkError error = reply->error();
  reply->deleteLater();
  if (tooLarge || stop.load()) {
    qCDebug(lcAds) << url << (tooLarge ? "is larger than allowed" : "was stopped");
    return std::nullopt;
  }
  // Tested before the general status check, which accepts only 200. The empty array tells the
  // caller to use its cached copy, unlike nullopt, which means failure.
  if (status == 304) return QByteArray();
  if (error != QNetworkReply::NoError || status != 200) {
    qCDebug(lcAds) << url << "failed:" << status << reply->errorString();
    return std::nullopt;
  }
  return body;
}

}  // namespace

UpdateThread::UpdateThread(QString adListUrl, QString cacheFolder, QObject* receiver, PostAd post)
    : m_adListUrl(std::move(adListUrl)),
      m_cacheFolder(std::move(cacheFolder)),
      m_receiver(receiver),
      m_post(std::move(post)) {}

// Blocks until the receiver's thread has run the call, so that thread must keep handling events;
// if it waited for this one to end without doing so, neither could go on.
void UpdateThread::post(const QString& link, const QString& picture, unsigned seconds) {
  if (m_stop->load() || m_receiver.isNull()) return;
  // The hand-over waits for the window thread; an ad that arrives there after
  // a stop is dropped.
  QMetaObject::invokeMethod(
      m_receiver.data(),
      [stop = m_stop, postAd = m_post, link, picture, seconds] {
        // The flag is tested again on the receiving side, since a stop may come while the call is
        // queued. The lambda shares ownership of the flag.
        if (!stop->load()) postAd(link, picture, seconds);
      },
      Qt::BlockingQueuedConnection);
}

// A missing file fails to open and posts nothing, and one over the list limit is not read.
void UpdateThread::postFromLocalList() {
  QFile file(m_cacheFolder + kLocalList);
  if (file.size() > static_cast<qint64>(ads::kMostListBytes) || !file.open(QIODevice::ReadOnly)) return;
  for (const std::string& line : ads::SplitLines(file.readAll().toStdString())) {
    if (m_stop->load()) return;
    // Lines whose picture was never fetched have nothing to show.
    const auto ad = ads::ParseAdLine(line);
    const QString picture = ad ? m_cacheFolder + QString::fromStdString(ad->localName) : QString();
    if (ad && QFileInfo::exists(picture)) post(QString::fromStdString(ad->link), picture, ad->seconds);
  }
}

void UpdateThread::run() {
  if (!QDir().mkpath(m_cacheFolder)) {
    qCDebug(lcAds) << "cannot make the cache folder" << m_cacheFolder;
    return;
  }
  // Created inside run so that it belongs to this thread; the UpdateThread object itself lives in
  // the thread that created it.
  QNetworkAccessManager network;
  const auto list = fetch(network, m_adListUrl, "*/*", {}, static_cast<qint64>(ads::kMostListBytes), *m_stop);
  if (!list || list->isEmpty()) {
    postFromLocalList();
    return;
  }
  std::vector<std::string> lines = ads::SplitLines(list->toStdString());
  // The local list keeps only usable lines: one whose link leads to no web
  // page must not come back from it offline either.
  std::erase_if(lines, [](const std::string& line) { return !ads::ParseAdLine(line); });
  for (std::string& line : lines) {
    // Leaves the loop rather than the method, so the local list is still saved, with the lines not
    // yet reached kept as they were downloaded.
    if (m_stop->load()) break;
    const auto ad = ads::ParseAdLine(line);
    if (!ad) continue;
    const QString cached = m_cacheFolder + QString::fromStdString(ad->localName);
    const QFileInfo info(cached);
    // The cached file's own modification time makes the request conditional. Without a cached
    // file, no date is sent and the whole picture is asked for.
    const QByteArray since =
        info.exists() ? QByteArray::fromStdString(ads::HttpDate(info.lastModified().toSecsSinceEpoch())) : QByteArray();
    const auto picture = fetch(network, QString::fromStdString(ad->pictureAddress), "image/jpeg,image/pjpeg", since,
                               static_cast<qint64>(ads::kMostPictureBytes), *m_stop);
    if (!picture) continue;
    if (!picture->isEmpty()) {
      // Only a picture that decodes is kept.
      if (QImage::fromData(*picture).isNull()) {
        qCDebug(lcAds) << ad->pictureAddress.c_str() << "does not decode";
        continue;
      }
      // The data reaches the cached name only on commit, so a failed write leaves the earlier
      // picture whole.
      QSaveFile out(cached);
      if (!out.open(QIODevice::WriteOnly) || out.write(*picture) != picture->size() || !out.commit()) continue;
    } else if (!info.exists()) {
      continue;
    }
    post(QString::fromStdString(ad->link), cached, ad->seconds);
    // Only an ad whose picture is now in the cache has its line rewritten in the local form.
    line = ads::LocalListLine(*ad);
  }
  QSaveFile localList(m_cacheFolder + kLocalList);
  if (localList.open(QIODevice::WriteOnly)) {
    for (const std::string& line : lines) localList.write(QByteArray::fromStdString(line + "\n"));
    localList.commit();
  }
  // A stopped run deletes nothing from the cache.
  if (m_stop->load()) return;
  QStringList cachedNames = QDir(m_cacheFolder).entryList({QStringLiteral("*.jpeg")}, QDir::Files);
  cachedNames += QDir(m_cacheFolder).entryList({QStringLiteral("*.jpg")}, QDir::Files);
  std::vector<std::string> names;
  for (const QString& name : cachedNames) names.push_back(name.toStdString());
  for (const std::string& stale : ads::StaleCachedPictures(names, lines)) {
    if (m_stop->load()) return;
    QFile::remove(m_cacheFolder + QString::fromStdString(stale));
  }
}

}  // namespace nuvrel::app
