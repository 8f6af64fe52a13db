/*
 * Plays Google's OAuth sign-in for tests: an authorization request is answered with a redirect
 * carrying a one-use code, and the token endpoint trades that code, or a refresh token, for an
 * access token. handle() routes each call under m_mutex, and the setters and getters take the same
 * lock, so a test can steer and inspect the fake while it serves. A sign-in needs the
 * authorization first, because the exchange is checked against the challenge and redirect address
 * stored with the code.
 */
#include "fakes/fake_google.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

namespace olvik::test {

namespace {

FakeAnswer oauthError(int status, const std::string &error) {
  return FakeAnswer::json(status, nlohmann::ordered_json{{"error", error}}.dump());
}

// Keeps the query the redirect address already has and appends to it. Values are percent-encoded
// first, since QUrlQuery leaves a plus sign as it is: "a+b" travels as "a%2Bb" and cannot be read
// back as a space.
FakeAnswer redirect(const std::string &redirectUri, const std::vector<std::pair<std::string, std::string>> &params) {
  QUrl target(QString::fromStdString(redirectUri));
  QUrlQuery query(target);
  for (const auto &[key, value] : params)
    query.addQueryItem(QString::fromStdString(key),
                       QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(value))));
  target.setQuery(query);
  return FakeAnswer::redirect(target.toString(QUrl::FullyEncoded).toStdString());
}

} // namespace

FakeGoogle::FakeGoogle(std::string clientId, std::string clientSecret)
    : m_clientId(std::move(clientId)), m_clientSecret(std::move(clientSecret)) {}

// Stops while the members handle() uses still exist; they are destroyed after this body.
FakeGoogle::~FakeGoogle() { stop(); }

// Read when a code is exchanged, not when it is issued, so a change in between shows up in the
// id_token.
void FakeGoogle::setUser(std::string email, std::string name) {
  const std::lock_guard lock(m_mutex);
  m_email = std::move(email);
  m_name = std::move(name);
}

void FakeGoogle::failNextAuthorization(std::string error) {
  const std::lock_guard lock(m_mutex);
  m_failNext = std::move(error);
}

void FakeGoogle::rotateRefreshTokens(bool rotate) {
  const std::lock_guard lock(m_mutex);
  m_rotate = rotate;
}

int FakeGoogle::tokenRequests(const std::string &grantType) const {
  const std::lock_guard lock(m_mutex);
  const auto it = m_tokenRequests.find(grantType);
  return it == m_tokenRequests.end() ? 0 : it->second;
}

FakeGoogle::json FakeGoogle::lastAuthorizationQuery() const {
  const std::lock_guard lock(m_mutex);
  return m_lastAuthorization;
}

bool FakeGoogle::knowsRefreshToken(const std::string &token) const {
  const std::lock_guard lock(m_mutex);
  return m_refreshTokens.count(token) > 0;
}

// The last part is a fixed text, not computed from the claims.
std::string FakeGoogle::idToken(const json &claims) {
  return base64Url(R"({"alg":"RS256","typ":"JWT"})") + "." + base64Url(QByteArray::fromStdString(claims.dump())) +
         ".c2lnbmF0dXJl";
}

FakeAnswer FakeGoogle::handle(const FakeCall &call) {
  const std::lock_guard lock(m_mutex);
  if (call.method == "GET" && call.path == "/o/oauth2/v2/auth") {
    const auto q = parseQuery(call.target.substr(call.target.find('?') + 1));
    // Recorded before the checks, so refused requests can be inspected too.
    m_lastAuthorization = json::object();
    for (const auto &[key, value] : q) m_lastAuthorization[key] = value;
    auto get = [&](const char *key) {
      const auto it = q.find(key);
      return it == q.end() ? std::string() : it->second;
    };
    // Errors about the client itself are shown by Google's page, never redirected.
    if (get("client_id") != m_clientId) return FakeAnswer::json(400, "invalid_client");
    const std::string redirectUri = get("redirect_uri");
    if (redirectUri.empty()) return FakeAnswer::json(400, "redirect_uri_mismatch");
    // Reached only with a known client and a redirect address; earlier refusals leave the planned
    // error waiting. The exchange clears it, so it strikes once.
    if (!m_failNext.empty()) {
      const std::string error = std::exchange(m_failNext, {});
      return redirect(redirectUri, {{"error", error}, {"state", get("state")}});
    }
    if (get("response_type") != "code" || get("code_challenge_method") != "S256" || get("code_challenge").empty())
      return redirect(redirectUri, {{"error", "invalid_request"}, {"state", get("state")}});
    const std::string code = "code-" + std::to_string(++m_next);
    m_codes[code] = Grant{get("code_challenge"), redirectUri};
    return redirect(redirectUri, {{"code", code}, {"state", get("state")}, {"scope", get("scope")}});
  }
  if (call.method == "POST" && call.path == "/token") {
    // A prefix test, so a charset parameter may follow.
    if (call.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
      return oauthError(400, "invalid_request");
    return token(parseQuery(call.body));
  }
  return FakeAnswer::json(404, "");
}

// Runs with m_mutex held by handle(), so it takes no lock itself.
FakeAnswer FakeGoogle::token(const std::map<std::string, std::string> &form) {
  auto get = [&](const char *key) {
    const auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  const std::string grantType = get("grant_type");
  // Counted before the client check: rejected credentials count as well.
  ++m_tokenRequests[grantType];
  if (get("client_id") != m_clientId || get("client_secret") != m_clientSecret)
    return oauthError(401, "invalid_client");

  // Codes and tokens share one counter: a first sign-in yields code-1, access-2, refresh-3.
  const std::string access = "access-" + std::to_string(++m_next);
  json answer{{"access_token", access}, {"expires_in", 3599}, {"token_type", "Bearer"}};
  if (grantType == "authorization_code") {
    const auto grant = m_codes.find(get("code"));
    if (grant == m_codes.end()) return oauthError(400, "invalid_grant");
    // Copied, because erasing invalidates the iterator. The code is spent even if the checks below
    // fail.
    const Grant expected = grant->second;
    m_codes.erase(grant); // a code is good for one exchange only
    const QByteArray verifier = QByteArray::fromStdString(get("code_verifier"));
    const std::string challenge = base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
    // PKCE limits a verifier to 43 to 128 characters.
    if (verifier.size() < 43 || verifier.size() > 128 || challenge != expected.challenge ||
        get("redirect_uri") != expected.redirectUri)
      return oauthError(400, "invalid_grant");
    const std::string refresh = "refresh-" + std::to_string(++m_next);
    m_refreshTokens.insert(refresh);
    answer["refresh_token"] = refresh;
    answer["id_token"] = idToken(json{{"iss", "https://accounts.google.com"}, {"email", m_email}, {"name", m_name}});
    return FakeAnswer::json(200, answer.dump());
  }
  if (grantType == "refresh_token") {
    if (!m_refreshTokens.count(get("refresh_token"))) return oauthError(400, "invalid_grant");
    // The earlier token stays in the set and keeps working; without rotation the answer names no
    // refresh token.
    if (m_rotate) {
      const std::string refresh = "refresh-" + std::to_string(++m_next);
      m_refreshTokens.insert(refresh);
      answer["refresh_token"] = refresh;
    }
    return FakeAnswer::json(200, answer.dump());
  }
  return oauthError(400, "unsupported_grant_type");
}

} // namespace olvik::test
