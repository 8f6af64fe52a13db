#pragma once

#include "account/mail_provider.h"
#include "util/json_fields.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// Asks the relay to start its OAuth sign-in, for a new account or, with the
// id of an existing one, to sign that account in again. Sent only.
struct OAuthStartRequest {
  QString accountId;

  json::Json toJson() const;

  bool operator==(const OAuthStartRequest &) const = default;
};

// The relay's answer to an OAuth start: the page the sign-in session opens.
struct OAuthStartResponse {
  QString authorizeUrl;

  json::Json toJson() const;
  static OAuthStartResponse fromJson(const json::Json &json);

  bool operator==(const OAuthStartResponse &) const = default;
};

// A short-lived access token the relay hands out for an account signed in
// through its OAuth. The token is a secret: it is never put into any text
// other than toJson().
struct OAuthAccess {
  QString accessToken;
  QDateTime expiresAt; // UTC; whole milliseconds since the epoch on the wire
  QString email;
  std::optional<QString> name;

  json::Json toJson() const;
  static OAuthAccess fromJson(const json::Json &json);

  bool operator==(const OAuthAccess &) const = default;
};

// The mail services whose OAuth sign-in the relay currently offers.
struct RelayOAuthProviders {
  QList<RelayOAuthProvider> providers; // a set: no repeats, in the order first listed

  bool contains(RelayOAuthProvider provider) const { return providers.contains(provider); }

  json::Json toJson() const;
  // Reads the optional list "providers": known wire names are taken, other
  // texts and nulls skipped (a newer relay may offer more), any other JSON
  // type fails the whole read.
  static RelayOAuthProviders fromJson(const json::Json &json);

  bool operator==(const RelayOAuthProviders &) const = default;
};

} // namespace olvik
