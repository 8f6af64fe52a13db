#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace olvik {

// The answer to a request that goes no further than its request line and
// headers: a status and the one header it may carry.
struct McpEarlyAnswer {
  int status = 0;
  QByteArray header = {};
  QByteArray headerValue = {};
  bool operator==(const McpEarlyAnswer &) const = default;
};

// What the agent server checks before it reads a body, in this order: a
// loopback peer, the path "/mcp" (404), a local Origin (403), the bearer token
// compared in constant time (401), POST (405); a header read there (or the
// body's length) given twice answers 500.
// Pure; any thread. Header names compare without regard to case.
struct McpRequestHead {
  QByteArray method;
  QByteArray path; // without the query
  QByteArray remoteAddress;
  QList<QPair<QByteArray, QByteArray>> headers;
};
std::optional<McpEarlyAnswer> checkMcpRequest(const McpRequestHead &request, const QByteArray &token);

// "Bearer " + token, compared so that the time taken does not tell where the
// first difference lies.
bool mcpAuthorizationMatches(const QByteArray &header, const QByteArray &token);
// Absent, or a URI whose host is localhost, 127.0.0.1 or [::1], with any scheme and port.
bool mcpOriginAllowed(const std::optional<QByteArray> &origin);

inline constexpr qsizetype kMcpMaxBody = 1'048'576;

} // namespace olvik
