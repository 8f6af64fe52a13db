#pragma once

#include "util/json_fields.h"

#include <QString>

namespace olvik {

// An account's sign-in data as the relay receives it when a mailbox is handed
// over in a pairing approval: one kind per sign-in method. Sent only, never
// read back. The password and refresh token are secrets: they go into toJson()
// and nowhere else (no text form, no debug output).
class RelayAuth {
public:
  virtual ~RelayAuth() = default;
  virtual json::Json toJson() const = 0;

protected:
  RelayAuth() = default;
  RelayAuth(const RelayAuth &) = default;
  RelayAuth &operator=(const RelayAuth &) = default;
};

// A login with user name and password (an application password where the
// provider asks for one).
class RelayPasswordAuth final : public RelayAuth {
public:
  RelayPasswordAuth(QString username, QString password);
  const QString &username() const { return m_username; }
  const QString &password() const { return m_password; }
  json::Json toJson() const override;

private:
  QString m_username;
  QString m_password;
};

// Google sign-in: the relay refreshes the access token itself.
class RelayGoogleAuth final : public RelayAuth {
public:
  RelayGoogleAuth(QString username, QString refreshToken, QString clientId);
  const QString &username() const { return m_username; }
  const QString &refreshToken() const { return m_refreshToken; }
  const QString &clientId() const { return m_clientId; }
  json::Json toJson() const override;

private:
  QString m_username;
  QString m_refreshToken;
  QString m_clientId;
};

// The relay's own OAuth sign-in: it already holds the token.
class RelayStoredOAuth final : public RelayAuth {
public:
  explicit RelayStoredOAuth(QString username);
  const QString &username() const { return m_username; }
  json::Json toJson() const override;

private:
  QString m_username;
};

} // namespace olvik
