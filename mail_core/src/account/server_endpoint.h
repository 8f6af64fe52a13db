#pragma once

#include "util/json_fields.h"

#include <QHashFunctions>
#include <QString>

#include <array>

namespace olvik {

// How a connection to a mail server is secured. A plain value; any thread.
class ConnectionSecurity {
public:
  enum Value : quint8 {
    tls,      // TLS from the first byte
    starttls, // plain connection upgraded with STARTTLS
  };
  static constexpr std::array<Value, 2> values{tls, starttls};

  constexpr ConnectionSecurity(Value value = tls) : m_value(value) {}
  constexpr operator Value() const { return m_value; }

  QString wireName() const;
  // `starttls` only for exactly "starttls"; `tls` for anything else, also a null text.
  static ConnectionSecurity parse(const QString &text);

private:
  Value m_value;
};

// Host, port and security of an IMAP or SMTP server. A plain value; any thread.
struct ServerEndpoint {
  QString host;
  int port = 0;
  ConnectionSecurity security;

  // "host:port (security)"
  QString toString() const;

  json::Json toJson() const;
  // Requires "host" (text) and "port" (any number); a missing or unknown "security" is `tls`.
  static ServerEndpoint fromJson(const json::Json &json);

  bool operator==(const ServerEndpoint &other) const {
    return host == other.host && port == other.port && security == other.security;
  }
};

size_t qHash(const ServerEndpoint &endpoint, size_t seed = 0);

} // namespace olvik
