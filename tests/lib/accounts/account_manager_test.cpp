/*
 * Tests how accounts are added, merged, removed and brought in line with the relay's list, using
 * real storage, cache and synchronisation objects around a fake relay and a recording gateway.
 * AccountManager carries an addition or removal through to the services involved, and
 * WebAccounts::refresh compares the relay's list with the local accounts and applies the
 * difference. Synchronisation runs in the background after an addition, so the tests spin the
 * event loop until the gateway has seen it. The fixture's members refer to each other, which makes
 * their order of creation matter.
 */
#include "features/accounts/data/account_manager.h"

#include "core/settings/json_preferences_store.h"
#include "core/settings/preference_keys.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/accounts/data/web_accounts.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/mail_gateway.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"
#include "support/temporary_mail_database.h"

#include "fakes/fake_relay.h"
#include "lib/sync/fake_mail_remote.h"
#include "lib/sync/sync_test_support.h"
#include "support/coro_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using Json = FakeRelay::json;

// Records what the manager asks of the gateway; every operation fails as if
// offline, so a started synchronisation shows up as one run and an error status.
class RecordingGateway final : public MailGateway {
public:
  QStringList calls;
  QCoro::Task<> run(EmailAccount account, Operation, std::chrono::milliseconds) override {
    calls.append("run " + account.id);
    throw std::runtime_error("нет сети");
    // Never reached, but it makes the function a coroutine, so the exception is kept in the task
    // and raised when that is awaited, not thrown straight out of the call.
    co_return;
  }
  QCoro::Task<> close(QString accountId) override {
    calls.append("close " + accountId);
    co_return;
  }
  QCoro::Task<> closeAll() override { co_return; }
};

// `extra` is applied last and replaces whole top-level entries: {"provider", "yandex"} overrides
// "custom", while "smtp", absent by default, is added.
Json relayAccount(const std::string &id, const std::string &email, Json extra = Json::object()) {
  Json account = {{"accountId", id},
                  {"email", email},
                  {"provider", "custom"},
                  {"imap", {{"host", "imap.relay.test"}, {"port", 993}, {"security", "tls"}}}};
  account.update(extra);
  return account;
}

QStringList ids(const QList<EmailAccount> &accounts) {
  QStringList list;
  for (const EmailAccount &account : accounts) list.append(account.id);
  return list;
}

class AccountManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    database = test::temporaryMailDatabase();
    // The cache comes first because the classification service and the synchronisation are both
    // built on it.
    cache = std::make_unique<MailCache>(database, [] {}, clock);
    classification = std::make_unique<ClassificationService>(*cache, [](const QString &) { return QSet<QString>(); },
                                                             clock);
    // The account list is passed as a function, so the synchronisation sees accounts added after
    // SetUp.
    sync = std::make_unique<MailSync>(MailSync::Services{[this] { return accounts.accounts(); }, cache.get(),
                                                         &gateway, classification.get(), &preferences, &status,
                                                         &clock});
  }

  void cacheOneMessage(const QString &accountId) {
    MailSummary summary = fakeSummary(QStringLiteral("Письмо"));
    summary.uid = 7;
    await(cache->upsertMessages(accountId, "INBOX", MailboxRole::inbox, 1, {{Classification{}, summary}}));
  }
  int cachedCount(const QString &accountId) { return int(await(cache->uids(accountId, "INBOX")).size()); }
  // Looks in the secure store directly, so it also finds a secret left behind under an ID that no
  // account has any more.
  bool hasSecret(const QString &id) { return secrets.items().contains("account_secret." + id); }

  // Members are built from top to bottom and several take references to earlier ones, such as the
  // registrar to the client, secrets and preferences. A member must therefore stay below
  // everything it uses; destruction then runs in the safe direction, from the bottom up.
  QTemporaryDir dir;
  ManualClock clock;
  FakeRelay relay;
  RelayClient client{relay.url()};
  InMemorySecureStore secrets;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  PlatformPushKeyStore pushKeys{secrets};
  RelayRegistrar registrar{client, secrets, preferences, pushKeys, {QStringLiteral("1.4.0"), QStringLiteral("57")}};
  AccountRepository repository{preferences, secrets};
  AccountsController accounts{repository};
  RecordingGateway gateway;
  SyncStatusController status{clock};
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<ClassificationService> classification;
  std::unique_ptr<MailSync> sync;
  std::unique_ptr<AccountManager> manager;
  // Created on first use because it needs *sync and *cache, which exist only after SetUp; later
  // calls return the same object.
  AccountManager &accountManager() {
    if (!manager)
      manager = std::make_unique<AccountManager>(accounts, gateway, *sync, *cache, status, preferences, registrar);
    return *manager;
  }
  // Each call gives a new object over the same manager, so nothing held inside a WebAccounts
  // carries over from one refresh to the next.
  WebAccounts webAccounts() { return WebAccounts(accounts, accountManager(), registrar, client, clock); }
};

