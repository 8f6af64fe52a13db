#pragma once

#include "fakes/fake_http_server.h"

#include <nlohmann/json.hpp>

#include <set>

namespace olvik::test {

// The relay service as far as the application sees it: every method and path of
// its /v1 interface with bearer checks and a small state of its own
// (installations, secrets, relay-held accounts, browsers, pairings, OAuth
// sign-ins). Anything may be overridden per call with FakeHttpServer::script.
// The OAuth start answers with a page on this server that sends the browser to
// "ru.nurel.olvik.auth://callback?status=ok" and gives the account a token.
class FakeRelay : public FakeHttpServer {
public:
  using json = nlohmann::ordered_json;

  FakeRelay();
  ~FakeRelay() override;

  // Installations and their secrets.
  int registrations() const;
  json lastRegistration() const; // the body of the last register or push-token call
  std::string lastIssuedSecret() const;
  void revokeAllSecrets(); // every issued secret is refused from now on (401)

  // Relay-held accounts: "accounts" entries, and which ids hold an OAuth token.
  void setAccounts(json accounts);
  void addOAuthAccount(const std::string &accountId, const std::string &email, qint64 expiresAtMs);
  bool hasAccount(const std::string &accountId) const;

  void setBrowsers(json browsers);
  void setOAuthProviders(json providers);
  // The "result" of the next mail calls (the request is kept in calls()).
  void setMailResult(json result);

  static constexpr const char *callbackScheme = "ru.nurel.olvik.auth";

protected:
  FakeAnswer handle(const FakeCall &call) override;

private:
  bool authorised(const FakeCall &call) const;

  int m_registrations = 0;
  int m_nextSecret = 0;
  std::set<std::string> m_validSecrets;
  std::string m_lastSecret;
  json m_lastRegistration;
  json m_accounts = json::array();
  std::map<std::string, json> m_oauthAccess;         // account id → OAuthAccess JSON
  std::map<std::string, std::string> m_pendingOAuth; // state → account id
  json m_browsers = json::array();
  json m_providers = json::array({"yandex", "mailru"});
  json m_mailResult = nullptr;
  int m_nextPairing = 0;
};

} // namespace olvik::test
