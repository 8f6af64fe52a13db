#pragma once

#include "account/mail_provider.h"
#include "account/server_endpoint.h"
#include "util/json_fields.h"

#include <QString>

#include <optional>

namespace olvik {

// A mailbox that lives on the relay for this installation, as the relay
// lists it: enough to show it and to use it like a local account.
struct RelayAccountInfo {
  QString accountId;
  QString email;
  MailProvider provider; // absent or unknown on the wire: custom
  ServerEndpoint imap;
  std::optional<ServerEndpoint> smtp;
  std::optional<QString> senderName;
  std::optional<QString> username;
  std::optional<QString> authType; // an AuthMethod wire name, kept as text

  json::Json toJson() const;
  static RelayAccountInfo fromJson(const json::Json &json);

  bool operator==(const RelayAccountInfo &) const = default;
};

} // namespace olvik
