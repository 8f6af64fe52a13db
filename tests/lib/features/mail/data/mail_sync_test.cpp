/*
 * Exercises MailSync against a fake IMAP mailbox: which UIDs it fetches and in what chunks, what
 * state it stores for a folder, which mail it announces, and what survives a failed call or a new
 * UIDVALIDITY. A test delivers messages to the mailbox, runs a sync, a page or a search to its end
 * with await, then looks at the cache, the stored MailboxState, the newMail signals or the log of
 * remote calls. The hook remote.before injects failures, delays or server changes into calls
 * picked by name, so it has to be replaced or cleared before a later call is meant to succeed.
 * UIDs follow delivery order, so the expected numbers can be worked out from the counts given to
 * fill().
 */
#include "features/mail/data/mail_sync.h"

#include "core/settings/json_preferences_store.h"
#include "core/settings/preference_keys.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_gateway.h"
#include "features/mail/data/sync_status_controller.h"
#include "imap/imap_error.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/fake_remote_sync.h"
#include "support/temporary_mail_database.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using namespace std::chrono_literals;

RemoteFolder folderOf(const char *path, MailboxRole role) { return RemoteFolder{path, path, role}; }

// Shared fixture: four folders on the fake server, helpers that read the cache back, and a record
// of each newMail signal sent by the fixture's own sync object. A test that builds another
// MailSync has to connect its own listener.
class MailSyncTest : public FakeRemoteSyncTest {
protected:
  void SetUp() override {
    for (const auto &[path, role] : {std::pair{"INBOX", MailboxRole::inbox},
                                     {"Sent", MailboxRole::sent},
                                     {"Drafts", MailboxRole::drafts},
                                     {"Junk", MailboxRole::junk}}) {
      FakeFolder folder;
      folder.folder = folderOf(path, role);
      // The folders are added before the base SetUp runs, so the server side is complete by the
      // time the rest of the fixture is set up.
      mailbox->folders.append(folder);
    }
    FakeRemoteSyncTest::SetUp();
    QObject::connect(sync.get(), &MailSync::newMail, [this](const NewMail &mail) { announced.append(mail); });
  }

