/*
 * Runs the mail actions against a live Dovecot server and checks each outcome from two sides: the
 * local cache, and the server as seen by a second IMAP connection. The actions and the
 * synchronisation share one cache and one counting gateway in front of the connection pool. A
 * removal hides the cached row first and reaches the server when its undo window ends, so tests
 * move a manual clock instead of sleeping. A test calls start() first, because it sets the
 * account, the second connection and the cached rows the other helpers rely on.
 */
#include "account/mail_connection.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_actions.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "imap/imap_client.h"
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/temporary_mail_database.h"
#include "support/test_servers.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using namespace std::chrono_literals;

// The pool, counting the operations that reach it.
class CountingGateway final : public MailGateway {
public:
  // Keeps a reference, so the inner gateway must outlive this one; the fixture declares the pool
  // before the gateway for that reason.
  explicit CountingGateway(MailGateway &inner) : m_inner(inner) {}
  // Not a coroutine itself: it counts at the moment of the call and hands back the inner task, so
  // an operation that later fails is counted too.
  QCoro::Task<> run(EmailAccount account, Operation operation, std::chrono::milliseconds timeout) override {
    ++runs;
    return m_inner.run(std::move(account), std::move(operation), timeout);
  }
  QCoro::Task<> close(QString id) override { return m_inner.close(std::move(id)); }
  QCoro::Task<> closeAll() override { return m_inner.closeAll(); }
  int runs = 0;

private:
  MailGateway &m_inner;
};

// The folders whereIs() looks through; a message moved anywhere else would look deleted.
const QStringList kFolders{"INBOX", "Archive", "Trash", "Junk"};

// Wires the real cache, pool, synchronisation and actions together over one temporary database.
// Members are destroyed in reverse order of declaration, so what others point to is declared
// before them: the cache before the sync, the sync before the actions.
class MailActionsDovecotTest : public ::testing::Test {
protected:
  // The order follows the dependencies: each service is given raw pointers or references to those
  // built above it, so moving a line up would pass a null pointer on.
  void SetUp() override {
    database = test::temporaryMailDatabase();
    cache = std::make_unique<MailCache>(database, [] {});
    preferences = std::make_unique<JsonPreferencesStore>(dir.filePath("prefs.json"));
    classification = std::make_unique<ClassificationService>(*cache, [](const QString &) { return QSet<QString>(); });
    pool = std::make_unique<ImapPool>(ImapPool::connectWith(
        [](EmailAccount account, bool) -> QCoro::Task<MailCredentialsPtr> {
          co_return std::make_shared<PasswordCredentials>(account.username, TestServers::get().sharedPassword);
        },
        TestServers::get().sslConfiguration()));
    gateway = std::make_unique<CountingGateway>(*pool);
    // The account list is handed over as a function that reads the member when called, which lets
    // start() fill it after the services exist.
    sync = std::make_unique<MailSync>(MailSync::Services{[this] { return accounts; }, cache.get(), gateway.get(),
                                                         classification.get(), preferences.get(), &status});
    actions = std::make_unique<MailActions>(MailActions::Services{
        [this] { return accounts; }, cache.get(), gateway.get(), sync.get(), classification.get(), &clock});
  }
  void TearDown() override { await(pool->closeAll()); }

