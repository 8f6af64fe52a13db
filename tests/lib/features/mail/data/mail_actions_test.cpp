/*
 * Runs MailActions against a fake server, a cache and a manual clock, and checks both sides of
 * each action: the cached row and the commands sent. A test fills the server with serve(), which
 * also caches the messages, then takes a row with itemIn() and hands it to an action. Flag changes
 * go out at once, while removals return a PendingRemoval that is undone, committed by hand or
 * committed by the clock. The remote.before hook makes a command fail or wait, and changes() reads
 * the log that serve() has emptied.
 */
#include "features/mail/data/mail_actions.h"

#include "support/coro_test.h"
#include "support/fake_remote_sync.h"
#include "support/param_name.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QPromise>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace olvik::test {
namespace {

using namespace std::chrono_literals;

// Pairs of server path and role. serve() uses the path as the folder's name as well, and "Lists"
// stands for a folder with no special role.
const QList<std::pair<const char *, MailboxRole>> kAllFolders{
    {"INBOX", MailboxRole::inbox}, {"Sent", MailboxRole::sent},       {"Junk", MailboxRole::junk},
    {"Trash", MailboxRole::trash}, {"Archive", MailboxRole::archive}, {"Lists", MailboxRole::other}};

// Adds the actions under test and helpers for cached rows to the base fixture, whose accounts,
// cache, gateway, sync and clock it shares. A message is addressed by account, path and uid
// throughout.
class MailActionsTest : public FakeRemoteSyncTest {
protected:
  // The base must be set up first, because the services take raw pointers out of its cache, sync
  // and classification. The account list goes in as a function, so a test that replaces `accounts`
  // later is seen by actions built here.
  void SetUp() override {
    FakeRemoteSyncTest::SetUp();
    actions = std::make_unique<MailActions>(MailActions::Services{[this] { return accounts; }, cache.get(), &gateway,
                                                                  sync.get(), classification.get(), &clock});
  }
  // A synchronisation that a failure started must end before the services go.
  void TearDown() override {
    // A synchronisation still running at this point would go on using objects that the fixture is
    // about to destroy, so the wait is for the account's syncing state to clear.
    EXPECT_TRUE(spinUntil([&] { return !status.state(account.id).syncing; }));
  }

  // The server's folders (all of kAllFolders but the left-out ones), one
  // message from `from` in each, cached the way a synchronisation caches them.
  void serve(QList<MailboxRole> without = {}, QString from = QStringLiteral("friend@example.org")) {
    for (const auto &[path, role] : kAllFolders) {
      if (without.contains(role)) continue;
      FakeFolder folder;
      folder.folder = RemoteFolder{path, path, role};
      folder.uidValidity = 77;
      // The next delivery takes uid 10, which is why itemIn() and cached() default to 10. A
      // message moved into the same folder afterwards gets 11.
      folder.uidNext = 10;
      mailbox->folders.append(folder);
      mailbox->deliver(path, fakeSummary(QStringLiteral("Письмо в ") + path, from));
    }
    await(sync->syncAccount(accounts.first()));
    // The remaining folders (Trash, Archive and Lists) are synchronised one at a time, so that
    // tests can take a row from them too. A left-out role is skipped here as well, since the
    // server has no such folder.
    for (const auto &[path, role] : kAllFolders)
      if (!without.contains(role) && role != MailboxRole::inbox && role != MailboxRole::sent &&
          role != MailboxRole::junk)
        await(sync->syncFolder(accounts.first(), MailFolder{account.id, path, path, role, 0}));
    // Drops what the set-up itself sent, so a test can compare the log with exactly the commands
    // its action caused.
    remote.calls.clear();
  }
  // Throws when the row is missing, which ends the test with a clear message instead of reading an
  // empty optional. Use cached() where absence is a valid outcome.
  MessageItem itemIn(const QString &path, qint64 uid = 10) {
    const std::optional<MessageItem> item = await(cache->message(MessageRef{account.id, path, uid}));
    if (!item) throw std::logic_error("not cached");
    return *item;
  }
  bool cached(const QString &path, qint64 uid = 10) {
    return await(cache->message(MessageRef{account.id, path, uid})).has_value();
  }
  // Keeps the commands that alter the server and drops the reading ones, such as "folders" or
  // "flags INBOX", so a synchronisation running alongside does not disturb the comparison.
  QStringList changes() { return remote.calls.filter(QRegularExpression("^(move|deleteForever|setFlag) ")); }

