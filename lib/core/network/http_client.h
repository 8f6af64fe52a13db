#pragma once

#include "shared/domain/http_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace olvik {

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;                                     // absolute, or relative to the client's base address
  QList<QPair<QByteArray, QByteArray>> headers; // besides the User-Agent
  QByteArray body;                              // sent when not empty
  QByteArray contentType;                       // for the body
  // The whole request, from sending to the last byte of the answer, must fit in
  // this time; there is no request without a deadline.
  std::chrono::milliseconds timeout{60'000};
  qint64 maxBodyBytes = 8 * 1024 * 1024;
  // Redirects are refused unless asked for: an authenticated call must never
  // carry its bearer header to wherever a redirect points.
  QNetworkRequest::RedirectPolicy redirects = QNetworkRequest::ManualRedirectPolicy;
};

struct HttpResponse {
  int status = 0;
  QByteArray body;
  QUrl url; // where the answer came from, after any redirects
};

// Minimal HTTPS client over QNetworkAccessManager: a default User-Agent, a base
// address, a whole-request deadline and a cap on the answer size for every
// request. Certificates are always verified (the access manager's defaults).
// Created and used on the event-loop thread; requests still in flight when the
// client is destroyed keep its access manager alive until they finish.
class HttpClient {
public:
  explicit HttpClient(QUrl baseUrl = {}, QByteArray userAgent = {});
  ~HttpClient();

  const QUrl &baseUrl() const { return m_baseUrl; }
  // For the end-to-end host: requests from now on go to another address.
  void setBaseUrl(QUrl baseUrl) { m_baseUrl = std::move(baseUrl); }

  // The answer of a 2xx status; every other outcome is an HttpError.
  QCoro::Task<HttpResponse> send(HttpRequest request);

private:
  QUrl m_baseUrl;
  QByteArray m_userAgent;
  std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace olvik