  // A fresh mailbox holding messages 1..count in INBOX, synchronised.
  void start(int count = 3) {
    // A new user for each call keeps one test's messages out of another's mailbox.
    user = TestServers::uniqueUser("actions");
    account = testServerAccount(user);
    accounts = {account};
    other = otherImapClient(user);
    // The messages are appended before the first synchronisation, so that run already puts them in
    // the cache.
    for (int i = 1; i <= count; ++i) await(other->append("INBOX", plainMessage(i)));
    await(sync->syncAccount(account));
    ASSERT_FALSE(status.state(account.id).error);
  }
  // Needed after a message was appended straight to the server: the actions take a cached item,
  // and cachedItem() finds none until the folder has been synchronised.
  void syncFolder(const QString &path, MailboxRole role) {
    await(sync->syncFolder(account, MailFolder{account.id, path, path, role, 0}));
  }
  // Where the server keeps message n, with its flags: "Trash" or "INBOX \Seen \Flagged".
  QStringList whereIs(int n) {
    // Gets one entry for each copy found, so comparing with a one-element list also proves that a
    // move left no copy behind in the folders searched.
    QStringList found;
    for (const QString &folder : kFolders) {
      // UID SEARCH works on the selected mailbox, so each folder is selected before it is
      // searched.
      await(other->select(folder));
      // The header search matches substrings; the opening bracket and the @ keep message 1 from
      // also matching message 11.
      const QList<quint32> uids = await(other->uidSearch(QStringLiteral("HEADER Message-ID <m%1@example.org>").arg(n)));
      for (const quint32 uid : uids) {
        const QList<ImapFetchData> data = await(other->uidFetch(QString::number(uid), "(UID FLAGS)"));
        QStringList entry{folder};
        // The flags are tested in a fixed order, so the joined text can be compared literally
        // whatever order the server lists them in.
        for (const char *flag : {"\\Seen", "\\Flagged", "\\Deleted"})
          if (!data.isEmpty() && data.first().hasFlag(flag)) entry << flag;
        found << entry.join(u' ');
      }
    }
    return found;
  }
  // The cached message n in the folder.
  MessageItem cachedItem(const QString &path, int n) {
    // The Message-ID is accepted with or without its angle brackets.
    for (const MessageItem &item : await(cache->folder(account.id, path, 1000)))
      if (item.summary.messageId == QStringLiteral("<m%1@example.org>").arg(n) ||
          item.summary.messageId == QStringLiteral("m%1@example.org").arg(n))
        return item;
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // here and an empty item returned.
    ADD_FAILURE() << "message " << n << " is not cached in " << path.toStdString();
    return {};
  }
  // Unlike cachedItem() it records no failure, which makes it fit for checking that a row is gone.
  bool isCached(const QString &path, int n) {
    for (const MessageItem &item : await(cache->folder(account.id, path, 1000)))
      if (item.summary.messageId && item.summary.messageId->contains(QStringLiteral("m%1@").arg(n))) return true;
    return false;
  }
  // Lets the undo window pass and waits for the commit.
  void commitByTimer(const std::shared_ptr<PendingRemoval> &removal) {
    // The window runs on the manual clock, but the commit then talks to a real server, so the wait
    // for it runs in real time, up to 20 seconds.
    clock.advance(PendingRemoval::kUndoWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return removal->isSettled(); }, 20'000));
  }

  QTemporaryDir dir;
  ManualClock clock;
  QString user;
  EmailAccount account;
  QList<EmailAccount> accounts;
  // A connection outside the pool: what it does is not counted by the gateway, and it reports the
  // server's state rather than the cache's.
  std::unique_ptr<ImapClient> other;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<JsonPreferencesStore> preferences;
  std::unique_ptr<ClassificationService> classification;
  std::unique_ptr<ImapPool> pool;
  std::unique_ptr<CountingGateway> gateway;
  SyncStatusController status;
  std::unique_ptr<MailSync> sync;
  std::unique_ptr<MailActions> actions;
};

// Flag changes have no undo window: the server is asked straight after each await, without moving
// the clock. The item is read from the cache again before each call, so each change starts from
// the row the previous one left. Message 2 shows that its neighbour stays untouched.
TEST_F(MailActionsDovecotTest, readAndFlagReachTheServer) {
  start(2);
  await(actions->setSeen(cachedItem("INBOX", 1), true));
  EXPECT_EQ(whereIs(1), QStringList{"INBOX \\Seen"});
  await(actions->setFlagged(cachedItem("INBOX", 1), true));
  EXPECT_EQ(whereIs(1), QStringList{"INBOX \\Seen \\Flagged"});
  await(actions->setSeen(cachedItem("INBOX", 1), false));
  await(actions->setFlagged(cachedItem("INBOX", 1), false));
  EXPECT_EQ(whereIs(1), QStringList{"INBOX"});
  EXPECT_EQ(whereIs(2), QStringList{"INBOX"});
}