  std::unique_ptr<MailActions> actions;
};

// Setting the value the item already has must end before the cache and before the server: neither
// the bump count nor the call log moves. The whole log is checked, not just changes(), so even a
// read would fail the test. The second half passes the same item with the other value and does get
// through.
TEST_F(MailActionsTest, setSeenToTheValueItHasChangesNothingAnywhere) {
  serve();
  const MessageItem item = itemIn("INBOX");
  ASSERT_FALSE(item.summary.seen);
  const int before = bumps;
  await(actions->setSeen(item, false));
  EXPECT_EQ(bumps, before);
  EXPECT_TRUE(remote.calls.isEmpty());

  await(actions->setSeen(item, true));
  EXPECT_TRUE(itemIn("INBOX").summary.seen);
  EXPECT_EQ(changes(), QStringList{"setFlag INBOX 10 \\Seen +"});
}

// Clearing comes first here, right after delivery, and must still bump and send "-". Unlike
// setSeen, this action is not expected to compare with the current value before it writes.
TEST_F(MailActionsTest, setFlaggedAlwaysWritesTheCacheAndTheServer) {
  serve();
  const int before = bumps;
  await(actions->setFlagged(itemIn("INBOX"), false));
  EXPECT_GT(bumps, before);
  EXPECT_EQ(changes(), QStringList{"setFlag INBOX 10 \\Flagged -"});
  await(actions->setFlagged(itemIn("INBOX"), true));
  EXPECT_TRUE(itemIn("INBOX").summary.flagged);
  EXPECT_EQ(changes().last(), "setFlag INBOX 10 \\Flagged +");
}

// One message under two labels is two cached rows tied by their Message-ID. Reading it marks both
// rows, yet one setFlag goes out, for the folder and uid the caller passed.
TEST_F(MailActionsTest, onGmailReadingMarksEveryLabelCopyButTheServerFlagGoesToOneUid) {
  // The provider is changed by way of the JSON form: the account is written out, one key is
  // replaced and the result is parsed back.
  account = EmailAccount::fromJson([&] {
    json::Json json = account.toJson();
    json["provider"] = "gmail";
    return json;
  }());
  // The list must be replaced together with `account`, since the actions look accounts up through
  // the list.
  accounts = {account};
  for (const auto &[path, role] : {std::pair{"INBOX", MailboxRole::inbox}, {"[Gmail]/Sent", MailboxRole::sent}}) {
    FakeFolder folder;
    folder.folder = RemoteFolder{path, path, role};
    mailbox->folders.append(folder);
    MailSummary summary = fakeSummary("Одно письмо с двумя ярлыками");
    // The same Message-ID in both folders is what makes the two rows copies of one message. Their
    // uids are 1 in each folder, as these folders leave uidNext at its default.
    summary.messageId = QStringLiteral("<same@example.org>");
    mailbox->deliver(path, summary);
  }
  await(sync->syncAccount(account));
  remote.calls.clear();

  await(actions->setSeen(itemIn("INBOX", 1), true));
  EXPECT_TRUE(itemIn("INBOX", 1).summary.seen);
  EXPECT_TRUE(itemIn("[Gmail]/Sent", 1).summary.seen);
  EXPECT_EQ(changes(), QStringList{"setFlag INBOX 1 \\Seen +"});
}

// One row of the removal table: the folders the server lacks, the folder the message starts in,
// the action called, and the outcome. `without` must not name `from`, or there is no cached row to
// act on.
struct RemovalCase {
  const char *name;
  QList<MailboxRole> without;
  const char *from;
  // A pointer to member, so one test body can call trash, archive, moveToInbox and the spam
  // actions alike.
  QCoro::Task<std::shared_ptr<PendingRemoval>> (MailActions::*action)(MessageItem);
  RemovalKind kind;
  // The first changing command expected, in the log's own wording: verb, source folder, uid and,
  // for a move, the target folder.
  const char *serverStep;
};

class MailActionsRemovalTest : public MailActionsTest, public ::testing::WithParamInterface<RemovalCase> {};

// The row leaves the cache as soon as the action returns, while the server hears nothing until the
// clock has moved four seconds. The test stops at 3,999 ms, finds no command, then adds 1 ms to
// reach 4,000 and waits for the removal to settle.
TEST_P(MailActionsRemovalTest, takesTheRowOutAtOnceAndReachesTheServerOnlyAfterFourSeconds) {
  const RemovalCase &c = GetParam();
  serve(c.without);
  std::shared_ptr<PendingRemoval> removal = await((actions.get()->*c.action)(itemIn(c.from)));
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->kind(), c.kind);
  EXPECT_FALSE(cached(c.from));
  EXPECT_TRUE(changes().isEmpty());

