#pragma once

#include "account/mail_provider.h"
#include "account/server_endpoint.h"
#include "classification/mail_category.h"
#include "classification/sender_rule.h"
#include "relay/relay_auth.h"
#include "util/json_fields.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace olvik {

// One mailbox handed to the relay in a pairing approval, with everything the
// relay needs to serve it and to push about it. Sent only.
struct RelayAccount {
  QString accountId;
  QString email;
  MailProvider provider;
  ServerEndpoint imap;
  std::shared_ptr<const RelayAuth> auth; // never null
  ServerEndpoint smtp;
  std::optional<QString> senderName;
  QList<MailCategory> notify; // the categories the relay pushes about, in order
  QStringList ownAddresses;
  QList<SenderRule> rules;
  QStringList knownSenderHashes;

  // Keys in the relay's order: "accountId", "email", "provider", "imap",
  // "auth", "notify", "ownAddresses", "rules", "knownSenderHashes", "smtp",
  // then "senderName" when there is one.
  json::Json toJson() const;
};

// The approval of a pairing: the code from the scanned link and the accounts
// handed over. Sent only.
struct RelayPairingApproval {
  QString code;
  QList<RelayAccount> accounts;

  json::Json toJson() const;
};

} // namespace olvik
