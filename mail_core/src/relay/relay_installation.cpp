/*
 * Writes the registration an installation sends to the relay and reads the secret that comes back.
 * An unset push token or key is left out rather than sent as null, while hidePreview is always
 * written.
 */
#include "relay/relay_installation.h"

namespace olvik {

QString PushPlatform::wireName() const {
  // Without a default case, a compiler can warn about an enumerator that has no name here.
  switch (m_value) {
  case desktop: return QStringLiteral("desktop");
  }
  Q_UNREACHABLE();
  return {};
}

json::Json InstallationRegistration::toJson() const {
  json::Json out = json::Json::object();
  out["installationId"] = json::utf8(installationId);
  out["platform"] = json::utf8(platform.wireName());
  if (pushToken) out["pushToken"] = json::utf8(*pushToken);
  out["appVersion"] = json::utf8(appVersion);
  out["locale"] = json::utf8(locale);
  if (pushKey) out["pushKey"] = json::utf8(*pushKey);
  out["hidePreview"] = hidePreview;
  return out;
}

json::Json InstallationCredentials::toJson() const { return json::Json{{"secret", json::utf8(secret)}}; }

InstallationCredentials InstallationCredentials::fromJson(const json::Json &json) {
  json::requireObject(json, "ответ на регистрацию");
  return {json::requiredString(json, "secret")};
}

} // namespace olvik