  clock.advance(3'999ms);
  ASSERT_TRUE(spinUntil([&] { return true; }));
  EXPECT_TRUE(changes().isEmpty());
  clock.advance(1ms);
  ASSERT_TRUE(spinUntil([&] { return removal->isSettled(); }));
  ASSERT_FALSE(changes().isEmpty());
  EXPECT_EQ(changes().first(), c.serverStep);

  await(removal->undo());
  EXPECT_FALSE(cached(c.from)) << "undo after the commit does nothing";
}

// The rows fix how an action falls back when its target is unusable. Archive goes to Archive,
// without one to Trash, and without either it deletes for good. Trash deletes for good when the
// message is already in Trash or when there is no Trash. Archiving from Archive turns into a move
// to the inbox, and `kind` reports the outcome, not the action asked for.
INSTANTIATE_TEST_SUITE_P(
    Table, MailActionsRemovalTest,
    ::testing::Values(
        RemovalCase{"trashFromInbox", {}, "INBOX", &MailActions::trash, RemovalKind::trash, "move INBOX 10 Trash"},
        RemovalCase{
            "trashFromTrash", {}, "Trash", &MailActions::trash, RemovalKind::deleteForever, "deleteForever Trash 10"},
        RemovalCase{"trashWithoutTrash",
                    {MailboxRole::trash},
                    "INBOX",
                    &MailActions::trash,
                    RemovalKind::deleteForever,
                    "deleteForever INBOX 10"},
        RemovalCase{
            "archiveFromInbox", {}, "INBOX", &MailActions::archive, RemovalKind::archive, "move INBOX 10 Archive"},
        RemovalCase{
            "archiveFromArchive", {}, "Archive", &MailActions::archive, RemovalKind::toInbox, "move Archive 10 INBOX"},
        RemovalCase{"archiveWithoutArchive",
                    {MailboxRole::archive},
                    "INBOX",
                    &MailActions::archive,
                    RemovalKind::trash,
                    "move INBOX 10 Trash"},
        RemovalCase{"archiveWithoutArchiveOrTrash",
                    {MailboxRole::archive, MailboxRole::trash},
                    "INBOX",
                    &MailActions::archive,
                    RemovalKind::deleteForever,
                    "deleteForever INBOX 10"},
        RemovalCase{
            "toInboxFromLists", {}, "Lists", &MailActions::moveToInbox, RemovalKind::toInbox, "move Lists 10 INBOX"},
        RemovalCase{"spamFromInbox", {}, "INBOX", &MailActions::markSpam, RemovalKind::spam, "move INBOX 10 Junk"},
        RemovalCase{
            "notSpamFromJunk", {}, "Junk", &MailActions::markNotSpam, RemovalKind::notSpam, "move Junk 10 INBOX"}),
    test::byRowName);

// After an undo the removal must stay dead: a direct commit, the passing of the four seconds and a
// commit of everything pending are each tried, and none may send a command.
TEST_F(MailActionsTest, undoInsideTheWindowPutsTheRowBackAsItWasWithItsUidValidityAndSendsNothing) {
  serve();
  // Gives the row a value that a freshly delivered message does not show, so the comparison at the
  // end proves that local state is restored too.
  await(actions->setFlagged(itemIn("INBOX"), true));
  remote.calls.clear();
  const MessageItem before = itemIn("INBOX");

  std::shared_ptr<PendingRemoval> removal = await(actions->trash(before));
  ASSERT_FALSE(cached("INBOX"));
  clock.advance(2'000ms);
  await(removal->undo());
  await(removal->commitNow());
  clock.advance(10'000ms);
  await(actions->commitPending());

  EXPECT_EQ(itemIn("INBOX"), before);
  // The folder's uidValidity must survive the round trip, since a uid has meaning only together
  // with it.
  EXPECT_EQ(await(cache->uidValidity(before.ref)), 77);
  EXPECT_TRUE(remote.calls.isEmpty());
}

TEST_F(MailActionsTest, aFailedCommitPutsTheRowBackStartsASyncAndReachesTheCaller) {
  serve();
  // The hook sees the text of each remote call and can throw, which the caller experiences as the
  // server refusing. Other calls pass, so the synchronisation that follows the failure can run.
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith("move ")) throw std::runtime_error("Сервер отказал");
    co_return;
  };
  std::shared_ptr<PendingRemoval> removal = await(actions->archive(itemIn("INBOX")));
  ASSERT_FALSE(cached("INBOX"));
  // commitNow() passes the error on to whoever awaits it. By then the row is already back, as the
  // next check reads the cache without waiting.
  EXPECT_THROW(await(removal->commitNow()), std::runtime_error);
  EXPECT_TRUE(cached("INBOX"));
  EXPECT_EQ(await(cache->uidValidity(MessageRef{account.id, "INBOX", 10})), 77);
  EXPECT_TRUE(spinUntil([&] { return remote.calls.contains("folders"); })) << "a synchronisation started";
}

// The account was removed while its removals waited in their undo window.
TEST_F(MailActionsTest, neitherUndoNorAFailedCommitPutsBackARowOfARemovedAccount) {
  serve();
  bool removed = false;
  // The cache asks this function whether an account still exists. It captures the flag by
  // reference, so the answer changes when the test sets `removed`.
  cache->setAccountCheck([&removed](const QString &) { return !removed; });
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith("move ")) throw std::runtime_error("Сервер отказал");
    co_return;
  };
  // Both removals have to begin while the account exists: one is later undone, the other fails its
  // commit, and those are the two paths that would put a row back.
  std::shared_ptr<PendingRemoval> undone = await(actions->trash(itemIn("INBOX")));
  std::shared_ptr<PendingRemoval> failing = await(actions->trash(itemIn("Sent")));

  removed = true;
  await(cache->deleteAccount(account.id));
  await(undone->undo());
  EXPECT_THROW(await(failing->commitNow()), std::runtime_error);
  // Waits for the start and the end of the synchronisation. Checking earlier could miss a row that
  // it writes late.
  ASSERT_TRUE(spinUntil([&] { return remote.calls.contains("folders") && !status.state(account.id).syncing; }))
      << "the failure's synchronisation ran";

  EXPECT_FALSE(cached("INBOX"));
  EXPECT_FALSE(cached("Sent"));
  EXPECT_TRUE(await(cache->mailboxes(account.id)).isEmpty());
}

