#pragma once

#include "mime/mime_header.h"
#include "util/json_fields.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace olvik {

// An e-mail address with an optional display name, as lists and the wire carry
// it. A plain value; any thread.
struct MailContact {
  QString email;
  std::optional<QString> name;

  // The name when it is not empty, else the local part of the address, else the address.
  QString displayName() const;

  // A contact from a parsed address: the address trimmed and lower-cased, the
  // personal name trimmed, stripped of one pair of surrounding double quotes,
  // and none when nothing is left.
  static MailContact fromAddress(const QString &address, const QString &personalName);
  static MailContact fromAddress(const MailAddress &address) { return fromAddress(address.address, address.name); }

  // The address for building outgoing mail.
  MailAddress toMailAddress() const { return MailAddress{name.value_or(QString()), email}; }

  json::Json toJson() const;
  // Requires "email"; "name" is optional.
  static MailContact fromJson(const json::Json &json);

  bool operator==(const MailContact &) const = default;
};

size_t qHash(const MailContact &contact, size_t seed = 0);

json::Json contactsToJson(const QList<MailContact> &contacts);
// Missing or null gives the empty list; each element must be a contact object.
QList<MailContact> contactsFromJson(const json::Json &object, const char *key);

} // namespace olvik
