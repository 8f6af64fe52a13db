/*
 * Drives adding, replacing and removing mail accounts, and the import of accounts held by a relay,
 * against a real cache, a fake relay and a gateway that only records what it is asked. Most tests
 * prepare accounts directly in the repository, call the manager or a relay refresh, and then
 * compare the account list, secrets, cache and recorded calls. Synchronisations start in the
 * background, so their effects are waited for with spinUntil. One test swaps the recording gateway
 * for the real connection pool, to stop a synchronisation that is waiting for its server.
 */
#include "features/accounts/data/account_manager.h"

#include "core/settings/json_preferences_store.h"
#include "core/settings/preference_keys.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "fakes/account_services.h"
#include "fakes/fake_relay.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/accounts/data/web_accounts.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_gateway.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"
#include "imap/imap_error.h"
#include "support/coro_test.h"
#include "support/fake_mail_remote.h"
#include "support/sync_test_support.h"
#include "support/temporary_mail_database.h"

#include <QCoroFuture>
#include <QPromise>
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
    // Not reached, but its presence makes this function a coroutine: the exception is carried by
    // the returned task and raised where that is awaited, not at the call.
    co_return;
  }
  QCoro::Task<> close(QString accountId) override {
    calls.append("close " + accountId);
    co_return;
  }
  QCoro::Task<> closeAll() override { co_return; }
  // Runs `whileEnding` before it completes: what a stopped operation still did.
  QCoro::Task<> endAccount(QString accountId) override {
    // Recorded before the hook, so a hook that throws still leaves the call in the list.
    calls.append("end " + accountId);
    if (whileEnding) {
      auto late = whileEnding(accountId);
      co_await late;
    }
  }
  // Empty unless a test sets it. An exception from the hook passes through the co_await and makes
  // endAccount fail.
  std::function<QCoro::Task<>(QString)> whileEnding;
};

Json relayAccount(const std::string &id, const std::string &email, Json extra = Json::object()) {
  Json account = {{"accountId", id},
                  {"email", email},
                  {"provider", "custom"},
                  {"imap", {{"host", "imap.relay.test"}, {"port", 993}, {"security", "tls"}}}};
  // Keys in extra win over the defaults, so a "provider" of "yandex" replaces "custom", while keys
  // such as "smtp" are simply added.
  account.update(extra);
  return account;
}

QStringList ids(const QList<EmailAccount> &accounts) {
  QStringList list;
  for (const EmailAccount &account : accounts) list.append(account.id);
  return list;
}

// The repository, relay, secrets and preferences used below are inherited. As parts of a base
// class they are built before the members declared here and destroyed after them.
class AccountManagerTest : public ::testing::Test, protected AccountServices {
protected:
  // Follows the dependencies: the cache needs the database, the classification needs the cache,
  // and the synchronisation needs both. The manager is left to accountManager().
  void SetUp() override {
    database = test::temporaryMailDatabase();
    cache = std::make_unique<MailCache>(
        database, [] {}, clock);
    classification = std::make_unique<ClassificationService>(
        *cache, [](const QString &) { return QSet<QString>(); }, clock);
    // The account list is handed over as a callback, so each call sees the accounts stored at that
    // moment and not a snapshot from SetUp.
    sync = std::make_unique<MailSync>(MailSync::Services{[this] { return accounts.accounts(); }, cache.get(), &gateway,
                                                         classification.get(), &preferences, &status, &clock});
  }

  // Uid 7 keeps this message apart from the uid 8 used for late writes, so both can be counted in
  // one mailbox.
  void cacheOneMessage(const QString &accountId) {
    MailSummary summary = fakeSummary(QStringLiteral("Письмо"));
    summary.uid = 7;
    await(cache->upsertMessages(accountId, "INBOX", MailboxRole::inbox, 1, {{Classification{}, summary}}));
  }
  int cachedCount(const QString &accountId) { return int(await(cache->uids(accountId, "INBOX")).size()); }
  // The prefix has to match the key under which secrets are stored. If it drifted, the
  // EXPECT_FALSE checks would pass without proving anything; the EXPECT_TRUE ones would reveal it.
  bool hasSecret(const QString &id) { return secrets.items().contains("account_secret." + id); }

