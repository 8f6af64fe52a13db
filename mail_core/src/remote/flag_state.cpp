/*
 * Converts the three message flags to a JSON object and back, writing every flag and checking for
 * an object before reading any.
 */
#include "remote/flag_state.h"

namespace olvik {

json::Json FlagState::toJson() const {
  json::Json json = json::Json::object();
  json["seen"] = seen;
  json["flagged"] = flagged;
  json["answered"] = answered;
  return json;
}

FlagState FlagState::fromJson(const json::Json &json) {
  json::requireObject(json, "флаги письма");
  return FlagState{json::isTrue(json, "seen"), json::isTrue(json, "flagged"), json::isTrue(json, "answered")};
}

} // namespace olvik
