/*
 * Exercises RelayClient over HTTP against a FakeRelay that records requests and can script or
 * delay its answers. One group of tests registers, uses the issued secret for the other calls and
 * then compares the recorded methods, paths, headers and bodies. A parameterised group feeds
 * scripted answers to accounts() and checks which exception or result comes out. The remaining
 * tests cover the mapping of access token refusals, defaults for absent fields, calls that carry
 * no bearer, and deadlines.
 */
#include "features/notifications/data/relay_client.h"

#include "account/mail_auth_exception.h"
#include "fakes/fake_relay.h"
#include "shared/domain/relay_error.h"
#include "support/coro_test.h"
#include "support/param_name.h"

#include <gtest/gtest.h>

#include <functional>

namespace olvik {
namespace {

using namespace std::chrono_literals;
using test::FakeAnswer;
using test::FakeRelay;
using Json = json::Json;

class RelayClientTest : public ::testing::Test {
protected:
  InstallationRegistration registration() const {
    InstallationRegistration r;
    r.installationId = QStringLiteral("7c1e2a52-5f0e-4d8e-9a51-0d6f5a1b2c3d");
    r.appVersion = QStringLiteral("1.0.0+7");
    r.locale = QStringLiteral("ru_RU");
    r.hidePreview = true;
    return r;
  }
  QString registerNow() { return test::await(client.registerInstallation(registration())).secret; }

  // Must come before `client`, which takes its address from the relay when it is constructed.
  FakeRelay relay;
  RelayClient client{relay.url()};
};

TEST_F(RelayClientTest, registersWithoutBearerAndSendsTheUserAgent) {
  const QString secret = registerNow();
  EXPECT_EQ(secret.toStdString(), relay.lastIssuedSecret());
  const auto calls = relay.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].header("User-Agent"), "Olvik/desktop (macOS)");
  // No secret exists yet at registration, so the header must be absent; the fake reads an absent
  // header as an empty string.
  EXPECT_EQ(calls[0].header("Authorization"), "");
  EXPECT_EQ(calls[0].header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(calls[0].body), registration().toJson());
}