TEST_F(MailActionsDovecotTest, trashMovesAfterTheWindowAndTrashingFromTrashDeletesThatUidOnly) {
  start(3);
  auto removal = await(actions->trash(cachedItem("INBOX", 2)));
  EXPECT_EQ(removal->kind(), RemovalKind::trash);
  EXPECT_FALSE(isCached("INBOX", 2));
  EXPECT_EQ(whereIs(2), QStringList{"INBOX"}) << "nothing happens inside the window";
  commitByTimer(removal);
  EXPECT_EQ(whereIs(2), QStringList{"Trash"});

  // Message 9 is the bystander in Trash. Had the permanent delete marked it, whereIs() would
  // report "Trash \Deleted" instead of "Trash".
  await(other->append("Trash", plainMessage(9)));
  syncFolder("Trash", MailboxRole::trash);
  auto forever = await(actions->trash(cachedItem("Trash", 2)));
  EXPECT_EQ(forever->kind(), RemovalKind::deleteForever);
  commitByTimer(forever);
  EXPECT_TRUE(whereIs(2).isEmpty());
  EXPECT_EQ(whereIs(9), QStringList{"Trash"}) << "the other message in Trash is neither deleted nor marked";
  EXPECT_EQ(whereIs(1), QStringList{"INBOX"});
  EXPECT_EQ(whereIs(3), QStringList{"INBOX"});
}

TEST_F(MailActionsDovecotTest, archiveUsesTheArchiveFolderOrTrashWhenThereIsNone) {
  start(2);
  auto archived = await(actions->archive(cachedItem("INBOX", 1)));
  EXPECT_EQ(archived->kind(), RemovalKind::archive);
  commitByTimer(archived);
  EXPECT_EQ(whereIs(1), QStringList{"Archive"});

  // An account whose server lists no Archive folder.
  QList<MailFolder> folders = await(cache->mailboxes(account.id));
  folders.removeIf([](const MailFolder &folder) { return folder.role == MailboxRole::archive; });
  await(cache->saveMailboxes(account.id, folders));
  // The kind follows the cached folder roles: the server still has its Archive folder, holding
  // message 1, yet message 2 goes to Trash.
  auto trashed = await(actions->archive(cachedItem("INBOX", 2)));
  EXPECT_EQ(trashed->kind(), RemovalKind::trash);
  commitByTimer(trashed);
  EXPECT_EQ(whereIs(2), QStringList{"Trash"});
}

TEST_F(MailActionsDovecotTest, spamGoesToJunkAndNotSpamBackToTheInbox) {
  start(2);
  auto spam = await(actions->markSpam(cachedItem("INBOX", 1)));
  EXPECT_EQ(spam->kind(), RemovalKind::spam);
  commitByTimer(spam);
  EXPECT_EQ(whereIs(1), QStringList{"Junk"});

  // Caches the Junk copy, since the INBOX row that was marked as spam no longer describes where
  // the message is.
  await(sync->syncAccount(account));
  const MessageItem junk = cachedItem("Junk", 1);
  EXPECT_EQ(junk.category, MailCategory::spam);
  auto notSpam = await(actions->markNotSpam(junk));
  ASSERT_TRUE(notSpam);
  EXPECT_EQ(notSpam->kind(), RemovalKind::notSpam);
  commitByTimer(notSpam);
  EXPECT_EQ(whereIs(1), QStringList{"INBOX"});
  EXPECT_TRUE(isCached("INBOX", 1)) << "the commit synchronised the account";
  // The category does not travel with the message: the row was spam in Junk and is important once
  // it is back in INBOX.
  EXPECT_EQ(cachedItem("INBOX", 1).category, MailCategory::important);
  EXPECT_EQ(whereIs(2), QStringList{"INBOX"});
}

