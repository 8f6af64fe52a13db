/*
 * Runs the synchronisation against a live Dovecot server and checks what ends up in the cache,
 * which messages are announced as new and how many logins it took. Mailboxes are filled over
 * separate connections outside the pool, so the login count covers pooled connections alone. In a
 * fresh folder UIDs start at 1 and follow the order of appending, which is what the expected UIDs
 * and window edges are worked out from. Errors of a synchronisation are read from the status
 * controller, not caught from the awaited call.
 */
#include "account/mail_auth_exception.h"
#include "account/mail_connection.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "imap/imap_client.h"
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/temporary_mail_database.h"
#include "support/test_servers.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// Holds the services under test and the counters the tests read. The account list and the password
// are looked up when needed, not copied at set-up, so a test can change them after SetUp() has
// run.
class MailSyncDovecotTest : public ::testing::Test {
protected:
  void SetUp() override {
    database = test::temporaryMailDatabase();
    cache = std::make_unique<MailCache>(database, [] {});
    preferences = std::make_unique<JsonPreferencesStore>(dir.filePath("prefs.json"));
    classification = std::make_unique<ClassificationService>(*cache, [](const QString &) { return QSet<QString>(); });
    // Goes through credentials() on each request, so a password changed by the test applies to the
    // next connection.
    pool = std::make_unique<ImapPool>(ImapPool::connectWith(
        [this](EmailAccount account, bool) { return credentials(account); }, TestServers::get().sslConfiguration()));
    sync = std::make_unique<MailSync>(MailSync::Services{[this] { return accounts; }, cache.get(), pool.get(),
                                                         classification.get(), preferences.get(), &status});
    QObject::connect(sync.get(), &MailSync::newMail, [this](const NewMail &mail) { announced.append(mail); });
  }
  void TearDown() override { await(pool->closeAll()); }

  // Counts how often the pool asks for credentials, which stands for the number of connections it
  // tried to open.
  QCoro::Task<MailCredentialsPtr> credentials(EmailAccount account) {
    ++logins;
    co_return std::make_shared<PasswordCredentials>(account.username, password);
  }
  // Appends messages first to first + count - 1 in order: a count of 3 from 1001 gives 1001, 1002
  // and 1003. The number belongs to the message's content; the UID is the server's and matches it
  // only while nothing else was appended.
  void seed(const QString &user, const QString &folder, int count, int first = 1) {
    auto client = otherImapClient(user);
    for (int i = first; i < first + count; ++i) await(client->append(folder, plainMessage(i)));
    await(client->closeQuietly());
  }
  // Counts the rows in the cache, which may be fewer than the messages on the server.
  int cachedCount(const EmailAccount &account, const char *path) {
    return int(await(cache->uids(account.id, path)).size());
  }

  QTemporaryDir dir;
  QString password = TestServers::get().sharedPassword;
  int logins = 0;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<JsonPreferencesStore> preferences;
  std::unique_ptr<ClassificationService> classification;
  std::unique_ptr<ImapPool> pool;
  SyncStatusController status;
  QList<EmailAccount> accounts;
  std::unique_ptr<MailSync> sync;
  // One entry for each newMail signal; the messages it announced are in its records.
  QList<NewMail> announced;
};

TEST_F(MailSyncDovecotTest, fillsTheNewestWindowThenAnnouncesNewMailOnceAndFollowsAnotherClient) {
  const QString user = TestServers::uniqueUser("sync");
  seed(user, "INBOX", 1000);
  const EmailAccount account = testServerAccount(user);
  accounts = {account};

  await(sync->syncAccount(account));
  ASSERT_FALSE(status.state(account.id).error);
  EXPECT_EQ(cachedCount(account, "INBOX"), 100);
  // The newest 100 of UIDs 1 to 1000 begin at 1000 - 100 + 1 = 901. A first fill announces
  // nothing, as these messages are not new arrivals.
  EXPECT_EQ(await(cache->mailboxState(account.id, "INBOX"))->oldestUid, 901);
  EXPECT_TRUE(announced.isEmpty());

  seed(user, "INBOX", 3, 1001);
  auto other = otherImapClient(user);
  await(other->select("INBOX"));
  // UIDs 950 and 960 both lie inside the cached window of 901 to 1000, so the next run has to
  // bring the flag and the deletion into existing rows.
  await(other->uidStore("950", "+FLAGS", {"\\Flagged"}));
  await(other->uidStore("960", "+FLAGS", {"\\Deleted"}));
  await(other->expunge());
  await(other->closeQuietly());

  await(sync->syncAccount(account));
  ASSERT_FALSE(status.state(account.id).error);
  ASSERT_EQ(announced.size(), 1);
  EXPECT_EQ(announced[0].records.size(), 3);
  // 100 rows, plus the 3 new messages, minus the one expunged.
  EXPECT_EQ(cachedCount(account, "INBOX"), 102);
  EXPECT_TRUE(await(cache->message(MessageRef{account.id, "INBOX", 950}))->summary.flagged);
  EXPECT_FALSE(await(cache->message(MessageRef{account.id, "INBOX", 960})));

  // Nothing changed on the server, so a third run must not announce the same messages again.
  await(sync->syncAccount(account));
  EXPECT_EQ(announced.size(), 1);
  EXPECT_EQ(logins, 1) << "one pooled connection serves every run";

  // Paging older messages to the end, while one more message arrives: it is
  // not paged in (the next synchronisation fetches it), but the folder's total
  // saved by the last page counts it.
  const MailFolder inbox{account.id, "INBOX", "INBOX", MailboxRole::inbox, 0};
  // Starts at 1 because the last call loads a page too but returns false, so the loop body does
  // not count it. The 900 messages below UID 901 take 18 pages of 50: 17 calls return true and the
  // eighteenth ends the loop.
  int pages = 1;
  while (await(sync->loadOlder(account, inbox))) {
    if (++pages == 3) seed(user, "INBOX", 1, 1004);
  }
  EXPECT_EQ(pages, 18);
  // The 102 rows from before plus the 900 older ones; message 1004 is left out.
  EXPECT_EQ(cachedCount(account, "INBOX"), 1002);
  const std::optional<MailboxState> paged = await(cache->mailboxState(account.id, "INBOX"));
  ASSERT_TRUE(paged);
  EXPECT_EQ(paged->oldestUid, 1);
  // The server's own count: 1000 + 3 - 1 expunged + 1 that arrived during paging.
  EXPECT_EQ(paged->total, 1003);
  EXPECT_EQ(paged->uidNext, 1004) << "what arrived meanwhile is still ahead of the stored UIDNEXT";
}

