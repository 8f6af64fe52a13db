/*
 * Sends one request and returns its response, or throws an HttpError whose kind tells what went
 * wrong. Limits on time and size abort the reply while it runs and leave a flag behind. After the
 * wait the outcome is sorted in a fixed order: the flags, then a missing status, the body's size,
 * the status, and last a broken transfer.
 */
#include "core/network/http_client.h"

#include <QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QTimer>

namespace olvik {

namespace {

struct ReplyDeleter {
  void operator()(QNetworkReply *reply) const {
    // The connected lambdas refer to locals of send(), so they must be cut off before those locals
    // go. The deletion itself is delayed because the coroutine may be resumed from within one of
    // the reply's own signals.
    reply->disconnect();
    reply->deleteLater();
  }
};

bool isTlsError(QNetworkReply::NetworkError error) {
  // A redirect from an encrypted address to a plain one counts as a failure of the secure
  // connection too.
  return error == QNetworkReply::SslHandshakeFailedError || error == QNetworkReply::InsecureRedirectError;
}

// "GET /v1/path" without the query, which may carry codes or tokens.
std::string describe(const QByteArray &method, const QUrl &url) {
  return (QString::fromLatin1(method) + u' ' + url.host() + url.path()).toStdString();
}

// The error's name only: Qt's error strings may quote the whole address.
std::string errorName(QNetworkReply::NetworkError error) {
  const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
  return name ? name : std::to_string(int(error));
}

} // namespace

HttpClient::HttpClient(QUrl baseUrl, QByteArray userAgent)
    : m_baseUrl(std::move(baseUrl)), m_userAgent(std::move(userAgent)),
      m_network(std::make_shared<QNetworkAccessManager>()) {}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  // Keeps the access manager (and with it the reply) alive if the client goes away meanwhile.
  const std::shared_ptr<QNetworkAccessManager> network = m_network;

  QUrl url = request.url;
  if (url.isRelative()) {
    // The parts are joined as text, not resolved, so that a path in the base is kept: a base
    // ending in "/api/" and "/v1/x" give "/api/v1/x". A relative address therefore has to bring
    // its own leading slash.
    QString base = m_baseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(u'/')) base.chop(1);
    url = QUrl(base + request.url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
  }

  QNetworkRequest netRequest(url);
  if (!m_userAgent.isEmpty()) netRequest.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
  if (!request.contentType.isEmpty()) netRequest.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
  // Set after the two headers above, so a header of the same name given in the request replaces
  // them.
  for (const auto &[name, value] : request.headers) netRequest.setRawHeader(name, value);
  netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.redirects);
  netRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

  // A GET that carries a body also takes the general way, since get() is called here without one.
  std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
      request.body.isEmpty() && request.method == "GET"
          ? network->get(netRequest)
          : network->sendCustomRequest(netRequest, request.method, request.body));

  // Both limits end in abort(), which looks the same from the reply's error; the flags keep the
  // reason.
  bool timedOut = false;
  bool tooLarge = false;
  QNetworkReply *raw = reply.get();
  const qint64 maxBytes = request.maxBodyBytes;
  // A declared length over the limit ends the request before the body is read. Exactly the limit
  // is still accepted.
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, maxBytes, &tooLarge] {
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBytes && !tooLarge) {
      tooLarge = true;
      raw->abort();
    }
  });
  // Covers a response that declares no length, by counting what has arrived.
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, maxBytes, &tooLarge](qint64 received, qint64) {
    if (received > maxBytes && !tooLarge) {
      tooLarge = true;
      raw->abort();
    }
  });
  // Limits the whole exchange, redirects and body included; data coming in does not restart it.
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &timedOut] {
    timedOut = true;
    raw->abort();
  });
  deadline.start(request.timeout);

  // A reply that has ended already is not waited for.
  if (!raw->isFinished()) co_await qCoro(raw).waitForFinished();
  deadline.stop();
  raw->disconnect();

  // Looked at before the status, because the headers may have arrived with a good status before
  // the time ran out.
  if (timedOut)
    throw HttpError(HttpError::Kind::timeout, "Нет ответа вовремя: " + describe(request.method, url), std::nullopt, {},
                    QNetworkReply::TimeoutError);
  if (tooLarge) throw HttpError(HttpError::Kind::tooLarge, "Слишком большой ответ: " + describe(request.method, url));

  const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Without a status no HTTP answer came at all, so the network error decides the kind.
  if (!statusAttribute.isValid()) {
    const QNetworkReply::NetworkError error = raw->error();
    if (isTlsError(error))
      throw HttpError(HttpError::Kind::tls,
                      "Не удалось установить защищённое соединение: " + describe(request.method, url), std::nullopt, {},
                      error);
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
      throw HttpError(HttpError::Kind::timeout, "Нет ответа вовремя: " + describe(request.method, url), std::nullopt,
                      {}, error);
    throw HttpError(HttpError::Kind::connection,
                    "Нет связи с сервером (" + errorName(error) + "): " + describe(request.method, url), std::nullopt,
                    {}, error);
  }

  const int status = statusAttribute.toInt();
  QByteArray body = raw->readAll();
  // The final check, on the bytes really read out, whatever the progress signals reported.
  if (body.size() > maxBytes)
    throw HttpError(HttpError::Kind::tooLarge, "Слишком большой ответ: " + describe(request.method, url));
  // A redirect that was not followed ends here as well, for example 302. The error keeps the
  // status and the body so that the caller can read the server's explanation.
  if (status < 200 || status > 299) {
    throw HttpError(HttpError::Kind::status,
                    "Сервер ответил " + std::to_string(status) + ": " + describe(request.method, url), status,
                    std::move(body), raw->error());
  }
  // A body cut short by a dropped connection still carries a 2xx status line.
  if (raw->error() != QNetworkReply::NoError)
    throw HttpError(HttpError::Kind::connection,
                    "Соединение оборвалось (" + errorName(raw->error()) + "): " + describe(request.method, url),
                    std::nullopt, {}, raw->error());
  // The address is the reply's own, which after redirects is the last one and not the one asked
  // for.
  co_return HttpResponse{status, std::move(body), raw->url()};
}

} // namespace olvik