  // Each call numbers its subjects from 0 again, so two calls produce messages with equal
  // subjects. The UID tells them apart: fill(5) and then fill(3) on an empty folder give UIDs 1..5
  // and 6..8.
  void fill(const char *path, int count, QString from = QStringLiteral("friend@example.org")) {
    for (int i = 0; i < count; ++i) mailbox->deliver(path, fakeSummary(QStringLiteral("Письмо %1").arg(i), from));
  }
  QList<qint64> cached(const char *path) {
    const QSet<qint64> uids = await(cache->uids(account.id, path));
    // The cache returns an unordered set. Sorting it lets tests read first() as the lowest cached
    // UID and last() as the highest, and compare whole lists.
    QList<qint64> sorted(uids.cbegin(), uids.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  MailboxState stateOf(const char *path) {
    // A folder with no stored state reads as a default MailboxState, so a test cannot tell the two
    // apart through this helper.
    return await(cache->mailboxState(account.id, path)).value_or(MailboxState{});
  }
  MailFolder folder(const char *path) {
    const FakeFolder &fake = mailbox->at(path);
    return MailFolder{account.id, path, path, fake.folder.role, 0};
  }
  // An Inbox of `count` new messages whose newest window alone is cached.
  FakeFolder &refillInbox(int count) {
    // The returned reference points into the fake mailbox, so a test can go on to expunge messages
    // or move UIDNEXT on the server directly.
    FakeFolder &inbox = mailbox->at("INBOX");
    inbox.messages.clear();
    // Numbering restarts at 1, so after refillInbox(200) the messages are UIDs 1..200 whatever the
    // previous loop pass left behind.
    inbox.uidNext = 1;
    await(cache->clearMailbox(account.id, "INBOX"));
    // The state is stored with neither a UIDNEXT nor an oldest UID, which makes the folder count
    // as not filled yet. The syncFolder below then fetches a first window of 50, for example
    // 151..200 out of 200, instead of looking for changes.
    await(cache->saveMailboxState(account.id, "INBOX", "INBOX", MailboxRole::inbox, 1, std::nullopt, std::nullopt, 0));
    fill("INBOX", count);
    await(sync->syncFolder(account, folder("INBOX")));
    return inbox;
  }
  // The log keeps calls in the order they were made, and the prefix is used as a regular
  // expression anchored at the start.
  QStringList callsStarting(const QString &prefix) { return remote.calls.filter(QRegularExpression("^" + prefix)); }

  QList<NewMail> announced;
};

TEST_F(MailSyncTest, firstSyncFetchesTheNewestWindowInChunksNewestFirstAndAnnouncesNothing) {
  fill("INBOX", 1000);
  fill("Sent", 60);
  fill("Junk", 10);
  fill("Drafts", 5);
  await(sync->syncAccount(account));

  // The Inbox window is 100 messages in chunks of 25, hence four calls: 1000..976, 975..951,
  // 950..926 and 925..901. The UIDs inside a call also run from newest to oldest.
  const QStringList inboxChunks = callsStarting("summaries INBOX");
  ASSERT_EQ(inboxChunks.size(), 4);
  EXPECT_TRUE(inboxChunks[0].startsWith("summaries INBOX 1000,999,"));
  EXPECT_TRUE(inboxChunks[3].endsWith(",901"));
  EXPECT_EQ(cached("INBOX").size(), 100);
  // The fields are UIDVALIDITY, UIDNEXT, the oldest cached UID and the number of messages on the
  // server. The total is 1000 although 100 are cached.
  EXPECT_EQ(stateOf("INBOX"), (MailboxState{1, 1001, 901, 1000}));
  EXPECT_EQ(cached("Sent").size(), 50);
  EXPECT_EQ(cached("Junk").size(), 10);
  // Drafts holds five messages on the server, yet an account sync caches none of them.
  EXPECT_TRUE(cached("Drafts").isEmpty());
  EXPECT_TRUE(announced.isEmpty());

  const AccountSyncState state = status.state(account.id);
  EXPECT_FALSE(state.syncing);
  EXPECT_FALSE(state.error);
  EXPECT_TRUE(state.lastSynced);
  // A completed first run also records the preview format and the finished contact import, so that
  // later runs do not repeat that work.
  EXPECT_EQ(preferences->getInt(PreferenceKeys::previewVersion(account.id)), 3);
  EXPECT_EQ(preferences->getBool(PreferenceKeys::contactsImported(account.id)), true);
}

TEST_F(MailSyncTest, announcesNewInboxMailOnceAndNotJunkOrSent) {
  fill("INBOX", 5);
  await(sync->syncAccount(account));
  // The first run sets the baseline without announcing. These three become UIDs 6..8 and are the
  // first mail that counts as new.
  fill("INBOX", 3);
  fill("Junk", 2);
  fill("Sent", 2);
  await(sync->syncAccount(account));

  ASSERT_EQ(announced.size(), 1);
  EXPECT_EQ(announced[0].folder.path, "INBOX");
  ASSERT_EQ(announced[0].records.size(), 3);
  // Records within one announcement are ordered newest first, so UID 8 leads.
  EXPECT_EQ(announced[0].records[0].summary.uid, 8);
  EXPECT_EQ(cached("Junk").size(), 2);

  // Nothing has arrived since, so a further run must not repeat the announcement.
  await(sync->syncAccount(account));
  EXPECT_EQ(announced.size(), 1);
}

// A pooled session over the fake mailbox.
class FakeSession final : public ImapSession {
public:
  explicit FakeSession(std::shared_ptr<FakeMailbox> mailbox) : fake(std::move(mailbox)) {}
  MailRemote &remote() override { return fake; }
  bool isConnected() const override { return connected; }
  void abort() override { connected = false; }
  QCoro::Task<> close() override {
    connected = false;
    co_return;
  }
  // Each session has its own remote but shares the mailbox, so a session opened after a drop sees
  // the same messages and UIDs as the one before it.
  FakeMailRemote fake;
  // Turns false through abort() or close() alone. An exception thrown from the before hook leaves
  // it true, so the pool learns of the drop from the exception.
  bool connected = true;
};

// The connection drops after the first chunk of new mail was written and
// announced: the pool runs the account again, and that run announces only
// what the first did not.
TEST_F(MailSyncTest, newMailIsAnnouncedOnceWhenThePoolRunsTheAccountAgainAfterADrop) {
  int sessions = 0;
  int summaryCalls = 0;
  bool dropArmed = false;
  ImapPool pool(
      [&](EmailAccount) -> QCoro::Task<std::unique_ptr<ImapSession>> {
        ++sessions;
        auto session = std::make_unique<FakeSession>(mailbox);
        session->fake.before = [&](QString call) -> QCoro::Task<> {
          // The test order matters: summary calls are counted only while the drop is armed, so
          // those of the first sync do not count and the second chunk of the second sync is the
          // one that fails.
          if (dropArmed && call.startsWith("summaries INBOX") && ++summaryCalls == 2) {
            // Disarmed before throwing, so the repeated run can fetch its chunks without being
            // dropped again.
            dropArmed = false;
            throw ImapConnectionLost("Соединение потеряно");
          }
          co_return;
        };
        co_return session;
      },
      clock);
  // A separate MailSync that reaches the server through the pool. It shares the cache, preferences
  // and status with the fixture, so the usual helpers still show its results.
  MailSync pooled(MailSync::Services{[this] { return accounts; }, cache.get(), &pool, classification.get(),
                                     preferences.get(), &status, &clock});
  QList<qint64> announcedUids;
  QObject::connect(&pooled, &MailSync::newMail, [&](const NewMail &mail) {
    for (const ClassifiedSummary &record : mail.records) announcedUids.append(record.summary.uid);
  });
  fill("INBOX", 5);
  await(pooled.syncAccount(account));
  fill("INBOX", 30); // UIDs 6..35: a chunk of 25, then one of 5
  dropArmed = true;
  await(pooled.syncAccount(account));

  EXPECT_FALSE(status.state(account.id).error);
  // The first session serves the whole first sync and the start of the second; the other one is
  // opened for the run after the drop.
  EXPECT_EQ(sessions, 2);
  std::sort(announcedUids.begin(), announcedUids.end());
  QList<qint64> expected;
  for (qint64 uid = 6; uid <= 35; ++uid) expected.append(uid);
  // The UIDs are kept in a list, not a set, so a message announced twice would make the list
  // longer than the 30 expected entries and fail the comparison.
  EXPECT_EQ(announcedUids, expected);
  await(pool.closeAll());
}

TEST_F(MailSyncTest, aServerUidNextBelowWhatWasFetchedDoesNotAnnounceMessagesTwice) {
  fill("INBOX", 5);
  await(sync->syncAccount(account));
  fill("INBOX", 3);                 // UIDs 6, 7, 8
  mailbox->at("INBOX").uidNext = 7; // a server that lags behind its own messages
  await(sync->syncAccount(account));
  ASSERT_EQ(announced.size(), 1);
  // The stored UIDNEXT is taken from the highest UID fetched, 8 + 1 = 9, and not from the server's
  // 7. Storing 7 would make UIDs 7 and 8 look new again in the next run.
  EXPECT_EQ(stateOf("INBOX").uidNext, 9);

  // The server has moved on but is still below the stored 9, so nothing may be announced.
  mailbox->at("INBOX").uidNext = 8;
  await(sync->syncAccount(account));
  EXPECT_EQ(announced.size(), 1);
}

// A server that names no UIDNEXT is synchronised incrementally like any other:
// what was paged in stays, saved bodies stay, and new mail is announced once.
TEST_F(MailSyncTest, aServerWithoutUidNextIsSynchronisedIncrementally) {
  mailbox->at("INBOX").reportsUidNext = false;
  fill("INBOX", 150);
  await(sync->syncAccount(account));
  EXPECT_EQ(stateOf("INBOX").uidNext, 151) << "the highest UID written, plus one";
  // The first run cached 51..150; this page adds 1..50. A refill in the next run would show as a
  // loss of this page or of the body saved for UID 20.
  await(sync->loadOlder(account, folder("INBOX")));
  ASSERT_EQ(cached("INBOX").size(), 150);
  await(cache->saveBody(MessageRef{account.id, "INBOX", 20}, MessageBody{QStringLiteral("<p>x</p>"), {}, {}}));
  fill("INBOX", 3);
  remote.calls.clear();
  await(sync->syncAccount(account));

  EXPECT_TRUE(callsStarting("latestUids").isEmpty());
  // The search for new mail starts at the stored 151, so 151..153 are found and added to the 150
  // cached messages.
  EXPECT_EQ(callsStarting("uidsSince INBOX"), QStringList{"uidsSince INBOX 151"});
  EXPECT_EQ(cached("INBOX").size(), 153);
  EXPECT_TRUE(await(cache->body(MessageRef{account.id, "INBOX", 20})));
  ASSERT_EQ(announced.size(), 1);
  EXPECT_EQ(announced[0].records.size(), 3);
  EXPECT_EQ(stateOf("INBOX").uidNext, 154);

  await(sync->syncAccount(account));
  EXPECT_EQ(announced.size(), 1);
}

// A folder filled while its server named no UIDNEXT, kept without one: its
// cached UIDs still hold, so the next run goes on from the highest of them.
TEST_F(MailSyncTest, aFolderKeptWithoutUidNextGoesOnFromItsHighestCachedUid) {
  fill("INBOX", 10);
  await(sync->syncAccount(account));
  // Overwrites the state with no UIDNEXT but with an oldest UID of 1 and a total of 10. Unlike the
  // state written by refillInbox, this describes a folder that was filled, so the next run must go
  // on from UID 10 and not start afresh.
  await(cache->saveMailboxState(account.id, "INBOX", "INBOX", MailboxRole::inbox, 1, std::nullopt, 1, 10));
  fill("INBOX", 2);
  remote.calls.clear();
  await(sync->syncAccount(account));
  EXPECT_TRUE(callsStarting("latestUids").isEmpty());
  EXPECT_EQ(cached("INBOX").size(), 12);
  ASSERT_EQ(announced.size(), 1);
  // Just UIDs 11 and 12 are new. Treating the run as a first fill would have announced nothing.
  EXPECT_EQ(announced[0].records.size(), 2);
}

// A refill under a new UIDVALIDITY keeps the saved bodies of the messages the
// server still holds, under their new UIDs; the others go.
TEST_F(MailSyncTest, aNewUidValidityKeepsTheBodiesOfMessagesStillOnTheServer) {
  for (int i = 1; i <= 4; ++i) {
    MailSummary summary = fakeSummary(QStringLiteral("Письмо %1").arg(i));
    // The Message-ID is what identifies a message across the renumbering, since its UID changes.
    summary.messageId = QStringLiteral("<m%1@example.org>").arg(i);
    mailbox->deliver("INBOX", summary);
  }
  await(sync->syncAccount(account));
  for (const qint64 uid : {2, 3})
    await(cache->saveBody(MessageRef{account.id, "INBOX", uid},
                          MessageBody{QStringLiteral("<p>тело %1</p>").arg(uid), {}, {}}));

  // The server renumbers its messages; the second one is gone.
  FakeFolder &inbox = mailbox->at("INBOX");
  // Copied out before the map is cleared. The order is deliberate: m4, m3 and m1 are delivered as
  // UIDs 1, 2 and 3, so m3 lands on the UID that m2 had, and a body matched by UID would end up
  // with the wrong message.
  const QList<MailSummary> kept{inbox.messages[4], inbox.messages[3], inbox.messages[1]};
  inbox.uidValidity = 2;
  inbox.messages.clear();
  inbox.uidNext = 1;
  for (const MailSummary &summary : kept) mailbox->deliver("INBOX", summary);
  await(sync->syncAccount(account));

  // <m3> is now UID 2, where <m2> used to be.
  const std::optional<MessageBody> moved = await(cache->body(MessageRef{account.id, "INBOX", 2}));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->html, QStringLiteral("<p>тело 3</p>"));
  const QList<BodySize> sizes = await(cache->bodySizes());
  // Bodies were saved for m2 and m3. One entry remains, so the body of the vanished m2 is gone and
  // that of m3 is not also left under its old UID 3.
  ASSERT_EQ(sizes.size(), 1);
  EXPECT_EQ(sizes[0].ref, (MessageRef{account.id, "INBOX", 2}));
}

TEST_F(MailSyncTest, reconcilesFlagsAndExpungesFromTheOldestUid) {
  fill("INBOX", 10);
  await(sync->syncAccount(account));
  // UIDNEXT stays at 11, so the second run has no new mail to find and the changes can be noticed
  // only by comparing the folder with the cache.
  mailbox->at("INBOX").messages.remove(4);
  mailbox->at("INBOX").messages[7].flagged = true;
  await(sync->syncAccount(account));

  EXPECT_FALSE(cached("INBOX").contains(4));
  EXPECT_EQ(cached("INBOX").size(), 9);
  EXPECT_TRUE(await(cache->message(MessageRef{account.id, "INBOX", 7}))->summary.flagged);
}

TEST_F(MailSyncTest, aFailedFlagListingDeletesNothing) {
  fill("INBOX", 10);
  await(sync->syncAccount(account));
  // UID 4 really is gone from the server, but a listing that failed proves nothing about missing
  // messages. If it were read as an empty or partial answer, cached mail would be deleted, so UID
  // 4 has to stay until a listing succeeds.
  mailbox->at("INBOX").messages.remove(4);
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith("flags INBOX")) throw ImapConnectionLost("Соединение потеряно");
    co_return;
  };
  await(sync->syncAccount(account));
  EXPECT_TRUE(status.state(account.id).error);
  EXPECT_TRUE(cached("INBOX").contains(4));
}

