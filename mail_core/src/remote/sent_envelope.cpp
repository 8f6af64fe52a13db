/*
 * Writes a sent message's envelope as JSON and reads it back, carrying the date as milliseconds
 * since the epoch.
 */
#include "remote/sent_envelope.h"

namespace olvik {

json::Json SentEnvelope::toJson() const {
  json::Json json = json::Json::object();
  json["recipients"] = contactsToJson(recipients);
  json["date"] = date.toMSecsSinceEpoch();
  return json;
}

SentEnvelope SentEnvelope::fromJson(const json::Json &json) {
  json::requireObject(json, "конверт письма");
  SentEnvelope envelope;
  envelope.recipients = contactsFromJson(json, "recipients");
  // The same instant comes back, expressed in the reading machine's local time.
  envelope.date = QDateTime::fromMSecsSinceEpoch(json::requiredInteger(json, "date"));
  return envelope;
}

} // namespace olvik
