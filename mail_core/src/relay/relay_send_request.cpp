/*
 * Writes outgoing mail as JSON, with the raw message in base64 because JSON text cannot hold
 * arbitrary bytes.
 */
#include "relay/relay_send_request.h"

namespace olvik {

json::Json RelaySendRequest::toJson() const {
  json::Json out = json::Json::object();
  out["message"] = message.toBase64().toStdString();
  out["recipients"] = json::stringListToJson(recipients);
  return out;
}

} // namespace olvik
