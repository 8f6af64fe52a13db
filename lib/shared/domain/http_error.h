#pragma once

#include <QByteArray>
#include <QNetworkReply>

#include <optional>
#include <stdexcept>
#include <string>

namespace olvik {

// A failure reported by HttpClient: no connection, a TLS failure, no answer in
// time, an answer too large, or an answer with a non-2xx status. For a status
// failure the answer body is kept (bounded) so a caller can read an error
// object from it. The text never holds the body, a header or a query string,
// so no token or secret can leak through it.
class HttpError : public std::runtime_error {
public:
  enum class Kind { connection, tls, timeout, tooLarge, status };

  HttpError(Kind kind, std::string text, std::optional<int> status = std::nullopt, QByteArray body = {},
            QNetworkReply::NetworkError networkError = QNetworkReply::NoError);

  Kind kind() const { return m_kind; }
  std::optional<int> status() const { return m_status; }
  const QByteArray &body() const { return m_body; }
  QNetworkReply::NetworkError networkError() const { return m_networkError; }

private:
  Kind m_kind;
  std::optional<int> m_status;
  QByteArray m_body;
  QNetworkReply::NetworkError m_networkError;
};

} // namespace olvik
