#pragma once

#include "fakes/fake_http_server.h"

#include <nlohmann/json.hpp>

#include <set>

namespace olvik::test {

// Google's authorisation and token endpoints for installed applications, as
// strict as the real ones where the application could get it wrong: the
// client id and secret, the redirect URI, the S256 PKCE challenge against the
// verifier, one use per code, known refresh tokens. The authorisation page
// answers at once with a redirect to the redirect URI (a user who approved),
// carrying the code and the state.
class FakeGoogle : public FakeHttpServer {
public:
  using json = nlohmann::ordered_json;

  FakeGoogle(std::string clientId, std::string clientSecret);
  ~FakeGoogle() override;

  QUrl authorizationEndpoint() const { return url(QStringLiteral("/o/oauth2/v2/auth")); }
  QUrl tokenEndpoint() const { return url(QStringLiteral("/token")); }

  // The signed-in user that the next authorisations report.
  void setUser(std::string email, std::string name);
  // The next authorisation redirects with ?error=<error> instead of a code.
  void failNextAuthorization(std::string error);
  // Refresh answers carry a new refresh token (Google's usually carry none).
  void rotateRefreshTokens(bool rotate);
  // Access tokens issued so far, and the refresh requests seen.
  int tokenRequests(const std::string &grantType) const;
  json lastAuthorizationQuery() const;
  bool knowsRefreshToken(const std::string &token) const;

  static std::string idToken(const json &claims);

protected:
  FakeAnswer handle(const FakeCall &call) override;

private:
  struct Grant {
    std::string challenge;
    std::string redirectUri;
  };
  FakeAnswer token(const std::map<std::string, std::string> &form);

  std::string m_clientId;
  std::string m_clientSecret;
  std::string m_email = "user@gmail.com";
  std::string m_name = "Google User";
  std::string m_failNext;
  bool m_rotate = false;
  int m_next = 0;
  std::map<std::string, Grant> m_codes;
  std::map<std::string, int> m_tokenRequests;
  std::set<std::string> m_refreshTokens;
  json m_lastAuthorization;
};

} // namespace olvik::test
