#pragma once

#include "account/auth_method.h"
#include "account/server_endpoint.h"

#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace olvik {

// A mail service whose OAuth sign-in the relay service carries out. A plain value; any thread.
class RelayOAuthProvider {
public:
  enum Value : quint8 { yandex, mailru };
  static constexpr std::array<Value, 2> values{yandex, mailru};

  constexpr RelayOAuthProvider(Value value) : m_value(value) {}
  constexpr operator Value() const { return m_value; }

  QString wireName() const;
  // The provider with this wire name, or none.
  static std::optional<RelayOAuthProvider> parse(const QString &text);

private:
  Value m_value;
};

// A mail service Olvik knows, with its presets (servers, domains, sign-in, quirks).
// The order of the values is the order of every search over the presets.
// A plain value; any thread.
class MailProvider {
public:
  enum Value : quint8 { gmail, mailru, yandex, icloud, rambler, custom };
  static constexpr std::array<Value, 6> values{gmail, mailru, yandex, icloud, rambler, custom};

  constexpr MailProvider(Value value = custom) : m_value(value) {}
  constexpr operator Value() const { return m_value; }

  // The wire id stored in accounts and relay records.
  QString id() const;
  QString wireName() const { return id(); }
  QString displayName() const;
  // Lower-case mail domains served by the provider.
  const QSet<QString> &domains() const;
  std::optional<ServerEndpoint> imap() const;
  std::optional<ServerEndpoint> smtp() const;
  // The sign-in method offered first.
  AuthMethod authMethod() const;
  // Where application passwords are made.
  std::optional<QString> appPasswordUrl() const;
  // Where access by mail programs is switched on.
  std::optional<QString> mailSettingsUrl() const;
  // The provider files a copy of sent mail by itself.
  bool storesSentMail() const;
  // The IMAP server speaks Gmail's extensions (X-GM-RAW, X-GM-LABELS, X-GM-THRID, \All).
  bool gmailExtensions() const;
  // The login name is the local part of the address.
  bool usernameIsLocalPart() const;
  std::optional<RelayOAuthProvider> relayOAuth() const;

  // The login name for an address with this provider.
  QString usernameFor(const QString &address) const;

  // The provider with this id; `custom` for anything else (also a null text).
  static MailProvider parse(const QString &text);
  // The provider serving the address's domain (the text after the last "@"), else `custom`.
  static MailProvider forEmail(const QString &address);

private:
  Value m_value;
};

} // namespace olvik
