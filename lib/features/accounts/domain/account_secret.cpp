/*
 * Converts account secrets to JSON text and back. The "type" written by each toJson() is what
 * fromJson() uses to choose the class, so the two sides must change together. Expiry times travel
 * as milliseconds since the epoch, and both token kinds share one expiry rule.
 */
#include "features/accounts/domain/account_secret.h"

#include <stdexcept>

namespace olvik {

namespace {

constexpr qint64 renewalMarginMs = 60'000;

// With expiresAt at 1,000,000 ms the limit is 940,000: a clock at 940,000 still finds the token
// valid, at 940,001 expired.
bool expiredAt(const QDateTime &expiresAt, const Clock &clock) {
  return clock.nowMs() > expiresAt.toMSecsSinceEpoch() - renewalMarginMs;
}

QDateTime timeField(const json::Json &json, const char *key) {
  return QDateTime::fromMSecsSinceEpoch(json::requiredInteger(json, key));
}

} // namespace

AccountSecretPtr AccountSecret::fromJson(const json::Json &json) {
  json::requireObject(json, "секрет ящика");
  const auto type = json.find("type");
  // A missing "type" or one that is not text gives an empty kind and falls through to the password
  // case, which still requires "password".
  const QString kind = type != json.end() && type->is_string() ? json::toQString(*type, "type") : QString();
  if (kind == u"google")
    return std::make_shared<GoogleSecret>(json::requiredString(json, "accessToken"),
                                          json::requiredString(json, "refreshToken"), timeField(json, "expiresAt"));
  if (kind == u"relay_oauth")
    return std::make_shared<RelayOAuthSecret>(json::requiredString(json, "accessToken"), timeField(json, "expiresAt"));
  return std::make_shared<PasswordSecret>(json::requiredString(json, "password"));
}

QString AccountSecret::toJsonText() const { return QString::fromStdString(toJson().dump()); }

AccountSecretPtr AccountSecret::fromJsonText(const QString &text) {
  // Parsed without exceptions: a parser's message would quote the secret.
  const std::string utf8 = text.toStdString();
  json::Json json = json::Json::parse(utf8, nullptr, false);
  // A parse failure arrives here as a discarded value, so the error can carry a fixed text.
  if (json.is_discarded()) throw std::runtime_error("Секрет ящика в хранилище паролей повреждён");
  return fromJson(json);
}

json::Json PasswordSecret::toJson() const {
  json::Json json = json::Json::object();
  json["type"] = "password";
  json["password"] = json::utf8(password);
  return json;
}

json::Json GoogleSecret::toJson() const {
  json::Json json = json::Json::object();
  json["type"] = "google";
  json["accessToken"] = json::utf8(accessToken);
  json["refreshToken"] = json::utf8(refreshToken);
  json["expiresAt"] = expiresAt.toMSecsSinceEpoch();
  return json;
}

bool GoogleSecret::isExpired(const Clock &clock) const { return expiredAt(expiresAt, clock); }

json::Json RelayOAuthSecret::toJson() const {
  json::Json json = json::Json::object();
  json["type"] = "relay_oauth";
  json["accessToken"] = json::utf8(accessToken);
  json["expiresAt"] = expiresAt.toMSecsSinceEpoch();
  return json;
}

bool RelayOAuthSecret::isExpired(const Clock &clock) const { return expiredAt(expiresAt, clock); }

} // namespace olvik
