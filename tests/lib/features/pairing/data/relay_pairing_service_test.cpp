/*
 * Drives PairingService against a fake relay and checks both what the caller gets back and what
 * was sent. The fake hands out scripted answers by method and path, records every call and counts
 * registrations. Accounts come from the test, while their secrets, known senders and notification
 * categories come from pairing.sources, where secrets are stored by account id. Approval joins the
 * two into one request, so most checks look at that body and at where its secrets may not appear.
 */
#include "features/pairing/data/relay_pairing_service.h"

#include "core/settings/json_preferences_store.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "shared/domain/relay_error.h"
#include "support/coro_test.h"
#include "support/fake_pairing.h"
#include "support/log_capture.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::FakeAnswer;
using Json = nlohmann::ordered_json;

EmailAccount pairedAccount(const QString &id, AuthMethod auth, bool notifications = true) {
  EmailAccount a;
  a.id = id;
  a.email = id + QStringLiteral("@yandex.ru");
  a.username = QStringLiteral("login-") + id;
  a.provider = MailProvider::yandex;
  a.auth = auth;
  a.imap = ServerEndpoint{QStringLiteral("imap.yandex.ru"), 993, ConnectionSecurity::tls};
  a.smtp = ServerEndpoint{QStringLiteral("smtp.yandex.ru"), 465, ConnectionSecurity::tls};
  a.notificationsEnabled = notifications;
  return a;
}

// Members are built from top to bottom: the preferences need the folder, the pairing needs both
// stores, and service is only a reference into pairing. Reordering them would hand out objects
// that do not exist yet.
class RelayPairingServiceTest : public ::testing::Test {
protected:
  // Searches from the newest call back, so after a repeated request the last body counts. With no
  // matching call the result is JSON null.
  Json lastBody(const std::string &method, const std::string &path) const {
    const std::vector<test::FakeCall> calls = pairing.relay.calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->method == method && it->path == path) return Json::parse(it->body);
    return nullptr;
  }

  InMemorySecureStore secureStore;
  QTemporaryDir dir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  test::PairingOverRelay pairing{secureStore, preferences};
  PairingService &service = pairing.service;
};

TEST_F(RelayPairingServiceTest, startsAPairingWhoseLinkIsOnTheSite) {
  const RelayPairing started = test::await(service.start());
  EXPECT_EQ(started.id, "pairing-1");
  // The link is the site's address with the pairing's id and its code in the query.
  EXPECT_EQ(started.link(service.site()).toString(), "https://relay.olvik.app/pair?id=pairing-1&c=code-pairing-1");
  EXPECT_EQ(pairing.relay.registrations(), 1); // registered first: no secret was stored
}

// Only "pending" and "approved" keep a pairing alive. A word the app does not know, such as
// "cancelled", or no status at all reads as expired, so an odd answer ends the pairing instead of
// leaving it open.
TEST_F(RelayPairingServiceTest, readsTheStatusAndTakesAnUnknownOneForExpired) {
  const struct {
    const char *body;
    RelayPairingStatus expected;
  } rows[] = {{R"({"status":"pending"})", RelayPairingStatus::pending},
              {R"({"status":"approved"})", RelayPairingStatus::approved},
              {R"({"status":"expired"})", RelayPairingStatus::expired},
              {R"({"status":"cancelled"})", RelayPairingStatus::expired},
              {R"({})", RelayPairingStatus::expired}};
  for (const auto &row : rows) {
    // Scripted anew for every row, since all rows ask for the same path.
    pairing.relay.script("GET", "/v1/pairings/p9", FakeAnswer::json(200, row.body));
    EXPECT_EQ(test::await(service.status(QStringLiteral("p9"))), row.expected) << row.body;
  }
}

TEST_F(RelayPairingServiceTest, registersAgainWhenTheRelayRefusesTheSecret) {
  // This first call makes registration number one, so there is a secret to revoke.
  test::await(service.browsers());
  pairing.relay.revokeAllSecrets();
  test::await(service.status(QStringLiteral("p1")));
  // The refused status call led to a second registration and did not surface as an error.
  EXPECT_EQ(pairing.relay.registrations(), 2);
}

