#pragma once

#include "summary/mail_contact.h"
#include "util/json_fields.h"

#include <QDateTime>
#include <QList>

namespace olvik {

// The recipients and date of one sent message, for importing contacts.
// A plain value; any thread.
struct SentEnvelope {
  QList<MailContact> recipients; // To, then Cc
  QDateTime date;                // local time

  json::Json toJson() const;
  // "date" (UTC milliseconds) is required; a missing "recipients" is the empty list.
  static SentEnvelope fromJson(const json::Json &json);

  bool operator==(const SentEnvelope &) const = default;
};

} // namespace olvik
