/*
 * Plays the relay over HTTP by matching method and path against a fixed series of routes in
 * handle(). Registration issues a secret, and the routes after the bearer check accept a request
 * only while its secret is in m_validSecrets. An OAuth start stores a state for an account;
 * opening the returned page with that state uses it up and puts a token in m_oauthAccess, which
 * the access-token route then serves. Tests set and read the same state through the public
 * methods, each under m_mutex, which handle() holds from start to end.
 */
#include "fakes/fake_relay.h"

#include <QByteArray>
#include <QDateTime>

#include <regex>

namespace olvik::test {

namespace {

FakeAnswer jsonAnswer(int status, const nlohmann::ordered_json &body) { return FakeAnswer::json(status, body.dump()); }

// The "message" key is left out altogether when there is no text, so clients can meet errors with
// a code alone.
FakeAnswer relayError(int status, const std::string &code, const std::string &message = {}) {
  nlohmann::ordered_json body{{"error", code}};
  if (!message.empty()) body["message"] = message;
  return jsonAnswer(status, body);
}

// Turns one path segment back into the raw id, since FakeCall::path is still percent-encoded.
std::string decode(const std::string &segment) {
  return QByteArray::fromPercentEncoding(QByteArray::fromStdString(segment)).toStdString();
}

} // namespace

FakeRelay::FakeRelay() = default;

FakeRelay::~FakeRelay() { stop(); }

int FakeRelay::registrations() const {
  const std::lock_guard lock(m_mutex);
  return m_registrations;
}

FakeRelay::json FakeRelay::lastRegistration() const {
  const std::lock_guard lock(m_mutex);
  return m_lastRegistration;
}

std::string FakeRelay::lastIssuedSecret() const {
  const std::lock_guard lock(m_mutex);
  return m_lastSecret;
}

// Only the set of accepted secrets is emptied. lastIssuedSecret() still returns the old value,
// which now gets a 401 until the client registers again.
void FakeRelay::revokeAllSecrets() {
  const std::lock_guard lock(m_mutex);
  m_validSecrets.clear();
}

void FakeRelay::setAccounts(json accounts) {
  const std::lock_guard lock(m_mutex);
  m_accounts = std::move(accounts);
}

// The expiry is stored as given and not checked later, so a time in the past makes the relay hand
// out an already expired token.
void FakeRelay::addOAuthAccount(const std::string &accountId, const std::string &email, qint64 expiresAtMs) {
  const std::lock_guard lock(m_mutex);
  m_oauthAccess[accountId] = json{{"accessToken", "relay-token-" + accountId},
                                  {"expiresAt", expiresAtMs},
                                  {"email", email},
                                  {"name", "Relay User"}};
}

// An account may live in either store: as an OAuth token or as an entry of the listed accounts.
// Either is enough.
bool FakeRelay::hasAccount(const std::string &accountId) const {
  const std::lock_guard lock(m_mutex);
  if (m_oauthAccess.count(accountId)) return true;
  for (const auto &account : m_accounts)
    if (account.value("accountId", "") == accountId) return true;
  return false;
}

void FakeRelay::setBrowsers(json browsers) {
  const std::lock_guard lock(m_mutex);
  m_browsers = std::move(browsers);
}

void FakeRelay::setOAuthProviders(json providers) {
  const std::lock_guard lock(m_mutex);
  m_providers = std::move(providers);
}

void FakeRelay::setMailResult(json result) {
  const std::lock_guard lock(m_mutex);
  m_mailResult = std::move(result);
}

// Takes no lock itself; the caller must hold m_mutex, as handle() does. The rfind() from position
// 0 is a prefix test, and "Bearer " must match exactly, including case and the single space.
bool FakeRelay::authorised(const FakeCall &call) const {
  const std::string header = call.header("Authorization");
  const std::string prefix = "Bearer ";
  return header.rfind(prefix, 0) == 0 && m_validSecrets.count(header.substr(prefix.size())) > 0;
}

// The order of routes matters: those before the authorised() check work without a secret, the rest
// answer 401 without a valid one. The lock is held throughout, so nothing here may call the public
// methods that lock m_mutex; url() takes no lock.
FakeAnswer FakeRelay::handle(const FakeCall &call) {
  const std::lock_guard lock(m_mutex);
  const std::string &m = call.method;
  const std::string &p = call.path;
  std::smatch match;

  // Without a bearer.
  if (m == "POST" && p == "/v1/installations") {
    // With exceptions off, malformed JSON yields a discarded value that is not an object, so it
    // ends in the 400 below instead of a throw on a server thread.
    const json body = json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body.contains("installationId") || !body.contains("appVersion") ||
        !body.contains("locale") || !body.contains("hidePreview") || body.value("platform", "") != "desktop")
      return relayError(400, "bad_request", "bad registration");
    ++m_registrations;
    m_lastRegistration = body;
    // The counter is raised first, so the first secret is "secret-1". Earlier secrets stay valid,
    // and registering twice leaves two that work.
    m_lastSecret = "secret-" + std::to_string(++m_nextSecret);
    m_validSecrets.insert(m_lastSecret);
    return jsonAnswer(200, json{{"secret", m_lastSecret}});
  }
  if (m == "GET" && p == "/v1/oauth/providers") return jsonAnswer(200, json{{"providers", m_providers}});
  static const std::regex authorizePage(R"(/oauth/authorize)");
  if (m == "GET" && std::regex_match(p, authorizePage)) {
    // Without a '?' npos + 1 wraps to 0 and the whole target is parsed; it has no "state" key, so
    // the error redirect follows.
    const auto query = parseQuery(call.target.substr(call.target.find('?') + 1));
    const auto state = query.find("state");
    if (state == query.end() || !m_pendingOAuth.count(state->second))
      return FakeAnswer::redirect(std::string(callbackScheme) + "://callback?status=error&message=unknown");
    const std::string accountId = m_pendingOAuth[state->second];
    // A state works once: opening the same page again redirects with status=error.
    m_pendingOAuth.erase(state->second);
    const qint64 expires = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
    m_oauthAccess[accountId] = json{{"accessToken", "relay-token-" + accountId},
                                    {"expiresAt", expires},
                                    {"email", "user@yandex.ru"},
                                    {"name", "Relay User"}};
    return FakeAnswer::redirect(std::string(callbackScheme) + "://callback?status=ok");
  }