TEST_F(RelayClientTest, everyCallReachesItsPathWithTheBearerAndReadsItsAnswer) {
  // This registration is itself recorded, so it is entry 0 of the expected list below and the
  // later calls count from 1.
  const QString secret = registerNow();
  // The id contains a slash on purpose. It must arrive as "a%2F1" inside a path, otherwise it
  // would split into two segments, yet appear unescaped in answers.
  relay.setAccounts(Json::array({Json{{"accountId", "a/1"},
                                      {"email", "x@yandex.ru"},
                                      {"provider", "yandex"},
                                      {"imap", {{"host", "imap.yandex.ru"}, {"port", 993}}}}}));
  relay.setBrowsers(Json::array({Json{{"id", "b1"}, {"browser", "Firefox"}}}));
  relay.addOAuthAccount("a/1", "x@yandex.ru", 1'900'000'000'000);
  relay.setMailResult(Json{{"uids", {1, 2}}});

  const QList<RelayAccountInfo> accounts = test::await(client.accounts(secret));
  ASSERT_EQ(accounts.size(), 1);
  EXPECT_EQ(accounts[0].accountId, "a/1");
  EXPECT_EQ(test::await(client.browsers(secret)).value(0).browser, QStringLiteral("Firefox"));
  const OAuthAccess access = test::await(client.accessToken(secret, QStringLiteral("a/1")));
  EXPECT_EQ(access.accessToken, "relay-token-a/1");
  EXPECT_EQ(test::await(client.mailCall(secret, QStringLiteral("a/1"), QStringLiteral("latestUids"),
                                        Json{{"path", "INBOX"}, {"count", 2}}, 5s)),
            (Json{{"uids", {1, 2}}}));
  test::await(client.sendMail(secret, QStringLiteral("a/1"), RelaySendRequest{"raw", {QStringLiteral("to@x.ru")}}));
  const RelayPairing pairing = test::await(client.startPairing(secret));
  EXPECT_EQ(test::await(client.pairingStatus(secret, pairing.id)), RelayPairingStatus::pending);
  EXPECT_EQ(test::await(client.pairingPreview(secret, pairing.id, pairing.code)).browser, QStringLiteral("Firefox"));
  EXPECT_EQ(test::await(client.approvePairing(secret, pairing.id, RelayPairingApproval{pairing.code, {}})), 0);
  EXPECT_TRUE(test::await(client.oauthProviders()).contains(RelayOAuthProvider::mailru));
  EXPECT_FALSE(test::await(client.oauthStart(secret, RelayOAuthProvider::yandex, OAuthStartRequest{"n1"}))
                   .authorizeUrl.isEmpty());
  test::await(client.updatePushToken(secret, registration()));
  test::await(client.signOutBrowser(secret, QStringLiteral("b1")));
  test::await(client.deleteAccount(secret, QStringLiteral("a/1")));

  // The rows stand in the order of the calls above, because they are compared by index. A call
  // added or moved there needs its row here, and the body checks on entries 4 and 8 have to move
  // with it.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"POST", "/v1/installations"},
      {"GET", "/v1/installations/me/accounts"},
      {"GET", "/v1/installations/me/browsers"},
      {"POST", "/v1/accounts/a%2F1/access-token"},
      {"POST", "/v1/accounts/a%2F1/mail"},
      {"POST", "/v1/accounts/a%2F1/send"},
      {"POST", "/v1/pairings"},
      {"GET", "/v1/pairings/pairing-1"},
      {"POST", "/v1/pairings/pairing-1/preview"},
      {"POST", "/v1/pairings/pairing-1/approve"},
      {"GET", "/v1/oauth/providers"},
      {"POST", "/v1/oauth/yandex/start"},
      {"PUT", "/v1/installations/me/push-token"},
      {"DELETE", "/v1/installations/me/browsers/b1"},
      {"DELETE", "/v1/accounts/a%2F1"},
  };
  const auto calls = relay.calls();
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(std::make_pair(calls[i].method, calls[i].path), expected[i]) << i;
    // Just two paths go without a secret: the registration that issues it and the public list of
    // providers.
    const bool bearer = calls[i].path != "/v1/installations" && calls[i].path != "/v1/oauth/providers";
    EXPECT_EQ(calls[i].header("Authorization"), bearer ? "Bearer " + secret.toStdString() : "") << calls[i].path;
  }
  // mailCall() wraps its operation name and arguments as "op" and "args"; entry 4 is that request.
  EXPECT_EQ(Json::parse(calls[4].body), (Json{{"op", "latestUids"}, {"args", {{"path", "INBOX"}, {"count", 2}}}}));
  EXPECT_EQ(Json::parse(calls[8].body), (Json{{"code", "code-pairing-1"}}));
}

// What a scripted answer should lead to: one of five kinds of failure, or a list of accounts that
// was read successfully.
enum class Outcome { unauthorized, relayError, httpStatus, httpConnection, badAnswer, accounts };

// One row of the table. Fields left out take defaults that mean no code, no status, no message and
// no accounts, so a row names just what its outcome checks.
struct ErrorCase {
  const char *name;
  FakeAnswer answer;
  Outcome outcome;
  QString code = {};
  std::optional<int> status = {};
  std::optional<QString> message = {};
  int accounts = 0;
};

