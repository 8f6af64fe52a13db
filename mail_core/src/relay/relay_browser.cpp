/*
 * Reads and writes the relay's record of a paired browser. Both dates are read through
 * lenientDate(), which turns bad input into an unset field, and are written as UTC ISO-8601 text.
 */
#include "relay/relay_browser.h"

#include "util/iso_date_time.h"

namespace olvik {

namespace {

// A missing key, a null, a number or a text that is not an ISO date gives none, so a bad date
// costs that field and not the browser.
std::optional<QDateTime> lenientDate(const json::Json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return parseIsoDateTime(QString::fromStdString(it->get<std::string>()));
}

} // namespace

json::Json RelayBrowser::toJson() const {
  json::Json out = json::Json::object();
  if (id) out["id"] = json::utf8(*id);
  if (browser) out["browser"] = json::utf8(*browser);
  if (os) out["os"] = json::utf8(*os);
  if (pairedAt) out["pairedAt"] = json::utf8(toIsoDateTimeUtc(*pairedAt));
  if (lastSeenAt) out["lastSeenAt"] = json::utf8(toIsoDateTimeUtc(*lastSeenAt));
  return out;
}

RelayBrowser RelayBrowser::fromJson(const json::Json &json) {
  json::requireObject(json, "браузер");
  RelayBrowser browser;
  browser.id = json::optionalString(json, "id");
  browser.browser = json::optionalString(json, "browser");
  browser.os = json::optionalString(json, "os");
  browser.pairedAt = lenientDate(json, "pairedAt");
  browser.lastSeenAt = lenientDate(json, "lastSeenAt");
  return browser;
}

} // namespace olvik