TEST_F(MailActionsDovecotTest, backToTheInboxFromTrashAndArchive) {
  start(2);
  await(other->append("Trash", plainMessage(7)));
  await(other->append("Archive", plainMessage(8)));
  syncFolder("Trash", MailboxRole::trash);
  syncFolder("Archive", MailboxRole::archive);

  // Both removals are opened at the same clock reading, so the first commitByTimer() ends both
  // windows and the two commits may overlap.
  auto fromTrash = await(actions->moveToInbox(cachedItem("Trash", 7)));
  // Archiving a message that is already in Archive works as a toggle and takes it back to INBOX.
  auto fromArchive = await(actions->archive(cachedItem("Archive", 8)));
  EXPECT_EQ(fromTrash->kind(), RemovalKind::toInbox);
  EXPECT_EQ(fromArchive->kind(), RemovalKind::toInbox);
  commitByTimer(fromTrash);
  commitByTimer(fromArchive);
  EXPECT_EQ(whereIs(7), QStringList{"INBOX"});
  EXPECT_EQ(whereIs(8), QStringList{"INBOX"});
  // The test starts no synchronisation after the moves, so these INBOX rows come from the commits
  // themselves.
  EXPECT_TRUE(isCached("INBOX", 7));
  EXPECT_TRUE(isCached("INBOX", 8));
}

TEST_F(MailActionsDovecotTest, undoInsideTheWindowSendsNothingAndRestoresTheRowWithTheServersUidValidity) {
  start(2);
  const MessageItem item = cachedItem("INBOX", 1);
  // Taken after start(), whose own synchronisation has already passed through the gateway.
  const int runs = gateway->runs;
  auto removal = await(actions->trash(item));
  clock.advance(3'000ms);
  await(removal->undo());
  // Gives a commit timer that survived the undo the chance to fire before the runs are compared.
  clock.advance(10'000ms);
  drain(*database);

  EXPECT_EQ(gateway->runs, runs);
  EXPECT_EQ(whereIs(1), QStringList{"INBOX"});
  EXPECT_EQ(cachedItem("INBOX", 1), item);
  // The restored row must carry the UIDVALIDITY the server reports now, because a UID means
  // nothing without it.
  const ImapSelectInfo inbox = await(other->select("INBOX"));
  EXPECT_EQ(await(cache->uidValidity(item.ref)), qint64(*inbox.uidValidity));
}

TEST_F(MailActionsDovecotTest, aFailedCommitPutsTheRowBackAndTheSyncRestoresTheFolders) {
  start(1);
  // The cache believes in a Trash folder the server does not have.
  QList<MailFolder> folders = await(cache->mailboxes(account.id));
  for (MailFolder &folder : folders)
    if (folder.role == MailboxRole::trash) folder.path = QStringLiteral("Нет такой");
  await(cache->saveMailboxes(account.id, folders));

  const MessageItem item = cachedItem("INBOX", 1);
  // Remembered so that the wait below can tell a new finished synchronisation from the one start()
  // ran.
  const auto synced = status.state(account.id).lastSynced;
  auto removal = await(actions->trash(item));
  // Commits at once, without the clock; the move fails because the target folder does not exist,
  // and the error reaches the caller.
  EXPECT_ANY_THROW(await(removal->commitNow()));
  EXPECT_EQ(cachedItem("INBOX", 1), item);
  EXPECT_EQ(whereIs(1), QStringList{"INBOX"});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !status.state(account.id).syncing && status.state(account.id).lastSynced != synced; }, 20'000));
  // The synchronisation has replaced the made-up path with the one the server lists.
  EXPECT_EQ(await(cache->mailboxByRole(account.id, MailboxRole::trash))->path, "Trash");
  EXPECT_EQ(cachedItem("INBOX", 1), item);
}

TEST_F(MailActionsDovecotTest, quittingCommitsTheRemovalsStillInTheirWindow) {
  start(2);
  auto removal = await(actions->trash(cachedItem("INBOX", 1)));
  // Nothing is awaited and the clock stands still, yet the removal is settled on the next line:
  // the call returns once the commits are done.
  actions->commitPendingBeforeQuit();
  EXPECT_TRUE(removal->isSettled());
  EXPECT_EQ(whereIs(1), QStringList{"Trash"});
  EXPECT_EQ(whereIs(2), QStringList{"INBOX"});
}

} // namespace
} // namespace olvik::test
