/*
 * Builds the JSON of an account's sign-in data. The values are fixed at construction, and each
 * kind writes its own "type" text beside them, since the C++ class is lost on the wire. A caller
 * holding a RelayAuth pointer, as RelayAccount does, gets the right form through the virtual
 * toJson().
 */
#include "relay/relay_auth.h"

namespace olvik {

RelayPasswordAuth::RelayPasswordAuth(QString username, QString password)
    : m_username(std::move(username)), m_password(std::move(password)) {}

json::Json RelayPasswordAuth::toJson() const {
  json::Json out = json::Json::object();
  out["type"] = "password";
  out["username"] = json::utf8(m_username);
  out["password"] = json::utf8(m_password);
  return out;
}

RelayGoogleAuth::RelayGoogleAuth(QString username, QString refreshToken, QString clientId)
    : m_username(std::move(username)), m_refreshToken(std::move(refreshToken)), m_clientId(std::move(clientId)) {}

json::Json RelayGoogleAuth::toJson() const {
  json::Json out = json::Json::object();
  out["type"] = "oauth_google";
  out["username"] = json::utf8(m_username);
  // An OAuth refresh token is bound to the client it was issued to, so the client id travels with
  // it.
  out["refreshToken"] = json::utf8(m_refreshToken);
  out["clientId"] = json::utf8(m_clientId);
  return out;
}

RelayStoredOAuth::RelayStoredOAuth(QString username) : m_username(std::move(username)) {}

json::Json RelayStoredOAuth::toJson() const {
  json::Json out = json::Json::object();
  out["type"] = "oauth_relay";
  out["username"] = json::utf8(m_username);
  return out;
}

} // namespace olvik