// With the timer there is no caller to receive the error, so the removal just settles and the row
// returns. Compare the test above with commitNow(), where the same kind of failure is thrown to
// the awaiting code.
TEST_F(MailActionsTest, aCommitByTheTimerThatFailsPutsTheRowBackSilently) {
  serve();
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith("deleteForever ")) throw std::runtime_error("Сервер отказал");
    co_return;
  };
  std::shared_ptr<PendingRemoval> removal = await(actions->trash(itemIn("Trash")));
  clock.advance(4'000ms);
  ASSERT_TRUE(spinUntil([&] { return removal->isSettled(); }));
  EXPECT_TRUE(cached("Trash"));
}

// The cache is changed before the server answers, so a refused flag leaves the row wrong for a
// moment. The synchronisation started by the failure reads the server's flag again and puts the
// row right, hence the wait instead of an immediate check.
TEST_F(MailActionsTest, aFailedFlagStartsASyncThatBringsBackTheServersFlag) {
  serve();
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith("setFlag ")) throw std::runtime_error("Сервер отказал");
    co_return;
  };
  EXPECT_THROW(await(actions->setSeen(itemIn("INBOX"), true)), std::runtime_error);
  EXPECT_TRUE(spinUntil([&] { return !itemIn("INBOX").summary.seen; }));
}