  ManualClock clock;
  RecordingGateway gateway;
  SyncStatusController status{clock};
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<ClassificationService> classification;
  std::unique_ptr<MailSync> sync;
  // Has to stay the last data member: it is then destroyed first, while the services it was built
  // from still exist.
  std::unique_ptr<AccountManager> manager;
  // Built on first use, so tests that need a different gateway can leave it out and make their own
  // manager.
  AccountManager &accountManager() {
    if (!manager)
      manager = std::make_unique<AccountManager>(accounts, gateway, *sync, *cache, status, preferences, registrar);
    return *manager;
  }
  // Gives a new object on each call. Two refreshes made through two calls therefore agree only
  // through what the repository and the relay hold; callers that should share one request need the
  // same object.
  WebAccounts webAccounts() { return WebAccounts(accounts, accountManager(), registrar, client, clock); }
};

TEST_F(AccountManagerTest, addingStoresTheSecretClosesTheOldConnectionAndStartsASync) {
  const EmailAccount stored =
      await(accountManager().add(testAccount("a"), std::make_shared<PasswordSecret>(QStringLiteral("секрет"))));
  EXPECT_EQ(stored.id, "a");
  EXPECT_EQ(ids(accounts.accounts()), QStringList{"a"});
  EXPECT_TRUE(hasSecret("a"));
  // add does not wait for the synchronisation it starts, so the "run" entry may come after add has
  // returned.
  ASSERT_TRUE(spinUntil([&] { return gateway.calls.size() == 2; }));
  EXPECT_EQ(gateway.calls, (QStringList{"close a", "run a"})) << "the connection closes before the sync logs in";

  // The same address again: merged into the stored account, whose id the new secret is written under.
  const EmailAccount again =
      await(accountManager().add(testAccount("b", "a@olvik.test"), std::make_shared<PasswordSecret>("новый")));
  EXPECT_EQ(again.id, "a");
  EXPECT_EQ(ids(accounts.accounts()), QStringList{"a"});
  EXPECT_FALSE(hasSecret("b"));
}

// A sign-in that brings an account of another id for a stored address: the
// new one is in the list with its secret before anything of the old one goes.
TEST_F(AccountManagerTest, replacingStoresTheNewAccountBeforeRemovingTheOld) {
  await(accounts.add(testAccount("old", "a@olvik.test"), std::make_shared<PasswordSecret>("p")));
  QStringList listWhileEnding;
  // The hook runs while the old account is being ended, so its snapshot shows whether both
  // accounts existed at that point. Had the new one been stored after the removal, "new" would be
  // missing from it.
  gateway.whileEnding = [&](QString) -> QCoro::Task<> {
    listWhileEnding = ids(accounts.accounts());
    co_return;
  };
  const EmailAccount stored =
      await(accountManager().replace("old", testAccount("new", "a@olvik.test"), std::make_shared<PasswordSecret>("t")));
  EXPECT_EQ(stored.id, "new") << "not merged into the old account";
  EXPECT_EQ(listWhileEnding, (QStringList{"old", "new"}));
  EXPECT_EQ(ids(accounts.accounts()), QStringList{"new"});
  EXPECT_TRUE(hasSecret("new"));
  EXPECT_FALSE(hasSecret("old"));
}

TEST_F(AccountManagerTest, aReplacementWhoseRemovalFailsKeepsBothAccounts) {
  await(accounts.add(testAccount("old", "a@olvik.test"), std::make_shared<PasswordSecret>("p")));
  // Failing here stops the removal halfway. The old account and its secret survive because ending
  // its operations comes before either is deleted, and the new account is not rolled back. The
  // error still reaches the caller of replace.
  gateway.whileEnding = [](QString) -> QCoro::Task<> {
    throw std::runtime_error("диск недоступен");
    co_return;
  };
  EXPECT_THROW(
      await(accountManager().replace("old", testAccount("new", "a@olvik.test"), std::make_shared<PasswordSecret>("t"))),
      std::runtime_error);
  EXPECT_EQ(ids(accounts.accounts()), (QStringList{"old", "new"}));
  EXPECT_TRUE(hasSecret("old"));
  EXPECT_TRUE(hasSecret("new"));
}