  if (!authorised(call)) return FakeAnswer::json(401, "");

  if (m == "PUT" && p == "/v1/installations/me/push-token") {
    // Replaces the body kept from registration, so lastRegistration() shows whichever of the two
    // calls came last.
    m_lastRegistration = json::parse(call.body, nullptr, false);
    return jsonAnswer(200, json::object());
  }
  if (m == "GET" && p == "/v1/installations/me/accounts") return jsonAnswer(200, json{{"accounts", m_accounts}});
  if (m == "GET" && p == "/v1/installations/me/browsers") return jsonAnswer(200, json{{"browsers", m_browsers}});

  // Matching runs on the encoded path, so an id with %2F still counts as one segment and is
  // decoded only afterwards.
  static const std::regex browser(R"(/v1/installations/me/browsers/([^/]+))");
  if (m == "DELETE" && std::regex_match(p, match, browser)) {
    const std::string id = decode(match[1]);
    for (auto it = m_browsers.begin(); it != m_browsers.end(); ++it) {
      if (it->value("id", "") == id) {
        m_browsers.erase(it);
        return jsonAnswer(200, json::object());
      }
    }
    return relayError(404, "not_found");
  }

  static const std::regex account(R"(/v1/accounts/([^/]+)(/access-token|/send|/mail)?)");
  if (std::regex_match(p, match, account)) {
    const std::string id = decode(match[1]);
    // The optional group is an empty string when absent, which is how the bare account path is
    // told from its sub-paths.
    const std::string tail = match[2];
    if (m == "DELETE" && tail.empty()) {
      // The id is removed from both stores; 404 is left for an id found in neither.
      bool found = m_oauthAccess.erase(id) > 0;
      for (auto it = m_accounts.begin(); it != m_accounts.end(); ++it) {
        if (it->value("accountId", "") == id) {
          m_accounts.erase(it);
          found = true;
          break;
        }
      }
      return found ? jsonAnswer(200, json::object()) : relayError(404, "not_found", "Ящик не найден");
    }
    if (m == "POST" && tail == "/access-token") {
      const auto it = m_oauthAccess.find(id);
      return it == m_oauthAccess.end() ? relayError(404, "not_found") : jsonAnswer(200, it->second);
    }
    if (m == "POST" && tail == "/send") {
      const json body = json::parse(call.body, nullptr, false);
      if (!body.is_object() || !body.contains("message") || !body.contains("recipients"))
        return relayError(400, "bad_request");
      return jsonAnswer(200, json::object());
    }
    if (m == "POST" && tail == "/mail") {
      const json body = json::parse(call.body, nullptr, false);
      if (!body.is_object() || !body.contains("op") || !body.contains("args")) return relayError(400, "bad_request");
      // The result is not used up: every mail call gets it, whatever its op, until setMailResult()
      // changes it.
      return jsonAnswer(200, json{{"result", m_mailResult}});
    }
  }