TEST_F(RelayPairingServiceTest, approvalSendsEachAccountWithItsCredentialsAndHashedKnownSenders) {
  // Three of the four accounts below get a secret, each of another kind; "none" gets none on
  // purpose of the skip checked further down.
  pairing.sources.secrets.insert(QStringLiteral("pw"), std::make_shared<PasswordSecret>(QStringLiteral("p@ss")));
  pairing.sources.secrets.insert(QStringLiteral("gm"),
                                 std::make_shared<GoogleSecret>(QStringLiteral("access"), QStringLiteral("refresh"),
                                                                QDateTime::currentDateTimeUtc()));
  pairing.sources.secrets.insert(QStringLiteral("ro"), std::make_shared<RelayOAuthSecret>(
                                                           QStringLiteral("token"), QDateTime::currentDateTimeUtc()));
  // Spaces and capitals are there to show that addresses are normalised before hashing; the second
  // address checks letters outside ASCII.
  pairing.sources.known = {QStringLiteral("  Anna@Example.COM "), QStringLiteral("иван@почта.рф")};
  pairing.sources.categories = {MailCategory::important, MailCategory::codes};
  const QList<EmailAccount> accounts{pairedAccount(QStringLiteral("pw"), AuthMethod::password),
                                     pairedAccount(QStringLiteral("none"), AuthMethod::password),
                                     pairedAccount(QStringLiteral("gm"), AuthMethod::oauthGoogle),
                                     pairedAccount(QStringLiteral("ro"), AuthMethod::oauthRelay, false)};

  const int accepted =
      test::await(service.approve(RelayPairingLink{QStringLiteral("pairing-7"), QStringLiteral("c0de")}, accounts));

  // The number is the relay's answer, not a count kept by the app: an answer without one gives 0,
  // as a later test shows.
  EXPECT_EQ(accepted, 3);
  const Json body = lastBody("POST", "/v1/pairings/pairing-7/approve");
  EXPECT_EQ(body["code"], "c0de");
  ASSERT_EQ(body["accounts"].size(), 3u); // the account without a secret is left out
  const Json &password = body["accounts"][0];
  EXPECT_EQ(password["accountId"], "pw");
  EXPECT_EQ(password["email"], "pw@yandex.ru");
  // A password account sends its login name next to the password, and the login is not the
  // address.
  EXPECT_EQ(password["auth"]["password"], "p@ss");
  EXPECT_EQ(password["auth"]["username"], "login-pw");
  // The categories switched on, in the order the source lists them.
  EXPECT_EQ(password["notify"], Json::array({"important", "codes"}));
  EXPECT_EQ(password["ownAddresses"], Json::array({"pw@yandex.ru"}));
  const std::string anna =
      QCryptographicHash::hash("anna@example.com", QCryptographicHash::Sha256).toHex().toStdString();
  // Hashed over its UTF-8 bytes as written, without turning the domain into its ASCII form.
  const std::string ivan =
      QCryptographicHash::hash(QStringLiteral("иван@почта.рф").toUtf8(), QCryptographicHash::Sha256)
          .toHex()
          .toStdString();
  EXPECT_EQ(password["knownSenderHashes"], Json::array({anna, ivan}));
  // The long-lived refresh token is what goes out for Google, together with the client id it
  // belongs to.
  EXPECT_EQ(body["accounts"][1]["auth"]["refreshToken"], "refresh");
  EXPECT_EQ(body["accounts"][1]["auth"]["clientId"], "google-client");
  // "ro" was fourth in the list but is at index 2 here, because the skipped account leaves no gap.
  EXPECT_EQ(body["accounts"][2]["accountId"], "ro");
  EXPECT_FALSE(body["accounts"][2]["auth"].contains("password"));
  EXPECT_EQ(body["accounts"][2]["notify"], Json::array()); // its notifications switch is off
  // The secrets travel in the approval and nowhere else.
  for (const test::FakeCall &call : pairing.relay.calls()) {
    if (call.path == "/v1/pairings/pairing-7/approve") continue;
    EXPECT_EQ(call.body.find("p@ss"), std::string::npos) << call.path;
    // The closing quote matters: it finds the value "refresh" at the end of a JSON string but not
    // a key such as "refreshToken".
    EXPECT_EQ(call.body.find("refresh\""), std::string::npos) << call.path;
  }
}

TEST_F(RelayPairingServiceTest, noSecretOfAnApprovalIsLoggedEvenWhenItFails) {
  pairing.sources.secrets.insert(QStringLiteral("pw"), std::make_shared<PasswordSecret>(QStringLiteral("s3cr3t-pw")));
  // A failing answer is scripted because error paths are where a request body easily ends up in a
  // log.
  pairing.relay.script("POST", "/v1/pairings/p4/approve",
                       FakeAnswer::json(409, R"({"error":"pairing_not_allowed","message":"Нельзя"})"));
  // Turns on every logging category, and has to exist before the call so that nothing written
  // during it is missed.
  test::LogCapture logs(QStringLiteral("*=true"));
  EXPECT_THROW(test::await(service.approve(RelayPairingLink{QStringLiteral("p4"), QStringLiteral("c")},
                                           {pairedAccount(QStringLiteral("pw"), AuthMethod::password)})),
               RelayError);
  EXPECT_FALSE(logs.contains(QStringLiteral("s3cr3t-pw")));
}

// A missing count is read as 0 and is not an error; an empty account list can be sent as well.
TEST_F(RelayPairingServiceTest, anApprovalAnswerWithoutACountAcceptedNone) {
  pairing.relay.script("POST", "/v1/pairings/p2/approve", FakeAnswer::json(200, "{}"));
  EXPECT_EQ(test::await(service.approve(RelayPairingLink{QStringLiteral("p2"), QStringLiteral("c")}, {})), 0);
}

TEST_F(RelayPairingServiceTest, relayErrorsReachTheCaller) {
  pairing.relay.script("POST", "/v1/pairings/p3/preview",
                       FakeAnswer::json(404, R"({"error":"pairing_not_found","message":"Код устарел"})"));
  try {
    test::await(service.preview(RelayPairingLink{QStringLiteral("p3"), QStringLiteral("c")}));
    // Reached only when preview() returns normally, so a swallowed error fails the test instead of
    // passing unnoticed.
    FAIL() << "no error";
  } catch (const RelayError &error) {
    // The relay's own error word arrives unchanged, so callers can tell one refusal from another.
    EXPECT_EQ(error.error(), "pairing_not_found");
  }
}

TEST_F(RelayPairingServiceTest, listsAndSignsOutBrowsers) {
  // "b2" has neither name nor system and is still listed, so both fields are optional.
  pairing.relay.setBrowsers(Json::array({{{"id", "b1"}, {"browser", "Firefox"}, {"os", "Linux"}}, {{"id", "b2"}}}));
  QList<RelayBrowser> browsers = test::await(service.browsers());
  ASSERT_EQ(browsers.size(), 2);
  EXPECT_EQ(browsers[0].browser, "Firefox");

  test::await(service.signOut(QStringLiteral("b1")));
  // Read again from the relay: only "b2" is left, so the sign-out reached it and hit the right
  // browser.
  browsers = test::await(service.browsers());
  ASSERT_EQ(browsers.size(), 1);
  EXPECT_EQ(browsers[0].id, "b2");
}

} // namespace
} // namespace olvik
