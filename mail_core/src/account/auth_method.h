#pragma once

#include <QString>

#include <array>

namespace olvik {

// How an account signs in to its mail servers. Only the wire name is ever
// stored or sent. A plain value; any thread.
class AuthMethod {
public:
  enum Value : quint8 {
    password,    // "password": a mailbox or application password
    oauthGoogle, // "oauth_google": Google OAuth 2.0 tokens
    oauthRelay,  // "oauth_relay": OAuth carried out by the relay service
  };
  static constexpr std::array<Value, 3> values{password, oauthGoogle, oauthRelay};

  constexpr AuthMethod(Value value = password) : m_value(value) {}
  constexpr operator Value() const { return m_value; }

  QString wireName() const;
  // The method with this wire name; `password` for anything else (also a null text).
  static AuthMethod parse(const QString &text);

private:
  Value m_value;
};

} // namespace olvik