class RelayClientErrors : public RelayClientTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RelayClientErrors, mapsTheAnswer) {
  const ErrorCase &c = GetParam();
  relay.script("GET", "/v1/installations/me/accounts", c.answer);
  // The relay did not issue this secret; the scripted answer is served regardless. The distinctive
  // text lets the HttpError branch check that the secret does not leak into what().
  const QString secret = QStringLiteral("secret-never-shown");
  // Handlers are tried in order, so std::runtime_error stands last and takes just what the three
  // before it did not. A call that returns normally must belong to a row expecting accounts.
  try {
    const auto accounts = test::await(client.accounts(secret));
    EXPECT_EQ(c.outcome, Outcome::accounts);
    EXPECT_EQ(accounts.size(), c.accounts);
    return;
  } catch (const RelayUnauthorized &) {
    EXPECT_EQ(c.outcome, Outcome::unauthorized);
  } catch (const RelayError &error) {
    EXPECT_EQ(c.outcome, Outcome::relayError);
    EXPECT_EQ(error.error(), c.code);
    EXPECT_EQ(error.status(), c.status);
    EXPECT_EQ(error.message(), c.message);
    // The status is dereferenced here, so a relayError row has to give one. The text holds the
    // status and code but not the message, as in "RelayError(429, rate_limited)".
    EXPECT_EQ(std::string(error.what()), "RelayError(" + std::to_string(*c.status) + ", " + c.code.toStdString() + ")");
  } catch (const HttpError &error) {
    // A failure of any kind other than status counts as httpConnection, and its status must then
    // be empty.
    EXPECT_EQ(c.outcome, error.kind() == HttpError::Kind::status ? Outcome::httpStatus : Outcome::httpConnection);
    EXPECT_EQ(error.status(), c.status);
    EXPECT_EQ(std::string(error.what()).find("secret-never-shown"), std::string::npos);
  } catch (const std::runtime_error &error) {
    EXPECT_EQ(c.outcome, Outcome::badAnswer) << error.what();
  }
}

// A 401 means unauthorized unless its code is reauth_required, which concerns a mailbox and not
// the installation. Other error statuses become a RelayError when the body has a textual "error",
// and a plain HTTP failure otherwise. A 200 must hold a JSON object with well-formed accounts; a
// wholly absent "accounts" key reads as an empty list, but one of the wrong type is a bad answer.
INSTANTIATE_TEST_SUITE_P(
    Table, RelayClientErrors,
    ::testing::Values(
        ErrorCase{"unauthorizedWithoutBody", FakeAnswer::json(401, ""), Outcome::unauthorized},
        ErrorCase{"unauthorizedWithOtherCode", FakeAnswer::json(401, R"({"error":"bad_secret"})"),
                  Outcome::unauthorized},
        ErrorCase{"reauthRequired", FakeAnswer::json(401, R"({"error":"reauth_required","message":"Войдите"})"),
                  Outcome::relayError, "reauth_required", 401, QStringLiteral("Войдите")},
        ErrorCase{"relayErrorWithoutMessage", FakeAnswer::json(429, R"({"error":"rate_limited"})"), Outcome::relayError,
                  "rate_limited", 429},
        ErrorCase{"notFoundWithoutJson", FakeAnswer::json(404, "<html>nope</html>"), Outcome::httpStatus, {}, 404},
        ErrorCase{"errorCodeNotText", FakeAnswer::json(500, R"({"error":5})"), Outcome::httpStatus, {}, 500},
        ErrorCase{"reset", FakeAnswer::json(200, "").withReset(), Outcome::httpConnection},
        ErrorCase{"listInsteadOfObject", FakeAnswer::json(200, "[]"), Outcome::badAnswer},
        ErrorCase{"notJson", FakeAnswer::json(200, "<html>proxy</html>"), Outcome::badAnswer},
        ErrorCase{"emptyBody", FakeAnswer::json(200, ""), Outcome::badAnswer},
        ErrorCase{"accountsNotAList", FakeAnswer::json(200, R"({"accounts":{}})"), Outcome::badAnswer},
        ErrorCase{"accountWithoutEmail",
                  FakeAnswer::json(200, R"({"accounts":[{"accountId":"a","imap":{"host":"h","port":1}}]})"),
                  Outcome::badAnswer},
        ErrorCase{"noAccountsKey", FakeAnswer::json(200, "{}"), Outcome::accounts}),
    test::byRowName);

