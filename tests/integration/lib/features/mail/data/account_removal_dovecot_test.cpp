/*
 * Removes an account in the middle of its first synchronisation and checks that cache, account
 * list, status and IMAP pool keep nothing of it. The cache's change callback is the trigger: its
 * second call starts the removal while the synchronisation is still running. Both operations are
 * started rather than awaited, so the test can watch them overlap, and the results are read only
 * after both have ended.
 */
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "fakes/account_services.h"
#include "features/accounts/data/account_manager.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/sync_test_support.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// An account removed while its first synchronisation against the test Dovecot
// is under way: the synchronisation is stopped, not rerun, and nothing of the
// account is left in the cache once it has ended.
class AccountRemovalDovecotTest : public ::testing::Test, protected AccountServices {
protected:
  void SetUp() override {
    database = await(MailDatabase::openWith(dir.filePath(QStringLiteral("mail.db"))));
    cache = std::make_unique<MailCache>(database, [this] { changed(); });
    classification = std::make_unique<ClassificationService>(*cache, [](const QString &) { return QSet<QString>(); });
    pool = std::make_unique<ImapPool>(ImapPool::connectWith(
        [this](EmailAccount account, bool) -> QCoro::Task<MailCredentialsPtr> {
          ++logins;
          co_return std::make_shared<PasswordCredentials>(account.username, TestServers::get().sharedPassword);
        },
        TestServers::get().sslConfiguration()));
    sync = std::make_unique<MailSync>(MailSync::Services{[this] { return accounts.accounts(); }, cache.get(),
                                                         pool.get(), classification.get(), &preferences, &status});
    manager = std::make_unique<AccountManager>(accounts, *pool, *sync, *cache, status, preferences, registrar);
  }
  void TearDown() override { await(pool->closeAll()); }

  // The first folder list, then the first chunk of the Inbox: the removal starts there.
  void changed() {
    // The first change is let through, the second starts the removal, and later ones are ignored,
    // so the account is removed only once.
    if (++bumps != 2) return;
    // This is recorded before remove() is called, since the removal itself stops the
    // synchronisation. It stays false if that had already ended.
    removalStartedWhileSyncing = syncing && !*syncing->done;
    removal = start(manager->remove(account.id));
  }

  // Adds the message and folder counts, so 0 means both tables are empty for the account: 50
  // messages in 3 folders would give 53. The parameter ?1 occurs twice but is bound once.
  int rowsOf(const QString &accountId) {
    return await(database->run([accountId](SqliteConnection &c) {
      SqliteStatement statement = c.prepare("SELECT (SELECT COUNT(*) FROM messages WHERE account_id = ?1) + "
                                            "(SELECT COUNT(*) FROM mailboxes WHERE account_id = ?1)");
      statement.bindAll(accountId);
      statement.step();
      return int(statement.integer(0));
    }));
  }

  SyncStatusController status;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<ClassificationService> classification;
  std::unique_ptr<ImapPool> pool;
  std::unique_ptr<MailSync> sync;
  std::unique_ptr<AccountManager> manager;
  EmailAccount account;
  int logins = 0;
  int bumps = 0;
  bool removalStartedWhileSyncing = false;
  std::optional<Started<bool>> syncing;
  std::optional<Started<bool>> removal;
};

TEST_F(AccountRemovalDovecotTest, removingAnAccountDuringItsSyncStopsItAndLeavesNoMailBehind) {
  const QString user = TestServers::uniqueUser("removal");
  {
    auto other = otherImapClient(user);
    // The numbers 1–100, 1001–1050 and 2001–2030 keep the Message-IDs of the 180 messages distinct
    // across folders.
    for (int i = 1; i <= 100; ++i) await(other->append("INBOX", plainMessage(i)));
    for (int i = 1; i <= 50; ++i) await(other->append("Sent", plainMessage(1000 + i)));
    for (int i = 1; i <= 30; ++i) await(other->append("Junk", plainMessage(2000 + i)));
    await(other->closeQuietly());
  }
  // The account must be stored before the synchronisation starts, because changed() takes its id
  // from here. The secret "p" plays no part in the IMAP login, which gets the shared password from
  // the pool's function.
  account = await(accounts.add(testServerAccount(user), std::make_shared<PasswordSecret>("p")));

  syncing = start(sync->syncAccount(account));
  // The removal is empty until changed() has started it, so that is tested before its done flag is
  // read.
  ASSERT_TRUE(spinUntil([&] { return removal && *removal->done; }));
  ASSERT_TRUE(removalStartedWhileSyncing) << "the synchronisation ended before the removal began";
  EXPECT_FALSE(*removal->error);
  ASSERT_TRUE(spinUntil([&] { return *syncing->done; }));

  EXPECT_EQ(rowsOf(account.id), 0) << "messages or folders of the removed account are cached";
  // Credentials are asked for once per login; a rerun that had to connect again would raise this
  // to 2.
  EXPECT_EQ(logins, 1) << "the stopped synchronisation was run again";
  EXPECT_FALSE(accounts.byId(account.id));
  EXPECT_FALSE(status.states().contains(account.id)) << "the stopped run ended before its status was forgotten";
  EXPECT_FALSE(pool->hasSession(account.id));
}

} // namespace
} // namespace olvik::test
