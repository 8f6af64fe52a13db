/*
 * Checks how RelayRegistrar obtains, keeps and renews the secret that relay calls need, and how
 * PlatformPushKeyStore makes the push key sent along with it. The accounts() helper stands for an
 * ordinary caller: withSecret() supplies a secret, registering first if there is none, and a
 * refusal leads to a new registration and a second try. The stores and the fake relay are shared
 * within a test, so its outcome is read from the stored items and the request counts.
 */
#include "features/notifications/data/relay_registrar.h"

#include "core/settings/json_preferences_store.h"
#include "fakes/fake_relay.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"
#include "support/coro_test.h"
#include "support/relay_registration.h"

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using namespace std::chrono_literals;
using test::FakeAnswer;
using test::FakeRelay;
using Json = json::Json;

class RelayRegistrarTest : public ::testing::Test {
protected:
  QCoro::Task<QList<RelayAccountInfo>> accounts() {
    co_return co_await registrar.withSecret<QList<RelayAccountInfo>>(
        [this](QString secret) { return client.accounts(std::move(secret)); });
  }
  // Counts requests that arrived, refused ones included, so a retried call adds two.
  int accountCalls() const { return relay.callCount("GET", "/v1/installations/me/accounts"); }

  // The stores are declared before `registration`, which is built on them, and the references
  // after it, since they point into it.
  InMemorySecureStore secureStore;
  QTemporaryDir dir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  test::RelayRegistration registration{secureStore, preferences};
  FakeRelay &relay = registration.relay;
  RelayClient &client = registration.client;
  RelayRegistrar &registrar = registration.registrar;
};

TEST_F(RelayRegistrarTest, firstCallRegistersWithTheWholeRegistrationAndForgetsOldUploads) {
  // A marker left from an earlier registration. It must go, because a newly registered
  // installation has no uploaded accounts at the relay.
  test::await(preferences.setBool(QStringLiteral("relay.synced.a1"), true));
  test::await(preferences.setBool(QStringLiteral("notification_preview_hidden"), true));
  test::await(preferences.setBool(QStringLiteral("relay.syncedness"), true)); // only the prefix "relay.synced." counts

  test::await(accounts());

  EXPECT_EQ(relay.registrations(), 1);
  const Json sent = relay.lastRegistration();
  const QString id = QString::fromStdString(sent["installationId"].get<std::string>());
  // The id must be a random UUID, and the same text must be kept in the secure store.
  EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
  EXPECT_EQ(secureStore.items().value(QStringLiteral("relay.installation_id")), id);
  EXPECT_EQ(sent["platform"], "desktop");
  EXPECT_FALSE(sent.contains("pushToken"));
  EXPECT_EQ(sent["appVersion"], "1.4.0+57");
  EXPECT_EQ(sent["locale"], relayLocaleName().toStdString());
  EXPECT_EQ(sent["pushKey"], secureStore.items().value(QStringLiteral("relay.push_key")).toStdString());
  // The key is sent as base64 of exactly 32 bytes.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(sent["pushKey"].get<std::string>())).size(), 32);
  EXPECT_EQ(sent["hidePreview"], true);
  EXPECT_EQ(secureStore.items().value(QStringLiteral("relay.secret")).toStdString(), relay.lastIssuedSecret());
  EXPECT_FALSE(preferences.contains(QStringLiteral("relay.synced.a1")));
  EXPECT_TRUE(preferences.contains(QStringLiteral("relay.syncedness")));

  // The second call uses the stored secret: one more accounts request, no new registration.
  test::await(accounts());
  EXPECT_EQ(relay.registrations(), 1);
  EXPECT_EQ(accountCalls(), 2);
}

