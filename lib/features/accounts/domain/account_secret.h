#pragma once

#include "util/clock.h"
#include "util/json_fields.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace olvik {

class AccountSecret;
using AccountSecretPtr = std::shared_ptr<const AccountSecret>;

// The stored secret of one account, one kind per sign-in method, kept in secure
// storage as JSON. Never logged or shown: no kind has a text form, and read
// errors name only the key at fault. Immutable; any thread.
class AccountSecret {
public:
  virtual ~AccountSecret() = default;

  virtual json::Json toJson() const = 0;
  // By "type": "google", "relay_oauth", anything else (or none) a password.
  // Throws std::runtime_error when a value the kind needs is missing.
  static AccountSecretPtr fromJson(const json::Json &json);

  QString toJsonText() const;
  // As fromJson; text that is not JSON throws too (without quoting it).
  static AccountSecretPtr fromJsonText(const QString &text);

protected:
  AccountSecret() = default;
  AccountSecret(const AccountSecret &) = default;
  AccountSecret &operator=(const AccountSecret &) = default;
};

// A mailbox password or an application password.
class PasswordSecret final : public AccountSecret {
public:
  explicit PasswordSecret(QString password) : password(std::move(password)) {}
  json::Json toJson() const override;
  bool operator==(const PasswordSecret &other) const { return password == other.password; }

  QString password;
};

// Google OAuth tokens. Renewed a minute before they run out.
class GoogleSecret final : public AccountSecret {
public:
  GoogleSecret(QString accessToken, QString refreshToken, QDateTime expiresAt)
      : accessToken(std::move(accessToken)), refreshToken(std::move(refreshToken)), expiresAt(std::move(expiresAt)) {}
  json::Json toJson() const override;
  // True once the clock is past expiresAt minus 60 s.
  bool isExpired(const Clock &clock = Clock::system()) const;
  bool operator==(const GoogleSecret &other) const {
    return accessToken == other.accessToken && refreshToken == other.refreshToken && expiresAt == other.expiresAt;
  }

  QString accessToken;
  QString refreshToken;
  QDateTime expiresAt;
};

// An access token of the relay's OAuth sign-in. Renewed a minute before it runs out.
class RelayOAuthSecret final : public AccountSecret {
public:
  RelayOAuthSecret(QString accessToken, QDateTime expiresAt)
      : accessToken(std::move(accessToken)), expiresAt(std::move(expiresAt)) {}
  json::Json toJson() const override;
  // True once the clock is past expiresAt minus 60 s.
  bool isExpired(const Clock &clock = Clock::system()) const;
  bool operator==(const RelayOAuthSecret &other) const {
    return accessToken == other.accessToken && expiresAt == other.expiresAt;
  }

  QString accessToken;
  QDateTime expiresAt;
};

} // namespace olvik
