/*
 * Copies accounts with changes and converts them to and from their stored JSON. Optional values
 * are left out when writing, and fromJson() gives missing ones a default, so entries without the
 * newer keys still load. A key added to toJson() needs a matching read in fromJson(), or its value
 * is lost on the next load.
 */
#include "features/accounts/domain/email_account.h"

#include <stdexcept>

namespace olvik {

namespace {

// Absent and null both give none, leaving the default to the caller; a value of another type
// throws.
std::optional<bool> optionalBool(const json::Json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean())
    throw std::runtime_error(std::string("Неверные данные JSON: поле «") + key + "» должно быть логическим");
  return it->get<bool>();
}

// "signatureText" when the key is there (a text or null); otherwise the older
// "signature", taken only when it is a text that is not blank.
std::optional<QString> readSignature(const json::Json &object) {
  if (object.contains("signatureText")) return json::optionalString(object, "signatureText");
  const auto older = object.find("signature");
  if (older == object.end() || !older->is_string()) return std::nullopt;
  QString text = json::toQString(*older, "signature");
  // A blank older text becomes none, which selects the default signature; an empty text would mean
  // no signature at all.
  if (text.trimmed().isEmpty()) return std::nullopt;
  return text;
}

} // namespace

EmailAccount EmailAccount::copyWith(const EmailAccountChanges &changes) const {
  EmailAccount copy = *this;
  if (changes.notificationsEnabled) copy.notificationsEnabled = *changes.notificationsEnabled;
  if (changes.senderName) copy.senderName = *changes.senderName;
  // The outer optional says whether to change the signature, the inner one is the new value.
  // Sender name has a single level, so it can be replaced here but not reset to none.
  if (changes.signature) copy.signature = *changes.signature;
  return copy;
}

json::Json EmailAccount::toJson() const {
  json::Json json = json::Json::object();
  json["id"] = json::utf8(id);
  json["email"] = json::utf8(email);
  json["provider"] = json::utf8(provider.id());
  json["auth"] = json::utf8(auth.wireName());
  json["username"] = json::utf8(username);
  json["imap"] = imap.toJson();
  json["smtp"] = smtp.toJson();
  json["createdAt"] = createdAt.toMSecsSinceEpoch();
  if (senderName) json["senderName"] = json::utf8(*senderName);
  // An empty signature is still written, because it differs in meaning from an absent one.
  if (signature) json["signatureText"] = json::utf8(*signature);
  json["notificationsEnabled"] = notificationsEnabled;
  // Written only when true; fromJson() reads a missing key as false.
  if (onRelay) json["onRelay"] = true;
  return json;
}

EmailAccount EmailAccount::fromJson(const json::Json &json) {
  json::requireObject(json, "ящик");
  EmailAccount account;
  account.id = json::requiredString(json, "id");
  account.email = json::requiredString(json, "email");
  account.provider = MailProvider::parse(json::optionalString(json, "provider").value_or(QString()));
  account.auth = AuthMethod::parse(json::optionalString(json, "auth").value_or(QString()));
  account.username = json::requiredString(json, "username");
  account.imap = ServerEndpoint::fromJson(json::requiredField(json, "imap"));
  account.smtp = ServerEndpoint::fromJson(json::requiredField(json, "smtp"));
  // Without "createdAt" the account dates from the epoch, the start of 1970 in UTC.
  account.createdAt = QDateTime::fromMSecsSinceEpoch(json::integerOr(json, "createdAt", 0));
  account.senderName = json::optionalString(json, "senderName");
  account.signature = readSignature(json);
  account.notificationsEnabled = optionalBool(json, "notificationsEnabled").value_or(true);
  account.onRelay = optionalBool(json, "onRelay").value_or(false);
  return account;
}

} // namespace olvik