TEST_F(RelayClientTest, accessTokenRefusalsBecomeAMailboxSignInFailure) {
  const QString secret = registerNow();
  for (const char *code : {"reauth_required", "not_found"}) {
    // Comparing through std::string compares the text and not the pointers. The first pass sends
    // 401 with {"error":"reauth_required"}, the second 404 with {"error":"not_found"}.
    relay.script("POST", "/v1/accounts/a1/access-token",
                 FakeAnswer::json(code == std::string("reauth_required") ? 401 : 404,
                                  std::string(R"({"error":")") + code + R"("})"));
    try {
      test::await(client.accessToken(secret, QStringLiteral("a1")));
      FAIL() << code;
    } catch (const MailAuthException &error) {
      EXPECT_EQ(error.message(), "Войдите в ящик снова");
    }
  }
  // A temporary refusal must stay a RelayError, since signing in again would not help.
  relay.script("POST", "/v1/accounts/a1/access-token", FakeAnswer::json(503, R"({"error":"oauth_unavailable"})"));
  EXPECT_THROW(test::await(client.accessToken(secret, QStringLiteral("a1"))), RelayError);
}

TEST_F(RelayClientTest, answersWithoutOptionalFieldsReadAsTheirDefaults) {
  const QString secret = registerNow();
  relay.script("GET", "/v1/pairings/p1", FakeAnswer::json(200, "{}"));
  // Two answers scripted for one path are served in turn: the first approval finds no count and
  // reads as 0, the second truncates 2.9 to 2.
  relay.script("POST", "/v1/pairings/p1/approve", FakeAnswer::json(200, "{}"));
  relay.script("POST", "/v1/pairings/p1/approve", FakeAnswer::json(200, R"({"accounts":2.9})"));
  // An empty body is acceptable here and gives a default RelayBrowser, whereas accounts() treats
  // one as a bad answer.
  relay.script("POST", "/v1/pairings/p1/preview", FakeAnswer::json(200, ""));
  relay.script("POST", "/v1/accounts/a1/mail", FakeAnswer::json(200, "{}"));
  // Without a status the pairing counts as expired, so a caller does not go on waiting for it.
  EXPECT_EQ(test::await(client.pairingStatus(secret, QStringLiteral("p1"))), RelayPairingStatus::expired);
  EXPECT_EQ(test::await(client.approvePairing(secret, QStringLiteral("p1"), {})), 0);
  EXPECT_EQ(test::await(client.approvePairing(secret, QStringLiteral("p1"), {})), 2);
  EXPECT_EQ(test::await(client.pairingPreview(secret, QStringLiteral("p1"), QStringLiteral("c"))), RelayBrowser{});
  EXPECT_TRUE(test::await(client.mailCall(secret, QStringLiteral("a1"), QStringLiteral("folders"), Json::object(), 5s))
                  .is_null());
}

// With no secret sent, a 401 cannot mean that a secret was refused, so these calls report
// HttpError. The textual code in the 503 body does not change that.
TEST_F(RelayClientTest, callsWithoutBearerKeepTheHttpFailure) {
  relay.script("POST", "/v1/installations", FakeAnswer::json(401, ""));
  relay.script("GET", "/v1/oauth/providers", FakeAnswer::json(503, R"({"error":"oauth_unavailable"})"));
  EXPECT_THROW(test::await(client.registerInstallation(registration())), HttpError);
  EXPECT_THROW(test::await(client.oauthProviders()), HttpError);
}

TEST_F(RelayClientTest, everyCallHasADeadline) {
  const QString secret = registerNow();
  // The delays far exceed the 200ms limits, so each call has to end by its deadline and not by an
  // answer. mailCall() takes its limit as an argument; accounts() uses the client's default, which
  // is therefore lowered before it runs.
  relay.delay("POST", "/v1/accounts/a1/mail", 1500ms);
  relay.delay("GET", "/v1/installations/me/accounts", 1500ms);
  try {
    test::await(client.mailCall(secret, QStringLiteral("a1"), QStringLiteral("folders"), Json::object(), 200ms));
    FAIL();
  } catch (const HttpError &error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::timeout);
  }
  client.setDefaultTimeout(200ms);
  try {
    test::await(client.accounts(secret));
    FAIL();
  } catch (const HttpError &error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::timeout);
  }
}

} // namespace
} // namespace olvik