TEST_F(AccountManagerTest, addingARelayHeldAccountStoresNoSecretAndStartsASync) {
  const EmailAccount stored = await(accountManager().addKnown(testAccount("r", QString(), true)));
  EXPECT_TRUE(stored.onRelay);
  EXPECT_FALSE(hasSecret("r"));
  // Looks only for the run, leaving open which other gateway calls an addition makes.
  ASSERT_TRUE(spinUntil([&] { return gateway.calls.contains("run r"); }));
}

TEST_F(AccountManagerTest, removingTakesTheAccountOutOfEveryServiceAndKeepsThePreviewVersion) {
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
    // The row's address minus the start of the array is its index, giving acc-0, acc-1 and acc-2.
    // That needs c to stay a reference. Separate ids matter because the rows share one cache, one
    // set of preferences and one relay.
    const QString id = QStringLiteral("acc-%1").arg(int(&c - cases));
    relay.setAccounts(c.relayHoldsIt ? Json::array({relayAccount(id.toStdString(), "x@relay.test")}) : Json::array());
    // The scripted 503 answers the DELETE in place of the relay's own handling, so the account
    // stays on the relay while the local removal goes on.
    if (c.relayDown) relay.script("DELETE", "/v1/accounts/" + id.toStdString(), FakeAnswer::json(503, "{}"));
    await(accounts.add(testAccount(id, QString(), c.onRelay), std::make_shared<PasswordSecret>("p")));
    cacheOneMessage(id);
    status.started(id);
    await(preferences.setBool(PreferenceKeys::contactsImported(id), true));
    await(preferences.setInt(PreferenceKeys::previewVersion(id), 3));
    // Drops what the preparation recorded, so the counts below belong to remove alone.
    gateway.calls.clear();
    relay.clearCalls();

    EXPECT_NO_THROW(await(accountManager().remove(id)));

    EXPECT_EQ(relay.callCount("DELETE", "/v1/accounts/" + id.toStdString()), 1);
    // True only for the third row: acc-0 was not on the relay to begin with, acc-1 was deleted
    // there, and the deletion of acc-2 was answered with 503.
    EXPECT_EQ(relay.hasAccount(id.toStdString()), c.relayDown);
    EXPECT_EQ(gateway.calls, QStringList{"end " + id}) << "its operations end and its connection closes";
    EXPECT_EQ(cachedCount(id), 0);
    EXPECT_FALSE(status.states().contains(id));
    EXPECT_FALSE(preferences.contains(PreferenceKeys::contactsImported(id)));
    // Of the two preferences set above, this one outlives the account.
    EXPECT_EQ(preferences.getInt(PreferenceKeys::previewVersion(id)), 3);
    EXPECT_FALSE(accounts.byId(id));
    EXPECT_FALSE(hasSecret(id));
  }
}

// A synchronisation stopped by the removal may still write while it unwinds,
// and an undo may come later still: none of it reaches the cache.
TEST_F(AccountManagerTest, mailOfAnAccountWrittenDuringOrAfterItsRemovalIsRefused) {
  await(accounts.add(testAccount("a"), std::make_shared<PasswordSecret>("p")));
  await(accounts.add(testAccount("b"), std::make_shared<PasswordSecret>("p")));
  // Called only to build the manager, so that it is in place before the first message is cached.
  accountManager();
  cacheOneMessage("a");
  cacheOneMessage("b");
  // Tries the three kinds of write a synchronisation makes: a message, the mailbox state and a
  // body. The id is a parameter, so the coroutine keeps its own copy, but the captured this lives
  // in the lambda object, which has to outlive the tasks it returns.
  const auto lateWrites = [this](QString id) -> QCoro::Task<> {
    MailSummary summary = fakeSummary(QStringLiteral("Опоздавшее"));
    summary.uid = 8;
    auto writing = cache->upsertMessages(id, "INBOX", MailboxRole::inbox, 1, {{Classification{}, summary}});
    co_await writing;
    auto saving = cache->saveMailboxState(id, "INBOX", "INBOX", MailboxRole::inbox, 1, 9, 1, 2);
    co_await saving;
    auto body = cache->saveBody(MessageRef{id, "INBOX", 8}, MessageBody{QStringLiteral("<p>тело</p>"), {}, {}});
    co_await body;
  };
  gateway.whileEnding = lateWrites;

  await(accountManager().remove("a"));
  // The hook covered writes during the removal; these two cover writes after it and writes for an
  // id that was not in the list at all. Refusal is silent: await rethrows a task's exception, so a
  // write that threw would fail the test here.
  await(lateWrites("a"));
  await(lateWrites("never-added"));

  for (const QString id : {"a", "never-added"}) {
    SCOPED_TRACE(id.toStdString());
    EXPECT_EQ(cachedCount(id), 0);
    EXPECT_TRUE(await(cache->mailboxes(id)).isEmpty());
    EXPECT_FALSE(await(cache->body(MessageRef{id, "INBOX", 8})));
  }
  await(lateWrites("b"));
  // Uid 7 from the preparation plus uid 8 from the late write.
  EXPECT_EQ(cachedCount("b"), 2) << "the other account's mail is written as before";
}