// A message whose subject alone outgrows what a summary may take is stored
// cut, and neither stops the folder it is in nor the mail that comes later.
TEST_F(MailSyncDovecotTest, aMessageOverTheSummaryBudgetIsStoredCutAndTheFolderGoesOnSyncing) {
  const QString user = TestServers::uniqueUser("sync");
  seed(user, "INBOX", 10);
  // 1,126,400 bytes, a little over 1 MiB, in the subject alone.
  const QByteArray subject(1100 * 1024, 'x');
  {
    auto client = otherImapClient(user);
    await(client->append("INBOX", "From: Big <big@example.org>\r\nTo: me@olvik.test\r\nSubject: " + subject +
                                      "\r\nMessage-ID: <huge@example.org>\r\n\r\nShort body.\r\n"));
    await(client->closeQuietly());
  }
  // Messages 12 to 22 get the UIDs of the same numbers, with the huge one at 11 between them and
  // the first ten. The folder then holds 10 + 1 + 11 = 22.
  seed(user, "INBOX", 11, 12);
  const EmailAccount account = testServerAccount(user);
  accounts = {account};

  await(sync->syncAccount(account));
  ASSERT_FALSE(status.state(account.id).error);
  EXPECT_EQ(cachedCount(account, "INBOX"), 22);
  const std::optional<MessageItem> huge = await(cache->message(MessageRef{account.id, "INBOX", 11}));
  ASSERT_TRUE(huge);
  // At most 1000 characters of the subject plus the ellipsis that marks the cut.
  EXPECT_LE(huge->summary.subject.size(), 1001);
  EXPECT_TRUE(huge->summary.subject.startsWith(QStringLiteral("xxxx")));
  EXPECT_TRUE(huge->summary.subject.endsWith(QChar(0x2026)));
  EXPECT_EQ(huge->summary.from.email, QStringLiteral("big@example.org"));

  // Numbered 100 to stay clear of the earlier messages; its UID is 23, the next free one.
  seed(user, "INBOX", 1, 100);
  await(sync->syncAccount(account));
  ASSERT_FALSE(status.state(account.id).error);
  EXPECT_EQ(cachedCount(account, "INBOX"), 23);
}