TEST_F(MailSyncTest, aChunkThatFailsKeepsTheChunksBeforeItAndFetchesNothingAfterIt) {
  fill("INBOX", 1000);
  int chunks = 0;
  remote.before = [&chunks](QString call) -> QCoro::Task<> {
    if (call.startsWith("summaries INBOX") && ++chunks == 3) throw ImapConnectionLost("Соединение потеряно");
    co_return;
  };
  await(sync->syncAccount(account));

  EXPECT_TRUE(status.state(account.id).error);
  // The failing call is in the log too: two chunks succeeded, the third threw and a fourth was not
  // tried.
  EXPECT_EQ(callsStarting("summaries INBOX").size(), 3);
  const QList<qint64> kept = cached("INBOX");
  // Two chunks of 25 are kept, 1000..976 and 975..951, because each chunk is written before the
  // next one is requested.
  ASSERT_EQ(kept.size(), 50);
  EXPECT_EQ(kept.first(), 951);
  EXPECT_EQ(kept.last(), 1000);
  EXPECT_FALSE(stateOf("INBOX").uidNext); // the folder counts as not filled, so the next run starts it afresh
}

TEST_F(MailSyncTest, aNewUidValidityEmptiesTheFolderAndRefillsTheWindow) {
  fill("INBOX", 10);
  await(sync->syncAccount(account));
  await(cache->saveBody(MessageRef{account.id, "INBOX", 3}, MessageBody{QStringLiteral("<p>x</p>"), {}, {}}));
  FakeFolder &inbox = mailbox->at("INBOX");
  inbox.uidValidity = 2;
  inbox.messages.clear();
  inbox.uidNext = 1;
  // The new messages repeat the subjects and sender of the old ones, and UID 3 exists again.
  // Neither is enough to carry the saved body over, which would otherwise show under a message it
  // may not belong to.
  fill("INBOX", 4);
  await(sync->syncAccount(account));

  EXPECT_EQ(cached("INBOX"), QList<qint64>({1, 2, 3, 4}));
  EXPECT_FALSE(await(cache->body(MessageRef{account.id, "INBOX", 3})));
  EXPECT_EQ(stateOf("INBOX").uidValidity, 2);
  // All four UIDs belong to a new numbering, but a refill counts as a first fill and is not
  // announced.
  EXPECT_TRUE(announced.isEmpty());
}

