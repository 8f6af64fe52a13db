#include "features/agent/domain/mcp_http_checks.h"

#include <QHostAddress>
#include <QUrl>

namespace olvik {

namespace {

// How often a header occurs, and its value when it does.
std::pair<int, QByteArray> headerOf(const McpRequestHead &request, const char *name) {
  int count = 0;
  QByteArray value;
  for (const auto &[key, headerValue] : request.headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) {
      ++count;
      value = headerValue;
    }
  }
  return {count, value};
}

bool loopbackPeer(const QByteArray &address) {
  const QHostAddress peer(QString::fromLatin1(address));
  return !peer.isNull() && peer.isLoopback();
}

} // namespace

bool mcpAuthorizationMatches(const QByteArray &header, const QByteArray &token) {
  const QByteArray expected = "Bearer " + token;
  if (header.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (qsizetype i = 0; i < expected.size(); ++i) difference |= static_cast<unsigned char>(header[i] ^ expected[i]);
  return difference == 0;
}

bool mcpOriginAllowed(const std::optional<QByteArray> &origin) {
  if (!origin) return true;
  const QUrl url(QString::fromUtf8(*origin), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  const QString host = url.host();
  return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

std::optional<McpEarlyAnswer> checkMcpRequest(const McpRequestHead &request, const QByteArray &token) {
  // Bound to the loopback address, so another peer means something is badly wrong.
  if (!loopbackPeer(request.remoteAddress)) return McpEarlyAnswer{403};
  if (request.path != "/mcp") return McpEarlyAnswer{404};
  // A header given twice is refused where it is read: which value counts is a
  // guess the server will not make.
  const auto [origins, origin] = headerOf(request, "origin");
  if (origins > 1) return McpEarlyAnswer{500};
  if (!mcpOriginAllowed(origins ? std::optional<QByteArray>(origin) : std::nullopt)) return McpEarlyAnswer{403};
  const auto [authorizations, authorization] = headerOf(request, "authorization");
  if (authorizations > 1) return McpEarlyAnswer{500};
  if (!authorizations || !mcpAuthorizationMatches(authorization, token))
    return McpEarlyAnswer{401, "WWW-Authenticate", "Bearer"};
  if (request.method != "POST") return McpEarlyAnswer{405, "Allow", "POST"};
  if (headerOf(request, "content-length").first > 1) return McpEarlyAnswer{500};
  return std::nullopt;
}

} // namespace olvik