// The Sent and Junk windows on a first fill, then a Junk folder that was
// deleted and made again (a new UIDVALIDITY, UIDs from 1 again): its cached
// rows go and the new folder's messages fill in, announced to nobody.
TEST_F(MailSyncDovecotTest, fillsTheSentAndJunkWindowsAndRefillsAFolderWithANewUidValidity) {
  const QString user = TestServers::uniqueUser("sync");
  seed(user, "INBOX", 10);
  seed(user, "Sent", 70);
  seed(user, "Junk", 40);
  const EmailAccount account = testServerAccount(user);
  accounts = {account};

  await(sync->syncAccount(account));
  ASSERT_FALSE(status.state(account.id).error);
  EXPECT_EQ(cachedCount(account, "INBOX"), 10);
  EXPECT_EQ(cachedCount(account, "Sent"), 50);
  // 70 messages with a window of 50 leave 70 - 50 + 1 = 21 as the oldest cached UID; for Junk, 40
  // - 30 + 1 = 11.
  EXPECT_EQ(await(cache->mailboxState(account.id, "Sent"))->oldestUid, 21);
  EXPECT_EQ(cachedCount(account, "Junk"), 30);
  EXPECT_EQ(await(cache->mailboxState(account.id, "Junk"))->oldestUid, 11);
  const std::optional<MessageItem> junk = await(cache->message(MessageRef{account.id, "Junk", 40}));
  ASSERT_TRUE(junk);
  EXPECT_EQ(junk->category, MailCategory::spam);
  // Read before the folder is deleted, since the next synchronisation overwrites it.
  const qint64 oldValidity = *await(cache->mailboxState(account.id, "Junk"))->uidValidity;

  const auto doveadm = [&](const char *command) {
    return QProcess::execute("doveadm",
                             {"-c", TestServers::get().dovecotConfig, "mailbox", command, "-u", user, "Junk"});
  };
  ASSERT_EQ(doveadm("delete"), 0);
  ASSERT_EQ(doveadm("create"), 0);
  // Messages 501 to 503 get UIDs 1 to 3 in the new folder. The high numbers let the subject check
  // below tell them from the old folder's messages.
  seed(user, "Junk", 3, 501);

  await(sync->syncAccount(account));
  ASSERT_FALSE(status.state(account.id).error);
  const MailboxState state = *await(cache->mailboxState(account.id, "Junk"));
  EXPECT_NE(state.uidValidity, oldValidity);
  EXPECT_EQ(state.oldestUid, 1);
  EXPECT_EQ(state.uidNext, 4);
  // The exact set matters: it also shows that none of the old rows, UIDs 11 to 40, is left.
  EXPECT_EQ(await(cache->uids(account.id, "Junk")), QSet<qint64>({1, 2, 3}));
  const std::optional<MessageItem> refilled = await(cache->message(MessageRef{account.id, "Junk", 1}));
  ASSERT_TRUE(refilled);
  EXPECT_EQ(refilled->summary.subject, QStringLiteral("Письмо 501"));
  EXPECT_EQ(cachedCount(account, "Sent"), 50);
  EXPECT_TRUE(announced.isEmpty());
}

TEST_F(MailSyncDovecotTest, aWrongPasswordIsRecordedAsARefusedLoginWithoutARetry) {
  const EmailAccount account = testServerAccount(TestServers::uniqueUser("sync"));
  accounts = {account};
  password = QStringLiteral("неверный");
  // Returns normally even though the login is refused; the failure is kept in the account's status
  // as an exception pointer.
  await(sync->syncAccount(account));
  const std::exception_ptr error = status.state(account.id).error;
  ASSERT_TRUE(error);
  // Rethrown to check its type, because an exception pointer cannot be inspected directly.
  EXPECT_THROW(std::rethrow_exception(error), MailAuthException);
  EXPECT_EQ(logins, 1);
}

// A plain function rather than a coroutine lambda: its parameters are copied into the coroutine
// frame, while a lambda's captures would live in the lambda object. What the two pointers refer to
// must outlive the task.
QCoro::Task<QList<qint64>> readKickingOnce(MailRemote *remote, int *runs, QString user) {
  // Counted before the first suspension, so the rerun sees 2 and does not kick the connection
  // again.
  ++*runs;
  auto asking = remote->status("INBOX");
  co_await asking;
  // The server drops every connection of the user, as a restart would.
  if (*runs == 1) QProcess::execute("doveadm", {"-c", TestServers::get().dovecotConfig, "kick", user});
  // In the first run this command meets the dropped connection and fails, which makes the pool run
  // the whole function again on a new one.
  auto listing = remote->latestUids("INBOX", 10);
  co_return co_await listing;
}

TEST_F(MailSyncDovecotTest, aConnectionKilledInTheMiddleCostsOneReconnectAndOneRerun) {
  const QString user = TestServers::uniqueUser("sync");
  seed(user, "INBOX", 5);
  const EmailAccount account = testServerAccount(user);
  int runs = 0;
  const QList<qint64> uids =
      await(pool->use(account, [&runs, user](MailRemote &remote) { return readKickingOnce(&remote, &runs, user); }));
  EXPECT_EQ(runs, 2);
  // One login for the first connection and one for the reconnect.
  EXPECT_EQ(logins, 2);
  EXPECT_EQ(uids, QList<qint64>({1, 2, 3, 4, 5}));
}

TEST_F(MailSyncDovecotTest, twoAccountsSyncInParallelAndSearchFindsOnTheServer) {
  const QString first = TestServers::uniqueUser("sync");
  const QString second = TestServers::uniqueUser("sync");
  seed(first, "INBOX", 120);
  seed(second, "INBOX", 40);
  // Set before syncAll(), which takes its accounts from this list.
  accounts = {testServerAccount(first), testServerAccount(second)};
  await(sync->syncAll());
  EXPECT_EQ(cachedCount(accounts[0], "INBOX"), 100);
  EXPECT_EQ(cachedCount(accounts[1], "INBOX"), 40);

  // Message 7 lies below the first account's window; the server finds it.
  await(sync->searchServer(QStringLiteral("номер 7.")));
  EXPECT_TRUE(await(cache->message(MessageRef{accounts[0].id, "INBOX", 7})));
}

} // namespace
} // namespace olvik::test