TEST_F(RelayRegistrarTest, simultaneousRefusalsOfOneSecretCauseOneRegistration) {
  test::await(accounts());
  relay.revokeAllSecrets();
  // Holds the new registration open long enough for the other refusals to arrive while it is still
  // running.
  relay.delay("POST", "/v1/installations", 100ms);

  constexpr int callers = 12;
  auto all = [&]() -> QCoro::Task<int> {
    std::vector<QCoro::Task<QList<RelayAccountInfo>>> running;
    // All tasks are created before the first is awaited, so the calls overlap; awaiting each one
    // at once would run them in sequence.
    for (int i = 0; i < callers; ++i) running.push_back(accounts());
    int done = 0;
    for (auto &task : running) {
      co_await task;
      ++done;
    }
    co_return done;
  };
  EXPECT_EQ(test::await(all()), callers);
  EXPECT_EQ(relay.registrations(), 2);
  // One call before the revocation, then a refused and a repeated request for each of the 12
  // callers: 1 + 24 = 25.
  EXPECT_EQ(accountCalls(), 1 + 2 * callers);
}

TEST_F(RelayRegistrarTest, aSecondRefusalReachesTheCallerAfterOneReRegistration) {
  test::await(accounts());
  // Two refusals are queued, one for the first try and one for the retry. The second must reach
  // the caller, as registering again after each refusal could go on without end.
  relay.script("GET", "/v1/installations/me/accounts", FakeAnswer::json(401, ""));
  relay.script("GET", "/v1/installations/me/accounts", FakeAnswer::json(401, ""));
  EXPECT_THROW(test::await(accounts()), RelayUnauthorized);
  EXPECT_EQ(relay.registrations(), 2);
}

TEST_F(RelayRegistrarTest, reauthRequiredIsTheCallersErrorWithoutRegistering) {
  test::await(accounts());
  // Also a 401, but about the mailbox and not the secret, so a new registration would not cure it.
  relay.script("GET", "/v1/installations/me/accounts", FakeAnswer::json(401, R"({"error":"reauth_required"})"));
  try {
    test::await(accounts());
    FAIL();
  } catch (const RelayError &error) {
    EXPECT_EQ(error.error(), "reauth_required");
    EXPECT_EQ(error.status(), 401);
  }
  EXPECT_EQ(relay.registrations(), 1);
}

TEST_F(RelayRegistrarTest, aFailedRegistrationLeavesNoSecretAndTheNextCallRegistersAgain) {
  // The relay did not issue this secret, so the first call is refused and tries to register, which
  // fails with the scripted 503. The refused secret must be gone by then, or the next call would
  // start with it again.
  test::await(secureStore.write(QStringLiteral("relay.secret"), QStringLiteral("stale")));
  relay.script("POST", "/v1/installations", FakeAnswer::json(503, ""));
  EXPECT_THROW(test::await(accounts()), HttpError);
  EXPECT_FALSE(secureStore.items().contains(QStringLiteral("relay.secret")));
  test::await(accounts());
  // registrations() counts the successful one, callCount() both attempts.
  EXPECT_EQ(relay.registrations(), 1);
  EXPECT_EQ(relay.callCount("POST", "/v1/installations"), 2);
}

TEST_F(RelayRegistrarTest, installationIdAndPushKeyAreMadeOnceAndKept) {
  test::await(accounts());
  const Json first = relay.lastRegistration();
  // Forces a second registration, which must present the same id and key so that the relay sees
  // the same installation.
  relay.revokeAllSecrets();
  test::await(accounts());
  const Json second = relay.lastRegistration();
  EXPECT_EQ(relay.registrations(), 2);
  EXPECT_EQ(first["installationId"], second["installationId"]);
  EXPECT_EQ(first["pushKey"], second["pushKey"]);
}