TEST_F(AccountManagerTest, addingStoresTheSecretClosesTheOldConnectionAndStartsASync) {
  const EmailAccount stored =
      await(accountManager().add(testAccount("a"), std::make_shared<PasswordSecret>(QStringLiteral("секрет"))));
  EXPECT_EQ(stored.id, "a");
  EXPECT_EQ(ids(accounts.accounts()), QStringList{"a"});
  EXPECT_TRUE(hasSecret("a"));
  // add() starts the synchronisation without waiting for it, so the event loop has to turn until
  // the second call is recorded.
  ASSERT_TRUE(spinUntil([&] { return gateway.calls.size() == 2; }));
  EXPECT_EQ(gateway.calls, (QStringList{"close a", "run a"})) << "the connection closes before the sync logs in";

  // The same address again: merged into the stored account, whose id the new secret is written under.
  const EmailAccount again =
      await(accountManager().add(testAccount("b", "a@olvik.test"), std::make_shared<PasswordSecret>("новый")));
  EXPECT_EQ(again.id, "a");
  EXPECT_EQ(ids(accounts.accounts()), QStringList{"a"});
  // After the merge no account has the ID "b", so a secret stored under it would be left without
  // an owner.
  EXPECT_FALSE(hasSecret("b"));
}

TEST_F(AccountManagerTest, addingARelayHeldAccountStoresNoSecretAndStartsASync) {
  // The third argument of testAccount marks the account as held by the relay, and no secret is
  // passed because there is none to keep locally.
  const EmailAccount stored = await(accountManager().addKnown(testAccount("r", QString(), true)));
  EXPECT_TRUE(stored.onRelay);
  EXPECT_FALSE(hasSecret("r"));
  ASSERT_TRUE(spinUntil([&] { return gateway.calls.contains("run r"); }));
}

