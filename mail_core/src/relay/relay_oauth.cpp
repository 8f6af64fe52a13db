/*
 * Converts the relay's OAuth messages to and from JSON: starting a sign-in, receiving an access
 * token and listing the services on offer. The service list is cleaned while it is read, so
 * lookups in it see known services without repeats.
 */
#include "relay/relay_oauth.h"

#include <QTimeZone>

namespace olvik {

json::Json OAuthStartRequest::toJson() const { return json::Json{{"accountId", json::utf8(accountId)}}; }

json::Json OAuthStartResponse::toJson() const { return json::Json{{"authorizeUrl", json::utf8(authorizeUrl)}}; }

OAuthStartResponse OAuthStartResponse::fromJson(const json::Json &json) {
  json::requireObject(json, "ответ на начало входа");
  return {json::requiredString(json, "authorizeUrl")};
}

json::Json OAuthAccess::toJson() const {
  json::Json out = json::Json::object();
  out["accessToken"] = json::utf8(accessToken);
  // The count since the epoch is the same in any time zone, so expiresAt needs no conversion
  // first.
  out["expiresAt"] = expiresAt.toMSecsSinceEpoch();
  out["email"] = json::utf8(email);
  if (name) out["name"] = json::utf8(*name);
  return out;
}

OAuthAccess OAuthAccess::fromJson(const json::Json &json) {
  json::requireObject(json, "ключ доступа");
  OAuthAccess access;
  access.accessToken = json::requiredString(json, "accessToken");
  // Without the explicit zone Qt would return local time. A value of 90000 reads as 1970-01-01
  // 00:01:30 UTC.
  access.expiresAt = QDateTime::fromMSecsSinceEpoch(json::requiredInteger(json, "expiresAt"), QTimeZone::utc());
  access.email = json::requiredString(json, "email");
  access.name = json::optionalString(json, "name");
  return access;
}

json::Json RelayOAuthProviders::toJson() const {
  json::Json list = json::Json::array();
  for (const RelayOAuthProvider provider : providers) list.push_back(json::utf8(provider.wireName()));
  return json::Json{{"providers", std::move(list)}};
}

RelayOAuthProviders RelayOAuthProviders::fromJson(const json::Json &json) {
  json::requireObject(json, "список сервисов входа");
  RelayOAuthProviders result;
  // When there is no list the result stays empty, which means no service is offered.
  if (const json::Json *list = json::optionalArray(json, "providers")) {
    for (const json::Json &item : *list) {
      if (item.is_null()) continue;
      const std::optional<RelayOAuthProvider> provider = RelayOAuthProvider::parse(json::toQString(item, "providers"));
      // The first mention keeps its place: A, B, A is stored as A, B.
      if (provider && !result.providers.contains(*provider)) result.providers.append(*provider);
    }
  }
  return result;
}

} // namespace olvik