// A pooled connection over a fake mailbox whose "summaries" call can be held;
// closing or aborting it fails the held call as a dropped connection does.
class HeldSession final : public ImapSession {
public:
  explicit HeldSession(std::shared_ptr<FakeMailbox> mailbox, bool hold) : fake(std::move(mailbox)) {
    if (!hold) return;
    // The hook captures this, so the session must not move; callers keep it behind a unique_ptr.
    fake.before = [this](QString call) -> QCoro::Task<> {
      // At most one call is ever held. While it waits, held lets further calls through; after the
      // drop held is null again, and released takes over that role.
      if (!call.startsWith(QStringLiteral("summaries")) || held || released) co_return;
      held = std::make_shared<QPromise<void>>();
      held->start();
      // The waiting call keeps its own future, because drop() resets held while this coroutine may
      // still be suspended on it.
      const QFuture<void> wait = held->future();
      co_await wait;
    };
  }
  MailRemote &remote() override { return fake; }
  bool isConnected() const override { return connected; }
  void abort() override { drop(); }
  QCoro::Task<> close() override {
    drop();
    co_return;
  }
  // Shared by close and abort. released is set before the promise finishes, so code that resumes
  // from the failure already sees it. With nothing held, only the connection state changes, which
  // also makes a repeated drop harmless.
  void drop() {
    connected = false;
    if (!held) return;
    released = true;
    held->setException(std::make_exception_ptr(ImapConnectionLost(QStringLiteral("Соединение закрыто"))));
    held->finish();
    held.reset();
  }

  FakeMailRemote fake;
  std::shared_ptr<QPromise<void>> held;
  bool released = false;
  bool connected = true;
};

// The whole road with the real pool and synchronisation: the account is removed
// while its synchronisation waits for the server.
TEST_F(AccountManagerTest, removingAnAccountDuringItsSyncEndsTheSyncWithoutARerunAndLeavesNoMail) {
  auto mailbox = std::make_shared<FakeMailbox>();
  FakeFolder inbox;
  inbox.folder = RemoteFolder{QStringLiteral("INBOX"), QStringLiteral("INBOX"), MailboxRole::inbox};
  mailbox->folders.append(inbox);
  for (int i = 0; i < 30; ++i) mailbox->deliver("INBOX", fakeSummary(QStringLiteral("Письмо %1").arg(i)));
  int connects = 0;
  // Points into a session owned by the pool, so it is read only before the removal closes that
  // session.
  HeldSession *first = nullptr;
  ImapPool pool(
      [&](EmailAccount) -> QCoro::Task<std::unique_ptr<ImapSession>> {
        // Only the first connection holds its call. A synchronisation that started over would get
        // a second, unhindered session, fetch the mail and show up in both connects and the cached
        // count.
        auto session = std::make_unique<HeldSession>(mailbox, ++connects == 1);
        if (connects == 1) first = session.get();
        co_return session;
      },
      clock);
  MailSync poolSync(MailSync::Services{[this] { return accounts.accounts(); }, cache.get(), &pool, classification.get(),
                                       &preferences, &status, &clock});
  // The fixture's manager is tied to the recording gateway, so this test builds its own over the
  // real pool, sharing the fixture's cache and accounts.
  AccountManager poolManager(accounts, pool, poolSync, *cache, status, preferences, registrar);
  const EmailAccount account =
      await(accounts.add(testAccount("a"), std::make_shared<PasswordSecret>(QStringLiteral("p"))));

  auto syncing = start(poolSync.syncAccount(account));
  // The removal has to begin while the fetch of summaries is suspended; any earlier or later and
  // there would be no running synchronisation to stop.
  ASSERT_TRUE(spinUntil([&] { return first && first->held; }));
  // Without this check, the empty mailbox list at the end could simply mean that nothing had been
  // written yet.
  ASSERT_FALSE(await(cache->mailboxes("a")).isEmpty()) << "the folder list was cached before the removal";
  auto removing = start(poolManager.remove("a"));
  // Both tasks are under way together, since the removal ends the held call that the
  // synchronisation is waiting on. Only completion is asked of the synchronisation; the removal
  // must also finish without an error.
  ASSERT_TRUE(spinUntil([&] { return *removing.done && *syncing.done; }));

  EXPECT_FALSE(*removing.error);
  EXPECT_EQ(connects, 1) << "the stopped synchronisation ran again on a new connection";
  EXPECT_EQ(cachedCount("a"), 0);
  EXPECT_TRUE(await(cache->mailboxes("a")).isEmpty());
  EXPECT_FALSE(accounts.byId("a"));
  EXPECT_FALSE(pool.hasSession("a"));
}