// The synchronisation read the flags before the user marked the message read
// and writes them after: the change the server has not confirmed yet wins, for
// read and for flagged alike.
TEST_F(MailActionsTest, aFlagAnswerReadBeforeALocalChangeDoesNotUndoIt) {
  // `change` starts the action on an item and `changed` reads the result from the row, so read and
  // flagged go through the same steps.
  struct Row {
    const char *name;
    std::function<QCoro::Task<>(MailActions &, MessageItem)> change;
    std::function<bool(const MessageItem &)> changed;
  };
  const QList<Row> rows{
      {"read", [](MailActions &a, MessageItem item) { return a.setSeen(item, true); },
       [](const MessageItem &item) { return item.summary.seen; }},
      {"flagged", [](MailActions &a, MessageItem item) { return a.setFlagged(item, true); },
       [](const MessageItem &item) { return item.summary.flagged; }},
  };
  serve();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Two gates control the order of events. The first holds the synchronisation's flag listing,
    // the second holds the setFlag command, and each opens when its promise is finished.
    auto flagsAnswered = std::make_shared<QPromise<void>>();
    auto storeAnswered = std::make_shared<QPromise<void>>();
    flagsAnswered->start();
    storeAnswered->start();
    bool flagsAsked = false;
    remote.before = [&flagsAsked, flagsAnswered, storeAnswered](QString call) -> QCoro::Task<> {
      // The server's answer to the flag listing is read now, before the change below.
      if (call.startsWith("flags INBOX")) {
        flagsAsked = true;
        const QFuture<void> wait = flagsAnswered->future();
        co_await wait;
      }
      // The change waits behind the synchronisation, as on the account's one connection.
      if (call.startsWith("setFlag")) {
        const QFuture<void> wait = storeAnswered->future();
        co_await wait;
      }
    };
    // start() leaves the synchronisation running, where await() would block forever on the closed
    // gate. Its `done` and `error` are read later.
    auto syncing = start(sync->syncAccount(account));
    ASSERT_TRUE(spinUntil([&] { return flagsAsked; }));
    auto changing = start(row.change(*actions, itemIn("INBOX")));
    // The row already shows the change while the server command is still held, which is exactly
    // the state that an older flag answer could overwrite.
    ASSERT_TRUE(spinUntil([&] { return row.changed(itemIn("INBOX")); }));
    // Lets the older answer in while the change is unconfirmed. The synchronisation ends
    // completely before the row is checked.
    flagsAnswered->finish();
    ASSERT_TRUE(spinUntil([&] { return *syncing.done; }));
    EXPECT_TRUE(row.changed(itemIn("INBOX"))) << "undone by the answer read before it";
    storeAnswered->finish();
    ASSERT_TRUE(spinUntil([&] { return *changing.done; }));
    EXPECT_FALSE(*changing.error);
    // The hook refers to flagsAsked, which dies at the end of this pass, so it is removed before
    // anything else can call it. The second synchronisation then reads flags the server has
    // accepted, and the change must still hold.
    remote.before = nullptr;
    await(sync->syncAccount(account));
    EXPECT_TRUE(row.changed(itemIn("INBOX")));
  }
}

TEST_F(MailActionsTest, pendingRemovalsAreCommittedWhenTheApplicationIsSuspendedOrQuits) {
  serve();
  actions->followApplicationLifecycle();
  std::shared_ptr<PendingRemoval> trashed = await(actions->trash(itemIn("INBOX")));
  std::shared_ptr<PendingRemoval> archived = await(actions->archive(itemIn("Lists")));
  auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  ASSERT_TRUE(application);
  // The signal is emitted by hand, so the real application state does not change. Neither removal
  // has had any clock time, so it is the signal that commits them, in the order they were made.
  Q_EMIT application->applicationStateChanged(Qt::ApplicationSuspended);
  ASSERT_TRUE(spinUntil([&] { return trashed->isSettled() && archived->isSettled(); }));
  EXPECT_EQ(changes(), QStringList({"move INBOX 10 Trash", "move Lists 10 Archive"}));

  std::shared_ptr<PendingRemoval> spam = await(actions->markSpam(itemIn("Sent")));
  // This call must not return before the commit has ended, which is why the next line checks
  // isSettled() without waiting.
  actions->commitPendingBeforeQuit();
  EXPECT_TRUE(spam->isSettled());
  EXPECT_EQ(changes().last(), "move Sent 10 Junk");
}

