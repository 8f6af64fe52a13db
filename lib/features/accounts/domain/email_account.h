#pragma once

#include "account/auth_method.h"
#include "account/mail_provider.h"
#include "account/server_endpoint.h"
#include "summary/mail_contact.h"
#include "util/json_fields.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// What EmailAccount::copyWith may change. An absent field keeps the old value;
// `signature` given as a contained none clears the account's own signature.
struct EmailAccountChanges {
  std::optional<bool> notificationsEnabled = std::nullopt;
  std::optional<QString> senderName = std::nullopt;
  std::optional<std::optional<QString>> signature = std::nullopt;
};

// A connected mailbox, stored in the "accounts" preference as one element of a
// JSON list. A plain value; any thread.
struct EmailAccount {
  QString id; // a UUID made here, or the relay's account id for a relay-held account
  QString email;
  MailProvider provider;
  AuthMethod auth;
  QString username;
  ServerEndpoint imap;
  ServerEndpoint smtp;
  QDateTime createdAt; // local time, whole milliseconds
  std::optional<QString> senderName;
  // The account's own signature; none means the default one, an empty text means no signature.
  std::optional<QString> signature;
  bool notificationsEnabled = true;
  bool onRelay = false; // the account lives on the relay, and all its mail goes through it

  bool mailViaRelay() const { return onRelay; }
  // The address with the sender name, as From carries it.
  MailContact sender() const { return MailContact{email, senderName}; }

  EmailAccount copyWith(const EmailAccountChanges &changes) const;

  json::Json toJson() const;
  // Throws std::runtime_error when a required key is missing or has the wrong type.
  static EmailAccount fromJson(const json::Json &json);

  bool operator==(const EmailAccount &) const = default;
};

} // namespace olvik