TEST_F(MailSyncTest, loadOlderPagesFiftyAtATime) {
  struct Row {
    int messages;
    bool more;
    int cachedAfter;
    qint64 oldestAfter;
  };
  // With 220 messages, 171..220 are cached first and the page brings 121..170, leaving 120 older
  // ones. With 90, 41..90 are cached and the page takes the last 40, so it reaches UID 1 and
  // reports that no more remain.
  for (const Row &row : {Row{220, true, 100, 121}, Row{90, false, 90, 1}}) {
    SCOPED_TRACE(row.messages);
    refillInbox(row.messages); // the newest 50 cached
    EXPECT_EQ(await(sync->loadOlder(account, folder("INBOX"))), row.more);
    EXPECT_EQ(cached("INBOX").size(), row.cachedAfter);
    EXPECT_EQ(stateOf("INBOX").oldestUid, row.oldestAfter);
    // Paging moves the oldest UID downwards and leaves UIDNEXT alone.
    EXPECT_EQ(stateOf("INBOX").uidNext, qint64(row.messages + 1));
  }
}

// Paging searches the server once while the folder stays as it was; a change
// between pages (an expunge below the page, new mail) makes it search again,
// so the pages are those a fresh search would give.
TEST_F(MailSyncTest, loadOlderSearchesOnceWhileTheFolderIsUnchanged) {
  struct Row {
    const char *name;
    std::function<void(FakeFolder &)> between;
    int searches;
    qint64 oldestAfter; // the lowest UID of the second page
    bool more;
  };
  // The second page looks below 101. Without UID 60 the 50 highest are 100..50, one further down
  // than 51. With 1..60 gone, 40 remain and the page ends at 61 with nothing below it. A changed
  // UIDNEXT alone forces a new search even though the page comes out the same.
  const QList<Row> rows{
      {"unchanged", [](FakeFolder &) {}, 1, 51, true},
      {"expunged below", [](FakeFolder &f) { f.messages.remove(60); }, 2, 50, true},
      {"expunged all but 40",
       [](FakeFolder &f) {
         for (qint64 uid = 1; uid <= 60; ++uid) f.messages.remove(uid);
       },
       2, 61, false},
      {"new mail", [](FakeFolder &f) { f.uidNext = 202; }, 2, 51, true},
  };
  for (const bool keepsFolderOpen : {false, true}) {
    for (const Row &row : rows) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(keepsFolderOpen ? "folder kept open" : "folder reopened");
      remote.keepsFolderOpen = keepsFolderOpen;
      FakeFolder &inbox = refillInbox(200); // 151..200 cached
      // Cleared after the refill, so the expected number of searches covers both pages: one for
      // the first, and a second one if the folder changed in between.
      remote.calls.clear();
      ASSERT_TRUE(await(sync->loadOlder(account, folder("INBOX")))); // 101..150
      row.between(inbox);
      EXPECT_EQ(await(sync->loadOlder(account, folder("INBOX"))), row.more);
      EXPECT_EQ(callsStarting("uidsBefore").size(), row.searches);
      const QList<qint64> uids = cached("INBOX");
      EXPECT_EQ(stateOf("INBOX").oldestUid, row.oldestAfter);
      // Beyond the oldest UID, the second page must have no gaps: the cached UIDs up to 100 have
      // to be as many as the server holds from oldestAfter to 100. The first page lies above 100
      // and is left out.
      EXPECT_EQ(std::count_if(uids.cbegin(), uids.cend(), [](qint64 uid) { return uid <= 100; }),
                std::count_if(inbox.messages.keyBegin(), inbox.messages.keyEnd(),
                              [&](qint64 uid) { return uid >= row.oldestAfter && uid <= 100; }));
    }
  }
}

