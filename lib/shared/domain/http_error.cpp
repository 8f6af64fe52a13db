/*
 * Hands the text to std::runtime_error and stores the body uncut, so the thrower must bound its
 * size.
 */
#include "shared/domain/http_error.h"

namespace olvik {

HttpError::HttpError(Kind kind, std::string text, std::optional<int> status, QByteArray body,
                     QNetworkReply::NetworkError networkError)
    : std::runtime_error(std::move(text)), m_kind(kind), m_status(status), m_body(std::move(body)),
      m_networkError(networkError) {}

} // namespace olvik
