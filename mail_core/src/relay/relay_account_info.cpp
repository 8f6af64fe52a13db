/*
 * Converts a mailbox listed by the relay to JSON and back. Reading insists on the id, the address
 * and the IMAP server and lets the rest be missing. Writing leaves unset optionals out, and a key
 * left out reads back as unset.
 */
#include "relay/relay_account_info.h"

namespace olvik {

json::Json RelayAccountInfo::toJson() const {
  json::Json out = json::Json::object();
  out["accountId"] = json::utf8(accountId);
  out["email"] = json::utf8(email);
  out["provider"] = json::utf8(provider.wireName());
  out["imap"] = imap.toJson();
  if (smtp) out["smtp"] = smtp->toJson();
  if (senderName) out["senderName"] = json::utf8(*senderName);
  if (username) out["username"] = json::utf8(*username);
  if (authType) out["authType"] = json::utf8(*authType);
  return out;
}

RelayAccountInfo RelayAccountInfo::fromJson(const json::Json &json) {
  json::requireObject(json, "ящик на сервере Olvik");
  RelayAccountInfo info;
  info.accountId = json::requiredString(json, "accountId");
  info.email = json::requiredString(json, "email");
  // A missing name is passed on as a null text, so absence and an unknown name take the same way
  // through parse().
  info.provider = MailProvider::parse(json::optionalString(json, "provider").value_or(QString()));
  info.imap = ServerEndpoint::fromJson(json::requiredField(json, "imap"));
  // A missing key and an explicit null both mean no SMTP server. The test against end() comes
  // first, since that iterator must not be dereferenced.
  if (const auto smtp = json.find("smtp"); smtp != json.end() && !smtp->is_null())
    info.smtp = ServerEndpoint::fromJson(*smtp);
  info.senderName = json::optionalString(json, "senderName");
  info.username = json::optionalString(json, "username");
  info.authType = json::optionalString(json, "authType");
  return info;
}

} // namespace olvik