// In a folder kept open and unchanged since the last page, the next page is
// fetched at once and the status is asked for after its last fetch; otherwise
// the status comes first (and a changed folder is searched again).
TEST_F(MailSyncTest, loadOlderInAFolderStillOpenRefreshesTheStatusAfterThePage) {
  struct Row {
    const char *name;
    std::function<void()> between;
    QStringList calls;
    qint64 total;
  };
  // Builds the log entry of one fetch, with both ends included: chunk(100, 76) names 25 UIDs in
  // descending order.
  const auto chunk = [](qint64 from, qint64 to) {
    QStringList uids;
    for (qint64 uid = from; uid >= to; --uid) uids << QString::number(uid);
    return QStringLiteral("summaries INBOX ") + uids.join(u',');
  };
  const QStringList pageChunks{chunk(100, 76), chunk(75, 51)};
  // New mail changes the status, so the saved search is dropped and repeated below 101. Opening
  // another folder means INBOX has to be opened again, so its status comes first, but the search
  // is still good and is not repeated.
  const QList<Row> rows{
      {"unchanged", [] {}, pageChunks + QStringList{"status INBOX"}, 200},
      {"new mail", [this] { fill("INBOX", 1); }, QStringList{"status INBOX", "uidsBefore INBOX 101"} + pageChunks, 201},
      {"another folder opened", [this] { await(sync->syncFolder(account, folder("Sent"))); },
       QStringList{"status INBOX"} + pageChunks, 200},
  };
  remote.keepsFolderOpen = true;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    refillInbox(200);                                              // 151..200 cached
    ASSERT_TRUE(await(sync->loadOlder(account, folder("INBOX")))); // 101..150
    row.between();
    // Cleared after the step in between, whose own calls, such as those for Sent, are not part of
    // the expected sequence.
    remote.calls.clear();
    EXPECT_TRUE(await(sync->loadOlder(account, folder("INBOX"))));
    EXPECT_EQ(remote.calls, row.calls);
    EXPECT_EQ(cached("INBOX").size(), 150);
    // UIDNEXT stays 201 even in the new-mail row, where the total becomes 201. The new message is
    // neither cached nor skipped: had paging stored 202, the next sync would not look for UID 201.
    EXPECT_EQ(stateOf("INBOX"), (MailboxState{1, 201, 51, row.total}));
  }
}