TEST_F(AccountManagerTest, theRelaysAccountsBecomeLocalOnesWithTheirServersAndSignIn) {
  // Each entry leaves out something different: r1 has no SMTP server but a known provider, r2 has
  // neither and an unknown authType, which falls back to password, and r3 names its own SMTP
  // server and sender.
  relay.setAccounts(Json::array({
      relayAccount("r1", "one@yandex.ru", {{"provider", "yandex"}, {"authType", "oauth_relay"}}),
      relayAccount("r2", "two@example.org", {{"authType", "something"}, {"username", "login2"}}),
      relayAccount(
          "r3", "three@example.org",
          {{"smtp", {{"host", "smtp.relay.test"}, {"port", 587}, {"security", "starttls"}}}, {"senderName", "Третий"}}),
  }));
  EXPECT_EQ(await(webAccounts().refresh()), 3);

  ASSERT_EQ(ids(accounts.accounts()), (QStringList{"r1", "r2", "r3"})) << "in the relay's order";
  const EmailAccount one = *accounts.byId("r1");
  EXPECT_TRUE(one.onRelay);
  EXPECT_EQ(one.auth, AuthMethod::oauthRelay);
  EXPECT_EQ(one.username, "one@yandex.ru");
  EXPECT_EQ(one.smtp, *MailProvider(MailProvider::yandex).smtp()) << "the preset's SMTP server";
  // Exact equality works because the test does not advance the manual clock.
  EXPECT_EQ(one.createdAt.toMSecsSinceEpoch(), clock.nowMs());
  EXPECT_TRUE(one.notificationsEnabled);
  EXPECT_FALSE(one.signature);
  const EmailAccount two = *accounts.byId("r2");
  EXPECT_EQ(two.auth, AuthMethod::password);
  EXPECT_EQ(two.username, "login2");
  EXPECT_EQ(two.smtp, two.imap) << "no preset: the IMAP server";
  const EmailAccount three = *accounts.byId("r3");
  EXPECT_EQ(three.smtp, (ServerEndpoint{"smtp.relay.test", 587, ConnectionSecurity::starttls}));
  EXPECT_EQ(three.senderName, "Третий");
  ASSERT_TRUE(spinUntil([&] { return gateway.calls.size() == 3; })) << "each addition starts a sync";

  EXPECT_EQ(await(webAccounts().refresh()), 0) << "nothing new the second time";
  EXPECT_EQ(accounts.accounts().size(), 3);
}

