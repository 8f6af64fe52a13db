#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace olvik {

// Downloads remote images of mail over HTTP(S) as the mail view would: its
// User-Agent (kMailUserAgent), no Referer and no cookies, kept or sent; status 200 only, the body as bytes, cut
// off as soon as it (or its announced length) exceeds the size limit. Each
// request also has a time limit, so a host that never answers cannot hold a
// download slot for ever. `get` fails with std::runtime_error on any of these;
// the request is aborted when the limit is hit. Event-loop thread; lives as
// long as its owner (requests in flight are aborted when it goes).
class RemoteImageClient {
public:
  static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
  static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

  explicit RemoteImageClient(std::chrono::milliseconds timeout = kDefaultTimeout, qint64 maxBytes = kMaxBytes);
  ~RemoteImageClient();

  // The body of a 200 answer (possibly empty).
  QCoro::Task<QByteArray> get(QString url);

private:
  std::unique_ptr<QNetworkAccessManager> m_network;
  std::chrono::milliseconds m_timeout;
  qint64 m_maxBytes;
};

} // namespace olvik