// The refresh after the page decides what is saved: when it fails, the page's
// rows stay but the oldest UID does not move, so the next call fetches the
// same page again; when it finds the folder replaced, nothing is saved and the
// next synchronisation refills the folder.
TEST_F(MailSyncTest, loadOlderSavesThePageOnlyAfterTheRefreshThatFollowsIt) {
  // Needed for the status to follow the page. In a folder that is reopened the status comes first,
  // and its failure would come before any row of the page is written.
  remote.keepsFolderOpen = true;
  fill("INBOX", 200);
  await(sync->syncFolder(account, folder("INBOX")));             // 151..200
  ASSERT_TRUE(await(sync->loadOlder(account, folder("INBOX")))); // 101..150

  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith("status INBOX")) throw ImapConnectionLost("Соединение потеряно");
    co_return;
  };
  EXPECT_THROW(await(sync->loadOlder(account, folder("INBOX"))), ImapConnectionLost);
  // The 50 rows of 51..100 are already in the cache, while the stored oldest UID still says 101.
  // Fetching the page again overwrites the same rows, so the count stays at 150.
  EXPECT_EQ(cached("INBOX").size(), 150);
  EXPECT_EQ(stateOf("INBOX").oldestUid, 101);
  remote.before = nullptr;
  EXPECT_TRUE(await(sync->loadOlder(account, folder("INBOX"))));
  EXPECT_EQ(cached("INBOX").size(), 150);
  EXPECT_EQ(stateOf("INBOX").oldestUid, 51);

  remote.before = [this](QString call) -> QCoro::Task<> {
    // Replaces the folder while its page is being fetched, so the status after the page is the
    // first call that can reveal the new UIDVALIDITY.
    if (call.startsWith("summaries INBOX")) mailbox->at("INBOX").uidValidity = 2;
    co_return;
  };
  EXPECT_FALSE(await(sync->loadOlder(account, folder("INBOX"))));
  remote.before = nullptr;
  // The state still carries the old UIDVALIDITY. That mismatch is what makes the following account
  // sync empty the folder and fetch a window of 100.
  EXPECT_EQ(stateOf("INBOX"), (MailboxState{1, 201, 51, 200}));
  await(sync->syncAccount(account));
  EXPECT_EQ(stateOf("INBOX").uidValidity, 2);
  EXPECT_EQ(cached("INBOX").size(), 100);
}