TEST_F(AccountManagerTest, accountsTheRelayNoLongerListsAreRemovedAndOwnAccountsStay) {
  await(accounts.add(testAccount("own")));
  await(accounts.add(testAccount("gone1", QString(), true)));
  await(accounts.add(testAccount("kept", QString(), true)));
  // The accounts to be removed sit on both sides of the kept one, so a removal that upset the walk
  // over the list would show.
  await(accounts.add(testAccount("gone2", QString(), true)));
  cacheOneMessage("kept");
  relay.setAccounts(Json::array({relayAccount("kept", "kept@olvik.test")}));

  // refresh counts additions only: two accounts go here and the result is still 0.
  EXPECT_EQ(await(webAccounts().refresh()), 0);
  EXPECT_EQ(ids(accounts.accounts()), (QStringList{"own", "kept"}));
  EXPECT_EQ(cachedCount("kept"), 1);

  // An empty list is a valid answer and removes the last relay account, unlike the failed calls in
  // the next test.
  relay.setAccounts(Json::array());
  EXPECT_EQ(await(webAccounts().refresh()), 0);
  EXPECT_EQ(ids(accounts.accounts()), QStringList{"own"});
}

TEST_F(AccountManagerTest, aFailedRelayCallChangesNothingAndCountsZero) {
  await(accounts.add(testAccount("held", QString(), true)));
  relay.script("GET", "/v1/installations/me/accounts", FakeAnswer::json(500, R"({"error":"internal"})"));
  EXPECT_EQ(await(webAccounts().refresh()), 0);
  // A successful status with a malformed body must count as a failure. Read as an empty list, it
  // would remove "held".
  relay.script("GET", "/v1/installations/me/accounts", FakeAnswer::json(200, R"({"accounts":"not a list"})"));
  EXPECT_EQ(await(webAccounts().refresh()), 0);
  EXPECT_EQ(ids(accounts.accounts()), QStringList{"held"});
}

TEST_F(AccountManagerTest, callersDuringARefreshShareItsOneRelayRequest) {
  relay.setAccounts(Json::array({relayAccount("r1", "one@example.org")}));
  // The delay keeps the first request open while the second refresh is called.
  relay.delay("GET", "/v1/installations/me/accounts", std::chrono::milliseconds(200));
  WebAccounts web = webAccounts();
  auto first = startWith(web.refresh());
  auto second = startWith(web.refresh());
  ASSERT_TRUE(spinUntil([&] { return *first.done && *second.done; }));
  EXPECT_EQ(**first.value, 1);
  // The second caller gets the shared result, also 1, although only one account was added in
  // total.
  EXPECT_EQ(**second.value, 1);
  EXPECT_EQ(relay.callCount("GET", "/v1/installations/me/accounts"), 1);
  EXPECT_EQ(accounts.accounts().size(), 1);
}

// A relay account whose address is that of a local account is merged into it
// (keeping the local id). Later refreshes must still know it as the relay's,
// not remove it (with its cache and settings) and add it back blank.
TEST_F(AccountManagerTest, aRelayAccountMergedIntoALocalOneKeepsItsDataAcrossRefreshes) {
  EmailAccount local = testAccount("local-id", "same@example.org");
  // Both values differ from those of a newly imported account, which has no signature and has
  // notifications on. A removal followed by a fresh import would therefore be visible.
  local.signature = QStringLiteral("Подпись");
  local.notificationsEnabled = false;
  await(accounts.add(local));
  cacheOneMessage("local-id");
  relay.setAccounts(Json::array({relayAccount("relay-id", "same@example.org")}));

  EXPECT_EQ(await(webAccounts().refresh()), 1) << "the merge counts as an addition";
  ASSERT_EQ(ids(accounts.accounts()), QStringList{"local-id"});
  EXPECT_TRUE(accounts.byId("local-id")->onRelay);

  // The relay lists "relay-id" while the repository holds "local-id". Matching by id alone would
  // see one account gone and one new on each round, losing the signature and the cached message.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(await(webAccounts().refresh()), 0);
    ASSERT_EQ(ids(accounts.accounts()), QStringList{"local-id"});
    const EmailAccount kept = *accounts.byId("local-id");
    EXPECT_EQ(kept.signature, "Подпись");
    EXPECT_FALSE(kept.notificationsEnabled);
    EXPECT_EQ(cachedCount("local-id"), 1);
  }
  EXPECT_EQ(relay.callCount("DELETE", "/v1/accounts/local-id"), 0);

  // Once the relay drops the account, it goes like any other.
  relay.setAccounts(Json::array());
  EXPECT_EQ(await(webAccounts().refresh()), 0);
  EXPECT_TRUE(accounts.accounts().isEmpty());
  EXPECT_EQ(cachedCount("local-id"), 0);
}

} // namespace
} // namespace olvik::test