  if (m == "POST" && p == "/v1/pairings") {
    const std::string id = "pairing-" + std::to_string(++m_nextPairing);
    return jsonAnswer(200, json{{"id", id}, {"code", "code-" + id}, {"expiresAt", "2030-01-01T00:00:00.000Z"}});
  }
  static const std::regex pairing(R"(/v1/pairings/([^/]+)(/preview|/approve)?)");
  if (std::regex_match(p, match, pairing)) {
    const std::string tail = match[2];
    // Polling never moves on by itself, even after an approval; a test that needs another status
    // scripts it.
    if (m == "GET" && tail.empty()) return jsonAnswer(200, json{{"status", "pending"}});
    if (m == "POST" && tail == "/preview")
      return jsonAnswer(200, json{{"id", "browser-1"}, {"browser", "Firefox"}, {"os", "Linux"}});
    if (m == "POST" && tail == "/approve") {
      const json body = json::parse(call.body, nullptr, false);
      if (!body.is_object() || !body.contains("code") || !body["accounts"].is_array())
        return relayError(400, "bad_request");
      return jsonAnswer(200, json{{"accounts", body["accounts"].size()}});
    }
  }

  static const std::regex oauthStart(R"(/v1/oauth/([^/]+)/start)");
  if (m == "POST" && std::regex_match(p, match, oauthStart)) {
    const std::string provider = match[1];
    bool enabled = false;
    // Only string entries count as enabled. With the default list, "yandex" passes and "google"
    // gets provider_disabled.
    for (const auto &entry : m_providers) enabled = enabled || (entry.is_string() && entry == provider);
    if (!enabled) return relayError(403, "provider_disabled");
    const json body = json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body["accountId"].is_string()) return relayError(400, "bad_request");
    const std::string state = "state-" + std::to_string(m_pendingOAuth.size() + 1) + "-" + provider;
    m_pendingOAuth[state] = body["accountId"].get<std::string>();
    // The page lies on this same server, so opening it comes back to handle(), on the route that
    // needs no bearer.
    return jsonAnswer(200,
                      json{{"authorizeUrl",
                            url(QString::fromStdString("/oauth/authorize?state=" + state)).toString().toStdString()}});
  }

  // A known path with an unsupported method also ends here, as 404 and not 405.
  return relayError(404, "not_found");
}

} // namespace olvik::test