TEST_F(MailSyncTest, loadOlderAtUidOneAsksOnlyForTheStatus) {
  fill("INBOX", 10);
  await(sync->syncAccount(account));
  remote.calls.clear();
  // The oldest cached UID is 1 and no UID can be lower, so neither a search nor a fetch is needed.
  EXPECT_FALSE(await(sync->loadOlder(account, folder("INBOX"))));
  EXPECT_EQ(remote.calls, QStringList({"status INBOX"}));
}

TEST_F(MailSyncTest, loadOlderPassesAFailedStatusOnAndStoresNothing) {
  fill("INBOX", 300);
  await(sync->syncAccount(account));
  const QList<qint64> before = cached("INBOX");
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith("status INBOX")) throw ImapConnectionLost("Соединение потеряно");
    co_return;
  };
  EXPECT_THROW(await(sync->loadOlder(account, folder("INBOX"))), ImapConnectionLost);
  // Here the status is asked for before the page, so its failure leaves the cached UIDs exactly as
  // they were, 201..300.
  EXPECT_EQ(cached("INBOX"), before);
  remote.before = nullptr;
  EXPECT_TRUE(await(sync->loadOlder(account, folder("INBOX")))); // the stored state is intact
  EXPECT_EQ(cached("INBOX").size(), before.size() + 50);
}

TEST_F(MailSyncTest, serverSearchStoresTheThirtyHighestHits) {
  fill("INBOX", 200);
  // These 75 hits get UIDs 201..275, so the 30 highest are 246..275. No sync ran before, so the
  // cache holds the hits and nothing else.
  for (int i = 0; i < 75; ++i) mailbox->deliver("INBOX", fakeSummary(QStringLiteral("Счёт №%1").arg(i)));
  // The padding and the lower case show that the query is trimmed and that matching ignores case.
  await(sync->searchServer(QStringLiteral("  счёт ")));
  const QList<qint64> stored = cached("INBOX");
  ASSERT_EQ(stored.size(), 30);
  EXPECT_EQ(stored.first(), 246);
  EXPECT_EQ(stored.last(), 275);

  remote.calls.clear();
  // A query that is blank after trimming ends before reaching the server.
  await(sync->searchServer(QStringLiteral("   ")));
  EXPECT_TRUE(remote.calls.isEmpty());
}

TEST_F(MailSyncTest, serverSearchGivesEachAccountsOutcome) {
  fill("INBOX", 3);
  // No subject contains the word, yet the outcome has no error: finding nothing is a success.
  EXPECT_EQ(await(sync->searchServer(QStringLiteral("счёт"))), (QList<ServerSearchOutcome>{{account.id}}));
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith("searchText")) throw ImapConnectionLost("Соединение потеряно");
    co_return;
  };
  // A failure does not throw out of the search. It is returned as the message of the account it
  // concerns, so one account cannot spoil the results of others.
  EXPECT_EQ(await(sync->searchServer(QStringLiteral("счёт"))),
            (QList<ServerSearchOutcome>{{account.id, QStringLiteral("Соединение потеряно")}}));
  EXPECT_TRUE(await(sync->searchServer(QStringLiteral(" "))).isEmpty());
}

TEST_F(MailSyncTest, concurrentSyncsOfOneAccountShareOneRun) {
  fill("INBOX", 3);
  // Acts as a gate that holds the run at its first listing of folders until finish() is called.
  // The hook shares ownership of the promise, so it stays valid for as long as the hook does.
  auto release = std::make_shared<QPromise<void>>();
  release->start();
  remote.before = [release](QString call) -> QCoro::Task<> {
    if (call == "folders") {
      const QFuture<void> wait = release->future();
      co_await wait;
    }
  };
  auto first = start(sync->syncAccount(account));
  // Starts while the first run is held at the gate, so it has to join that run; a run of its own
  // would add a second folders call.
  auto second = start(sync->syncAccount(account));
  EXPECT_TRUE(status.state(account.id).syncing);
  release->finish();
  ASSERT_TRUE(spinUntil([&] { return *first.done && *second.done; }));
  EXPECT_EQ(callsStarting("folders").size(), 1);

  // Sharing ends with the run: a later call lists the folders again. The promise is already
  // finished, so the gate no longer blocks.
  await(sync->syncAccount(account));
  EXPECT_EQ(callsStarting("folders").size(), 2);
}