TEST_F(AccountManagerTest, removingTakesTheAccountOutOfEveryServiceAndKeepsThePreviewVersion) {
  // onRelay is what the local account says, relayHoldsIt is what the relay knows. In the first row
  // they agree that the relay has nothing, yet the DELETE is still sent and its refusal must not
  // stop the removal.
  struct Case {
    const char *name;
    bool onRelay;
    bool relayHoldsIt;
    bool relayDown;
  };
  const Case cases[] = {
      {"own account the relay never held (its refusal swallowed)", false, false, false},
      {"account on the relay", true, true, false},
      {"relay unreachable", true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The offset in the array gives a separate ID to each row (acc-0, acc-1, acc-2), since all
    // rows share one fixture and preferences kept by one would be seen by the next.
    const QString id = QStringLiteral("acc-%1").arg(int(&c - cases));
    relay.setAccounts(c.relayHoldsIt ? Json::array({relayAccount(id.toStdString(), "x@relay.test")}) : Json::array());
    if (c.relayDown) relay.script("DELETE", "/v1/accounts/" + id.toStdString(), FakeAnswer::json(503, "{}"));
    // Added through the controller and not the manager, so no synchronisation starts and the
    // recorded calls below come from the removal alone.
    await(accounts.add(testAccount(id, QString(), c.onRelay), std::make_shared<PasswordSecret>("p")));
    cacheOneMessage(id);
    status.started(id);
    // Two settings of the same account with opposite fates: the import mark must go with the
    // account, while the preview version must still read 3 afterwards.
    await(preferences.setBool(PreferenceKeys::contactsImported(id), true));
    await(preferences.setInt(PreferenceKeys::previewVersion(id), 3));
    gateway.calls.clear();
    relay.clearCalls();

    EXPECT_NO_THROW(await(accountManager().remove(id)));

    EXPECT_EQ(relay.callCount("DELETE", "/v1/accounts/" + id.toStdString()), 1);
    // The relay still has the account only in the row where it answered 503; the local removal is
    // completed all the same.
    EXPECT_EQ(relay.hasAccount(id.toStdString()), c.relayDown);
    EXPECT_EQ(gateway.calls, QStringList{"close " + id});
    EXPECT_EQ(cachedCount(id), 0);
    EXPECT_FALSE(status.states().contains(id));
    EXPECT_FALSE(preferences.contains(PreferenceKeys::contactsImported(id)));
    EXPECT_EQ(preferences.getInt(PreferenceKeys::previewVersion(id)), 3);
    EXPECT_FALSE(accounts.byId(id));
    EXPECT_FALSE(hasSecret(id));
  }
}

TEST_F(AccountManagerTest, theRelaysAccountsBecomeLocalOnesWithTheirServersAndSignIn) {
  // Each entry exercises a different fallback. r1 has no username or SMTP server but a known
  // provider, r2 has an unknown sign-in type and its own username, and r3 brings its own SMTP
  // server.
  relay.setAccounts(Json::array({
      relayAccount("r1", "one@yandex.ru", {{"provider", "yandex"}, {"authType", "oauth_relay"}}),
      relayAccount("r2", "two@example.org", {{"authType", "something"}, {"username", "login2"}}),
      relayAccount("r3", "three@example.org",
                   {{"smtp", {{"host", "smtp.relay.test"}, {"port", 587}, {"security", "starttls"}}},
                    {"senderName", "Третий"}}),
  }));
  EXPECT_EQ(await(webAccounts().refresh()), 3);

  ASSERT_EQ(ids(accounts.accounts()), (QStringList{"r1", "r2", "r3"})) << "in the relay's order";
  const EmailAccount one = *accounts.byId("r1");
  EXPECT_TRUE(one.onRelay);
  EXPECT_EQ(one.auth, AuthMethod::oauthRelay);
  // Without a username in the relay's entry, the address serves as one.
  EXPECT_EQ(one.username, "one@yandex.ru");
  EXPECT_EQ(one.smtp, *MailProvider(MailProvider::yandex).smtp()) << "the preset's SMTP server";
  EXPECT_EQ(one.createdAt.toMSecsSinceEpoch(), clock.nowMs());
  EXPECT_TRUE(one.notificationsEnabled);
  EXPECT_FALSE(one.signature);
  const EmailAccount two = *accounts.byId("r2");
  // The unknown type "something" falls back to password sign-in.
  EXPECT_EQ(two.auth, AuthMethod::password);
  EXPECT_EQ(two.username, "login2");
  EXPECT_EQ(two.smtp, two.imap) << "no preset: the IMAP server";
  const EmailAccount three = *accounts.byId("r3");
  // The relay's own SMTP entry is used when present; next comes the provider's preset, as for r1,
  // and last the IMAP server, as for r2.
  EXPECT_EQ(three.smtp, (ServerEndpoint{"smtp.relay.test", 587, ConnectionSecurity::starttls}));
  EXPECT_EQ(three.senderName, "Третий");
  ASSERT_TRUE(spinUntil([&] { return gateway.calls.size() == 3; })) << "each addition starts a sync";

  EXPECT_EQ(await(webAccounts().refresh()), 0) << "nothing new the second time";
  EXPECT_EQ(accounts.accounts().size(), 3);
}

TEST_F(AccountManagerTest, accountsTheRelayNoLongerListsAreRemovedAndOwnAccountsStay) {
  // Not marked as held by the relay, so its absence from the relay's list must not remove it.
  await(accounts.add(testAccount("own")));
  await(accounts.add(testAccount("gone1", QString(), true)));
  await(accounts.add(testAccount("kept", QString(), true)));
  await(accounts.add(testAccount("gone2", QString(), true)));
  cacheOneMessage("kept");
  relay.setAccounts(Json::array({relayAccount("kept", "kept@olvik.test")}));

  // The result counts additions only: two accounts go in this refresh and it is still 0.
  EXPECT_EQ(await(webAccounts().refresh()), 0);
  EXPECT_EQ(ids(accounts.accounts()), (QStringList{"own", "kept"}));
  // The account that stays must not be removed and added again, which would have emptied its
  // cache.
  EXPECT_EQ(cachedCount("kept"), 1);

  // A valid empty list does mean that the relay holds nothing, so "kept" goes now. The next test
  // shows that a failed answer is not read that way.
  relay.setAccounts(Json::array());
  EXPECT_EQ(await(webAccounts().refresh()), 0);
  EXPECT_EQ(ids(accounts.accounts()), QStringList{"own"});
}

TEST_F(AccountManagerTest, aFailedRelayCallChangesNothingAndCountsZero) {
  await(accounts.add(testAccount("held", QString(), true)));
  relay.script("GET", "/v1/installations/me/accounts", FakeAnswer::json(500, R"({"error":"internal"})"));
  EXPECT_EQ(await(webAccounts().refresh()), 0);
  // The status is fine but the content has the wrong type. Reading it as an empty list would
  // remove "held".
  relay.script("GET", "/v1/installations/me/accounts", FakeAnswer::json(200, R"({"accounts":"not a list"})"));
  EXPECT_EQ(await(webAccounts().refresh()), 0);
  EXPECT_EQ(ids(accounts.accounts()), QStringList{"held"});
}

TEST_F(AccountManagerTest, callersDuringARefreshShareItsOneRelayRequest) {
  relay.setAccounts(Json::array({relayAccount("r1", "one@example.org")}));
  // The delay keeps the first request open long enough for the second caller to arrive while it is
  // running.
  relay.delay("GET", "/v1/installations/me/accounts", std::chrono::milliseconds(200));
  // One object serves both callers, since separate ones from webAccounts() would not know of each
  // other's request.
  WebAccounts web = webAccounts();
  auto first = startWith(web.refresh());
  auto second = startWith(web.refresh());
  ASSERT_TRUE(spinUntil([&] { return *first.done && *second.done; }));
  // Both callers receive the result of the shared refresh, so each sees 1 although only one
  // account was added.
  EXPECT_EQ(**first.value, 1);
  EXPECT_EQ(**second.value, 1);
  EXPECT_EQ(relay.callCount("GET", "/v1/installations/me/accounts"), 1);
  EXPECT_EQ(accounts.accounts().size(), 1);
}

// A relay account whose address is that of a local account is merged into it
// (keeping the local id). Later refreshes must still know it as the relay's,
// not remove it (with its cache and settings) and add it back blank.
TEST_F(AccountManagerTest, aRelayAccountMergedIntoALocalOneKeepsItsDataAcrossRefreshes) {
  EmailAccount local = testAccount("local-id", "same@example.org");
  // The signature and the disabled notifications differ from what a freshly added relay account
  // has, so a removal followed by a new addition would show up as lost values.
  local.signature = QStringLiteral("Подпись");
  local.notificationsEnabled = false;
  await(accounts.add(local));
  cacheOneMessage("local-id");
  relay.setAccounts(Json::array({relayAccount("relay-id", "same@example.org")}));

  EXPECT_EQ(await(webAccounts().refresh()), 1) << "the merge counts as an addition";
  ASSERT_EQ(ids(accounts.accounts()), QStringList{"local-id"});
  // The merge turns the local account into one held by the relay, which also makes it subject to
  // removal when the relay stops listing it.
  EXPECT_TRUE(accounts.byId("local-id")->onRelay);

  // The relay lists "relay-id" while the account is stored as "local-id", so comparing IDs alone
  // would treat it as gone. As each round uses a new WebAccounts, the link between the two cannot
  // rest on state inside that object.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(await(webAccounts().refresh()), 0);
    ASSERT_EQ(ids(accounts.accounts()), QStringList{"local-id"});
    const EmailAccount kept = *accounts.byId("local-id");
    EXPECT_EQ(kept.signature, "Подпись");
    EXPECT_FALSE(kept.notificationsEnabled);
    EXPECT_EQ(cachedCount("local-id"), 1);
  }
  // Removing an account asks the relay to delete it, so a count of 0 shows that it was never taken
  // out in between.
  EXPECT_EQ(relay.callCount("DELETE", "/v1/accounts/local-id"), 0);

  // Once the relay drops the account, it goes like any other.
  relay.setAccounts(Json::array());
  EXPECT_EQ(await(webAccounts().refresh()), 0);
  EXPECT_TRUE(accounts.accounts().isEmpty());
  EXPECT_EQ(cachedCount("local-id"), 0);
}

} // namespace
} // namespace olvik::test