TEST_F(RelayRegistrarTest, syncInstallationSendsTheTokenOnceGivenAndNeverFails) {
  test::await(registrar.syncInstallation());
  EXPECT_FALSE(relay.lastRegistration().contains("pushToken"));
  EXPECT_EQ(relay.callCount("PUT", "/v1/installations/me/push-token"), 1);

  // Having no token is nothing to send, so the request count stays at 1.
  test::await(registrar.updatePushToken(std::nullopt));
  EXPECT_EQ(relay.callCount("PUT", "/v1/installations/me/push-token"), 1);
  test::await(registrar.updatePushToken(QStringLiteral("fcm-token-1")));
  EXPECT_EQ(relay.lastRegistration()["pushToken"], "fcm-token-1");

  // Three failures in turn are swallowed: an error answer, a relay that cannot be reached and an
  // unavailable secure store.
  relay.script("PUT", "/v1/installations/me/push-token", FakeAnswer::json(500, R"({"error":"internal"})"));
  EXPECT_NO_THROW(test::await(registrar.syncInstallation()));
  relay.stop();
  EXPECT_NO_THROW(test::await(registrar.syncInstallation()));
  secureStore.setAvailable(false);
  EXPECT_NO_THROW(test::await(registrar.updatePushToken(QStringLiteral("fcm-token-2"))));
}

TEST_F(RelayRegistrarTest, removingAnAccountTheRelayNeverHeldSwallowsNotFoundAndDropsTheMarker) {
  // The marker key holds the raw account id, while the request path needs its slash escaped. The
  // relay was given no such account, and its not-found answer still has to lead to the marker's
  // removal.
  test::await(preferences.setBool(QStringLiteral("relay.synced.local/1"), true));
  test::await(registrar.removeAccount(QStringLiteral("local/1")));
  EXPECT_EQ(relay.callCount("DELETE", "/v1/accounts/local%2F1"), 1);
  EXPECT_FALSE(preferences.contains(QStringLiteral("relay.synced.local/1")));
}

TEST(PlatformPushKeyStore, storedKeyThatIsNotBase64OfAKeyGivesNone) {
  // The first value is not base64; the second decodes properly but to 16 bytes instead of 32.
  // Neither may be used, and neither is overwritten with a new key.
  for (const QString &stored : {QStringLiteral("not base64!"), QString::fromLatin1(QByteArray(16, 'k').toBase64())}) {
    InMemorySecureStore secureStore;
    test::await(secureStore.write(QStringLiteral("relay.push_key"), stored));
    PlatformPushKeyStore keys(secureStore);
    EXPECT_FALSE(test::await(keys.contentKey()).has_value()) << stored.toStdString();
    EXPECT_EQ(secureStore.items().value(QStringLiteral("relay.push_key")), stored);
  }
}

TEST(PlatformPushKeyStore, concurrentFirstCallsMakeOneKey) {
  InMemorySecureStore secureStore;
  PlatformPushKeyStore keys(secureStore);
  auto both = [&]() -> QCoro::Task<bool> {
    // Both calls start before either is awaited. If each made its own random key, the two would
    // differ and one caller would hold a key that is not the stored one.
    auto a = keys.contentKey();
    auto b = keys.contentKey();
    co_return (co_await a) == (co_await b);
  };
  EXPECT_TRUE(test::await(both()));
  const auto key = test::await(keys.contentKey());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->toBase64(), secureStore.items().value(QStringLiteral("relay.push_key")).toLatin1());
}

TEST(PlatformPushKeyStore, unavailableKeyringGivesNoneAndIsTriedAgain) {
  InMemorySecureStore secureStore;
  PlatformPushKeyStore keys(secureStore);
  // The same key store object is used before and after, so a failed attempt must not be remembered
  // as the answer.
  secureStore.setAvailable(false);
  EXPECT_FALSE(test::await(keys.contentKey()));
  secureStore.setAvailable(true);
  EXPECT_TRUE(test::await(keys.contentKey()));
}

TEST_F(RelayRegistrarTest, registrationWithoutAPushKeyLeavesItOut) {
  // An unusable stored key must not block registration; the field is simply left out.
  test::await(secureStore.write(QStringLiteral("relay.push_key"), QStringLiteral("%%%")));
  test::await(accounts());
  EXPECT_FALSE(relay.lastRegistration().contains("pushKey"));
}

} // namespace
} // namespace olvik