TEST_F(MailSyncTest, refreshAllGivesUpWaitingAfterTwentySecondsAndTheStatusShowsTheOutcomeLater) {
  auto release = std::make_shared<QPromise<void>>();
  release->start();
  remote.before = [release](QString call) -> QCoro::Task<> {
    if (call == "folders") {
      const QFuture<void> wait = release->future();
      co_await wait;
      throw ImapCommandError(ImapResponse::Status::No, {}, "LIST failed", "Сервер отказал");
    }
  };
  auto refresh = start(sync->refreshAll());
  drainEvents();
  EXPECT_FALSE(*refresh.done);
  // The wait is measured on the fixture's clock, so the limit is reached without twenty real
  // seconds passing.
  clock.advance(20s);
  ASSERT_TRUE(spinUntil([&] { return *refresh.done; }));
  EXPECT_FALSE(*refresh.error);
  // Giving up the wait does not cancel the sync. refreshAll ended without an error, and the run it
  // started is still going.
  EXPECT_TRUE(status.state(account.id).syncing);

  release->finish();
  ASSERT_TRUE(spinUntil([&] { return !status.state(account.id).syncing; }));
  // The refusal arrives after refreshAll has returned, so the status is the one place where it can
  // show up. lastSynced stays empty because no run has succeeded.
  EXPECT_TRUE(status.state(account.id).error);
  EXPECT_FALSE(status.state(account.id).lastSynced);
}

TEST_F(MailSyncTest, previewsStoredInAnOlderFormatAreFetchedAgainOnce) {
  fill("INBOX", 300);
  await(sync->syncAccount(account));
  for (int i = 0; i < 3; ++i) await(sync->loadOlder(account, folder("INBOX"))); // 250 cached
  // Pretends the cached previews were written in an older format. At this point 51..300 are
  // cached: 100 from the sync and three pages of 50.
  await(preferences->setInt(PreferenceKeys::previewVersion(account.id), 1));
  remote.calls.clear();
  await(sync->syncAccount(account));

  // The 200 highest cached UIDs in 8 chunks, 300 down to 101.
  const QStringList chunks = callsStarting("summaries INBOX");
  ASSERT_EQ(chunks.size(), 8);
  EXPECT_TRUE(chunks.first().startsWith("summaries INBOX 300,"));
  EXPECT_TRUE(chunks.last().endsWith(",101"));
  // The version is raised once the previews are fetched again, even though 51..100 lie below the
  // 200 renewed, which is why the next run fetches no summaries.
  EXPECT_EQ(preferences->getInt(PreferenceKeys::previewVersion(account.id)), 3);

  remote.calls.clear();
  await(sync->syncAccount(account));
  EXPECT_TRUE(callsStarting("summaries").isEmpty());
}

TEST_F(MailSyncTest, theSentImportRecordsRecipientsOnceAndSurvivesARefusal) {
  MailSummary sent = fakeSummary("Привет");
  sent.to = {MailContact{"Pal@Example.org", std::nullopt}};
  mailbox->deliver("Sent", sent);
  mailbox->deliver("INBOX", fakeSummary("Ответ", "pal@example.org"));
  await(sync->syncAccount(account));
  EXPECT_TRUE(await(cache->knownCorrespondents()).contains("pal@example.org"));
  const auto item = await(cache->message(MessageRef{account.id, "INBOX", 1}));
  // A single run both imports the recipient from Sent and gives the Inbox message its reason, so
  // the import takes effect without a second sync.
  EXPECT_EQ(item->categoryReason, QStringLiteral("Вы переписывались с этим адресом"));

  // A refused import counts as done; a lost connection does not.
  EmailAccount other = testAccount("b");
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith("recentRecipients")) throw ImapCommandError(ImapResponse::Status::No, {}, "no", "Отказ");
    co_return;
  };
  await(sync->syncAccount(other));
  // The server answered and refused, so asking again in each run would be pointless. The import is
  // marked as done and the account shows no error.
  EXPECT_EQ(preferences->getBool(PreferenceKeys::contactsImported(other.id)), true);
  EXPECT_FALSE(status.state(other.id).error);

  EmailAccount third = testAccount("c");
  remote.before = [](QString call) -> QCoro::Task<> {
    if (call.startsWith("recentRecipients")) throw ImapConnectionLost("Соединение потеряно");
    co_return;
  };
  await(sync->syncAccount(third));
  // Here no answer came at all. The flag stays unset, so a later sync can try the import again,
  // and the loss is reported as the error of the run.
  EXPECT_FALSE(preferences->getBool(PreferenceKeys::contactsImported(third.id)));
  EXPECT_TRUE(status.state(third.id).error);
}

} // namespace
} // namespace olvik::test
