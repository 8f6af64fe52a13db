#pragma once

#include "core/network/http_client.h"
#include "features/accounts/domain/account_secret.h"
#include "util/clock.h"
#include "util/serial_queue.h"
#include "util/single_flight.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace olvik {

class WebAuthSession;

// The application's Google OAuth client (an installed-application client). The
// id and its secret are build settings (OLVIK_GOOGLE_CLIENT_ID,
// OLVIK_GOOGLE_CLIENT_SECRET); a build without them cannot sign in with Google.
// An installed application's client secret is not confidential (RFC 8252 §8.5);
// PKCE is what protects the code.
struct GoogleOAuthConfig {
  QString clientId;
  QString clientSecret;
  QUrl authorizationEndpoint;
  QUrl tokenEndpoint;
  QStringList scopes;

  // The build's client with Google's published endpoints and the mail scopes.
  static GoogleOAuthConfig fromBuild();
  // The reversed client id: the redirect URI's scheme where a scheme is used.
  QString redirectScheme() const;
};

struct GoogleSignInResult {
  QString email; // lower-cased
  std::optional<QString> name;
  GoogleSecret secret;
};

// Google's sign-in as the add-account screen starts it. GoogleAuth is the real one.
class GoogleSignInFlow {
public:
  virtual ~GoogleSignInFlow() = default;
  virtual QCoro::Task<GoogleSignInResult> signIn() = 0;
  // False in a build without a Google client id, where the sign-in can never succeed.
  virtual bool configured() const = 0;
};

// Google sign-in (authorisation code with PKCE, RFC 7636, through the browser
// step of WebAuthSession) and access-token refresh. Sign-ins and refreshes run
// strictly one after another in one chain, so a refresh waits while a sign-in
// is open; the sign-in's browser step therefore has a time limit (10 minutes).
// Concurrent refreshes of one refresh token share one request. Lives as long as
// the container; event-loop thread.
class GoogleAuth : public GoogleSignInFlow {
public:
  GoogleAuth(GoogleOAuthConfig config, WebAuthSession &session, Clock &clock = Clock::system());

  // Fails with SignInCancelled when the user gives up, SignInFailed when Google
  // refuses or the time runs out, std::runtime_error "Google не выдал токены" /
  // "Google не сообщил адрес" for an incomplete answer.
  QCoro::Task<GoogleSignInResult> signIn() override;
  // A new secret; the token request has 30 s. A refresh token Google no longer
  // accepts fails with MailAuthException (the user must sign in again).
  QCoro::Task<GoogleSecret> refresh(GoogleSecret secret);

  const GoogleOAuthConfig &config() const { return m_config; }
  bool configured() const override { return !m_config.clientId.isEmpty(); }
  void setSignInTimeout(std::chrono::milliseconds timeout) { m_signInTimeout = timeout; }
  void setRefreshTimeout(std::chrono::milliseconds timeout) { m_refreshTimeout = timeout; }

private:
  QCoro::Task<GoogleSignInResult> runSignIn();
  QCoro::Task<GoogleSecret> runRefresh(GoogleSecret secret);
  QCoro::Task<json::Json> tokenRequest(QList<QPair<QString, QString>> form, std::chrono::milliseconds timeout);

  GoogleOAuthConfig m_config;
  WebAuthSession &m_session;
  Clock &m_clock;
  HttpClient m_http;
  SerialQueue<int> m_chain;
  SingleFlight<QString, GoogleSecret> m_refreshes;
  std::chrono::milliseconds m_signInTimeout{std::chrono::minutes(10)};
  std::chrono::milliseconds m_refreshTimeout{std::chrono::seconds(30)};
};

// The claims of an ID token: its second dot-separated part as base64url JSON.
// No claims for a token of fewer than two parts or any format error; a JSON
// value that is not an object throws std::runtime_error.
std::optional<json::Json> idTokenClaims(const QString &idToken);

// PKCE (RFC 7636): a fresh code verifier and its S256 challenge.
QString newCodeVerifier();
QString codeChallenge(const QString &verifier);

} // namespace olvik
