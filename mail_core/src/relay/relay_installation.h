#pragma once

#include "util/json_fields.h"

#include <QString>

#include <optional>

namespace olvik {

// The kind of device an installation receives its pushes on; this
// application only ever is `desktop`. A plain value; any thread.
class PushPlatform {
public:
  enum Value : quint8 { desktop };

  constexpr PushPlatform(Value value = desktop) : m_value(value) {}
  constexpr operator Value() const { return m_value; }

  QString wireName() const;

private:
  Value m_value;
};

// What the installation tells the relay when it registers or refreshes its
// registration. Sent only. The push key is the base64 text of the content key
// the relay seals pushes with.
struct InstallationRegistration {
  QString installationId;
  PushPlatform platform;
  std::optional<QString> pushToken;
  QString appVersion; // the version, "+" and the build number
  QString locale;     // language, then script and country where present, joined by "_"
  std::optional<QString> pushKey;
  bool hidePreview = false;

  json::Json toJson() const;

  bool operator==(const InstallationRegistration &) const = default;
};

// The relay's answer to a registration: the installation's bearer secret.
struct InstallationCredentials {
  QString secret;

  json::Json toJson() const;
  static InstallationCredentials fromJson(const json::Json &json);

  bool operator==(const InstallationCredentials &) const = default;
};

} // namespace olvik