TEST_F(MailActionsTest, quittingPutsBackTheRowOfACommitThatDoesNotEndInTime) {
  serve();
  auto release = std::make_shared<QPromise<void>>();
  release->start();
  // The move is held until `release` is finished, like a server that does not answer. Everything
  // else goes through at once.
  remote.before = [future = release->future()](QString call) -> QCoro::Task<> {
    if (!call.startsWith("move ")) co_return;
    QFuture<void> held = future;
    co_await held;
  };
  const MessageItem item = itemIn("INBOX");
  std::shared_ptr<PendingRemoval> removal = await(actions->trash(item));
  // After 100 ms the call gives up and puts the row back, although the commit is still running and
  // the removal is not settled. The message therefore stays visible when its fate on the server is
  // unknown.
  actions->commitPendingBeforeQuit(100ms);
  EXPECT_FALSE(removal->isSettled());
  EXPECT_EQ(itemIn("INBOX"), item);

  // Lets the held commit end while the fixture still exists, since the suspended coroutine uses
  // its objects.
  release->finish();
  ASSERT_TRUE(spinUntil([&] { return removal->isSettled(); }));
}

TEST_F(MailActionsTest, refusesWithTheUsersTextAndTouchesNothing) {
  struct Case {
    QList<MailboxRole> without;
    QString accountId;
    const char *text;
  };
  // The first case has an account whose server has no inbox, the second an item whose account is
  // not in the list.
  for (const Case &c :
       {Case{{MailboxRole::inbox}, "a", "У ящика нет папки «Входящие»"}, Case{{}, "gone", "Ящик удалён"}}) {
    SCOPED_TRACE(c.text);
    // Each pass starts from an empty server and an empty cache. Without this the second serve()
    // would add the same folders again beside those of the first.
    mailbox->folders.clear();
    await(cache->deleteAccount(account.id));
    serve(c.without);
    MessageItem item = itemIn("Lists");
    item.ref.accountId = c.accountId;
    try {
      await(actions->moveToInbox(item));
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &error) {
      EXPECT_EQ(QString::fromUtf8(error.what()), QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(cached("Lists"));
    EXPECT_TRUE(remote.calls.isEmpty());
  }
}

// With no Junk folder there is nowhere to move the message, so marking spam changes the sender's
// category instead, and the rows stay where they are.
TEST_F(MailActionsTest, spamWithoutJunkReclassifiesTheSenderAndUndoLearnsThePreviousCategory) {
  serve({MailboxRole::junk}, QStringLiteral("shop@example.org"));
  const MessageItem item = itemIn("INBOX");
  const MailCategory previous = item.category;
  // The later checks prove something only if the message did not start out as spam.
  ASSERT_NE(previous, MailCategory::spam);

  std::shared_ptr<PendingRemoval> removal = await(actions->markSpam(item));
  EXPECT_EQ(removal->kind(), RemovalKind::spam);
  EXPECT_TRUE(cached("INBOX"));
  EXPECT_EQ(itemIn("INBOX").category, MailCategory::spam);
  EXPECT_EQ(itemIn("Sent").category, MailCategory::spam) << "the sender's other messages too";
  // Well past the four seconds there is still no command, and the undo below works all the same:
  // this removal has no commit that would close it.
  clock.advance(10'000ms);
  EXPECT_TRUE(changes().isEmpty());

  await(removal->undo());
  EXPECT_EQ(itemIn("INBOX").category, previous);
}

// Moving out of Junk has no undo window: the move is in the log although the clock never advanced.
// INBOX already holds uid 10, so the moved message arrives as 11, and both messages share a sender
// and end up in the chosen category.
TEST_F(MailActionsTest, aJunkMessageMovedToNotificationsGoesToTheInboxAtOnceAndKeepsTheCategory) {
  serve({}, QStringLiteral("shop@example.org"));
  await(actions->moveToCategory(itemIn("Junk"), MailCategory::notifications));
  EXPECT_EQ(changes(), QStringList{"move Junk 10 INBOX"});
  EXPECT_FALSE(cached("Junk"));
  ASSERT_TRUE(cached("INBOX", 11)) << "the synchronisation fetched the moved message";
  EXPECT_EQ(itemIn("INBOX", 11).category, MailCategory::notifications);
  EXPECT_EQ(itemIn("INBOX", 10).category, MailCategory::notifications);
}

// The check looks at the role alone, so a bare item with just that field set is enough. Inbox,
// sent and junk must be refused.
TEST_F(MailActionsTest, canMoveToInboxOnlyFromArchiveTrashAndOtherFolders) {
  for (const auto &[path, role] : kAllFolders) {
    MessageItem item;
    item.role = role;
    const bool expected = role == MailboxRole::archive || role == MailboxRole::trash || role == MailboxRole::other;
    EXPECT_EQ(MailActions::canMoveToInbox(item), expected) << path;
  }
}

} // namespace
} // namespace olvik::test
