/*
 * Fetches one image per call through a shared network manager whose jar keeps no cookies. A call
 * checks the address, starts the request and suspends until the reply finishes; meanwhile a
 * progress handler and a timer may abort it. An abort also finishes the reply, so success, failure
 * and both limits meet in the same checks after the wait.
 */
#include "features/mail/data/remote_image_client.h"

#include "features/mail/domain/mail_user_agent.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace olvik {

namespace {

// A cookie one image's host sets would otherwise come back with the next
// mail's images, tying the two mails (and their readings) together.
class NoCookieJar : public QNetworkCookieJar {
public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

} // namespace

RemoteImageClient::RemoteImageClient(std::chrono::milliseconds timeout, qint64 maxBytes)
    : m_network(std::make_unique<QNetworkAccessManager>()), m_timeout(timeout), m_maxBytes(maxBytes) {
  // The manager takes ownership of the jar, so nothing else deletes it.
  m_network->setCookieJar(new NoCookieJar(m_network.get()));
}

// Defined here, where QNetworkAccessManager is a complete type, as unique_ptr needs to delete it.
RemoteImageClient::~RemoteImageClient() = default;

QCoro::Task<QByteArray> RemoteImageClient::get(QString url) {
  const QUrl target(url);
  if (!target.isValid() || (target.scheme() != u"https" && target.scheme() != u"http")) {
    throw std::runtime_error("Адрес картинки не поддерживается");
  }
  QNetworkRequest request(target);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kMailUserAgent));
  request.setTransferTimeout(int(m_timeout.count()));

  QNetworkReply *reply = m_network->get(request);
  auto tooLarge = std::make_shared<bool>(false);
  const qint64 maxBytes = m_maxBytes;
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [tooLarge, reply, maxBytes](qint64 received, qint64 total) {
                     // The total is -1 while the length is unknown, so then only the received
                     // bytes count.
                     if (received > maxBytes || total > maxBytes) {
                       *tooLarge = true;
                       reply->abort();
                     }
                   });
  // The transfer time-out only notices silence; this also cuts off a host that trickles.
  auto *deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
  deadline->start(m_timeout);

  auto finished = qCoro(reply).waitForFinished();
  co_await finished;
  deadline->stop();
  // Deletion waits for the event loop, so the reply can still be read below, where nothing
  // suspends.
  reply->deleteLater();

  // Tested before the reply's error, since the abort sets one too and would hide the real reason.
  if (*tooLarge) throw std::runtime_error("Картинка больше 5 МБ");
  if (reply->error() != QNetworkReply::NoError) {
    throw std::runtime_error("Картинка не загрузилась: " + reply->errorString().toStdString());
  }
  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
    throw std::runtime_error("Сервер картинки ответил не 200");
  }
  co_return reply->readAll();
}

} // namespace olvik
