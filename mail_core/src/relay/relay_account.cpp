/*
 * Writes the mailboxes handed over in a pairing approval as JSON. An approval serialises its code
 * and calls toJson() on each account in list order; an account in turn delegates to its endpoints,
 * sign-in data and rules. One account without sign-in data makes the whole approval throw, so no
 * partial list comes out.
 */
#include "relay/relay_account.h"

#include <stdexcept>

namespace olvik {

json::Json RelayAccount::toJson() const {
  // Tested before anything is built, because auth is dereferenced further down.
  if (!auth) throw std::logic_error("RelayAccount без данных для входа");
  json::Json out = json::Json::object();
  out["accountId"] = json::utf8(accountId);
  out["email"] = json::utf8(email);
  out["provider"] = json::utf8(provider.wireName());
  out["imap"] = imap.toJson();
  out["auth"] = auth->toJson();
  json::Json categories = json::Json::array();
  for (const MailCategory category : notify) categories.push_back(json::utf8(wireName(category)));
  out["notify"] = std::move(categories);
  out["ownAddresses"] = json::stringListToJson(ownAddresses);
  json::Json ruleList = json::Json::array();
  for (const SenderRule &rule : rules) ruleList.push_back(rule.toJson());
  out["rules"] = std::move(ruleList);
  out["knownSenderHashes"] = json::stringListToJson(knownSenderHashes);
  out["smtp"] = smtp.toJson();
  // An unset name leaves the key out; an empty but set one is still written.
  if (senderName) out["senderName"] = json::utf8(*senderName);
  return out;
}

json::Json RelayPairingApproval::toJson() const {
  json::Json list = json::Json::array();
  for (const RelayAccount &account : accounts) list.push_back(account.toJson());
  json::Json out = json::Json::object();
  out["code"] = json::utf8(code);
  out["accounts"] = std::move(list);
  return out;
}

} // namespace olvik
