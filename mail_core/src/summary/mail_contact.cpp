/*
 * Builds contacts from parsed addresses and carries them to and from JSON. fromAddress does the
 * normalising; fromJson does none of its own, so lower-case addresses there depend on what was
 * written.
 */
#include "summary/mail_contact.h"

namespace olvik {

QString MailContact::displayName() const {
  if (name && !name->isEmpty()) return *name;
  const qsizetype at = email.indexOf(u'@');
  // An "@" at position 0 leaves no local part, so "@host" is shown whole.
  if (at > 0) return email.left(at);
  return email;
}

MailContact MailContact::fromAddress(const QString &address, const QString &personalName) {
  QString cleaned = personalName.trimmed();
  // Each end is checked on its own, so a lone quote goes too. The second trim takes blanks that
  // stood inside the quotes.
  if (cleaned.startsWith(u'"')) cleaned.remove(0, 1);
  if (cleaned.endsWith(u'"')) cleaned.chop(1);
  cleaned = cleaned.trimmed();
  MailContact contact;
  contact.email = address.trimmed().toLower();
  if (!cleaned.isEmpty()) contact.name = cleaned;
  return contact;
}

json::Json MailContact::toJson() const {
  json::Json json = json::Json::object();
  json["email"] = json::utf8(email);
  if (name) json["name"] = json::utf8(*name);
  return json;
}

MailContact MailContact::fromJson(const json::Json &json) {
  json::requireObject(json, "контакт");
  return MailContact{json::requiredString(json, "email"), json::optionalString(json, "name")};
}

size_t qHash(const MailContact &contact, size_t seed) {
  // A missing name and an empty one are unequal under ==; the presence flag tells them apart here
  // too.
  return qHashMulti(seed, contact.email, contact.name.has_value(), contact.name.value_or(QString()));
}

json::Json contactsToJson(const QList<MailContact> &contacts) {
  json::Json array = json::Json::array();
  for (const MailContact &contact : contacts) array.push_back(contact.toJson());
  return array;
}

QList<MailContact> contactsFromJson(const json::Json &object, const char *key) {
  QList<MailContact> contacts;
  if (const json::Json *array = json::optionalArray(object, key)) {
    contacts.reserve(qsizetype(array->size()));
    for (const json::Json &item : *array) contacts.append(MailContact::fromJson(item));
  }
  return contacts;
}

} // namespace olvik
