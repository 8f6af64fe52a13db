#pragma once

#include <QString>

#include <memory>

namespace olvik {

// The login data given to connectImap and connectSmtp. Built from an account's
// stored secret; never logged or shown. Immutable; any thread. Passed around as
// a shared pointer to const, so the two kinds (and test doubles) stay distinct.
class MailCredentials {
public:
  virtual ~MailCredentials() = default;

protected:
  MailCredentials() = default;
  MailCredentials(const MailCredentials &) = default;
  MailCredentials &operator=(const MailCredentials &) = default;
};

// A user name with a mailbox password or an application password.
class PasswordCredentials final : public MailCredentials {
public:
  PasswordCredentials(QString username, QString password)
      : username(std::move(username)), password(std::move(password)) {}
  QString username;
  QString password;
};

// An address with an OAuth 2.0 access token (signed in with XOAUTH2).
class OAuthCredentials final : public MailCredentials {
public:
  OAuthCredentials(QString username, QString accessToken)
      : username(std::move(username)), accessToken(std::move(accessToken)) {}
  QString username;
  QString accessToken;
};

using MailCredentialsPtr = std::shared_ptr<const MailCredentials>;

} // namespace olvik
