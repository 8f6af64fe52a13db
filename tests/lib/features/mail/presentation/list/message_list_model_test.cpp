/*
 * Checks the lists that sit between the mail cache and the views, chiefly MessageListModel: which
 * rows it loads, when it queries again and which model signals it sends. A revision bump starts a
 * new query, the viewport decides which part is read, and the limit bounds the whole. Old rows
 * stay until the result arrives, so tests wait for loading() to end before they compare.
 * closeGate() and openGate() hold back and release database work, which makes overlaps repeatable.
 * The last tests cover expiring codes, folders and the synchronisation flag.
 */
#include "features/mail/presentation/list/folder_list_model.h"
#include "lib/features/mail/presentation/mail_state_fixture.h"
#include "support/drain.h"
#include "support/model_tester.h"
#include "util/log_categories.h"

#include <QRandomGenerator>
#include <QSignalSpy>

namespace olvik {
namespace {

using test::await;
using test::waitUntil;

constexpr qint64 kNow = 1'700'000'000'000;

class MessageListModelTest : public test::MailStateTest {
protected:
  // The reference result: one query over all accounts for the important category, without the
  // list's windows and merging.
  QList<qint64> expectedInbox(int limit) {
    return uidsOf(await(cache->inbox(std::nullopt, MailCategory::important, limit)));
  }
  // Scrolls the list from top to bottom a screen at a time, so every row is
  // read again, and waits for the queries to settle.
  void scrollThrough(MessageListModel &list) {
    // For a limit of 300 the windows start at 0, 40 and so on up to 280. Each is awaited, since
    // the next may lie on rows that the previous one brings in.
    for (int first = 0; first < list.limit(); first += 40) {
      list.setViewport(first, first + 20);
      ASSERT_TRUE(waitUntil([&] { return !list.loading(); }));
    }
    list.setViewport(0, 20);
    ASSERT_TRUE(waitUntil([&] { return !list.loading(); }));
  }
};

TEST_F(MessageListModelTest, keepsThePreviousRowsWhileTheNextQueryRuns) {
  storeInbox(QStringLiteral("a"), 5, kNow);
  MessageListModel *list = state().inbox(MailCategory::important, std::nullopt);
  test::checkModel(list);
  ASSERT_TRUE(waitUntil([&] { return list->ready() && !list->loading(); }));
  ASSERT_EQ(list->count(), 5);

  // From here database work queues up instead of running, which keeps the list loading long enough
  // to look at it.
  closeGate();
  QList<ClassifiedSummary> late{{classified(MailCategory::important), summary(100, kNow + 60'000)}};
  // Started without awaiting it in the test, because a write behind the closed gate can't finish.
  // It queues ahead of the query that the bump below starts, so that query finds uid 100.
  runDetached(logUi(), "test task", [this, late]() -> QCoro::Task<> { // waits behind the gate
    QCoro::Task<> writing =
        cache->upsertMessages(QStringLiteral("a"), QStringLiteral("INBOX"), MailboxRole::inbox, 1, late);
    co_await writing;
  });
  revision.bump();
  EXPECT_TRUE(list->loading());
  EXPECT_EQ(uidsOf(list->items()), (QList<qint64>{5, 4, 3, 2, 1}));
  openGate();
  ASSERT_TRUE(waitUntil([&] { return list->count() == 6 && !list->loading(); }));
  EXPECT_EQ(uidsOf(list->items()).first(), 100);
}

TEST_F(MessageListModelTest, aBurstOfRevisionsRunsOneQueryInFlightAndOnePending) {
  storeInbox(QStringLiteral("a"), 5, kNow);
  MessageListModel *list = state().inbox(std::nullopt, std::nullopt);
  test::checkModel(list);
  CategoryCounts *unread = state().unreadCounts(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return list->ready() && unread->ready() && !list->loading(); }));
  const int listBefore = list->queriesStarted();
  const int countsBefore = unread->queriesStarted();

  // The first bump starts a query that hangs at the gate; the other 19 merge into a single rerun
  // after it. That makes 2 for the list and, separately, 2 for the counts.
  closeGate();
  for (int i = 0; i < 20; ++i) revision.bump();
  openGate();
  ASSERT_TRUE(waitUntil([&] { return !list->loading(); }));
  test::drain(*database);
  EXPECT_EQ(list->queriesStarted() - listBefore, 2);
  EXPECT_EQ(unread->queriesStarted() - countsBefore, 2);
}

TEST_F(MessageListModelTest, aFailedQueryKeepsTheRowsShowsTheErrorAndWaitsForTheNextRevision) {
  storeInbox(QStringLiteral("a"), 3, kNow);
  MessageListModel *list = state().inbox(MailCategory::important, std::nullopt);
  test::checkModel(list);
  ASSERT_TRUE(waitUntil([&] { return list->ready() && !list->loading(); }));
  await(database->run([](SqliteConnection &c) { c.exec("ALTER TABLE messages RENAME TO messages_away"); }));
  revision.bump();
  ASSERT_TRUE(waitUntil([&] { return !list->error().isEmpty(); }));
  EXPECT_EQ(list->count(), 3);
  const int started = list->queriesStarted();
  test::drain(*database);
  EXPECT_EQ(list->queriesStarted(), started); // never retried by itself

  await(database->run([](SqliteConnection &c) { c.exec("ALTER TABLE messages_away RENAME TO messages"); }));
  // Restoring the table doesn't make the list query again; the new revision does, and success
  // clears the error.
  revision.bump();
  ASSERT_TRUE(waitUntil([&] { return list->error().isEmpty() && !list->loading(); }));
  EXPECT_EQ(list->count(), 3);
}

TEST_F(MessageListModelTest, loadsLazilyUpToItsLimitAndSaysWhenTheCacheRanOut) {
  storeInbox(QStringLiteral("a"), 230, kNow);
  MessageListModel list(
      &revision, [this](DateWindow w) { return cache->inbox(std::nullopt, MailCategory::important, w); }, true, 300);
  test::checkModel(&list);
  ASSERT_TRUE(waitUntil([&] { return list.ready() && !list.loading(); }));
  // The first load takes 100 of the 230 rows. Looking at rows 90 to 110 brings at least 160, and
  // near the end the cache runs out below the limit of 300, which is what complete() reports.
  EXPECT_EQ(list.count(), 100);
  EXPECT_FALSE(list.complete());
  list.setViewport(90, 110);
  ASSERT_TRUE(waitUntil([&] { return !list.loading() && list.count() >= 160; }));
  list.setViewport(200, 229);
  ASSERT_TRUE(waitUntil([&] { return !list.loading() && list.complete(); }));
  EXPECT_EQ(uidsOf(list.items()), expectedInbox(300));
}

TEST_F(MessageListModelTest, aRevisionRereadsOnlyTheWindowOnScreen) {
  storeInbox(QStringLiteral("a"), 1000, kNow);
  MessageListModel list(
      &revision, [this](DateWindow w) { return cache->inbox(std::nullopt, MailCategory::important, w); }, true, 1000);
  test::checkModel(&list);
  scrollThrough(list);
  ASSERT_EQ(list.count(), 1000);

  QList<DateWindow> asked;
  // The same source, but it notes the window of every query, so the test can see what a revision
  // asks for.
  MessageListModel spyList(
      &revision,
      [&, this](DateWindow w) {
        asked << w;
        return cache->inbox(std::nullopt, MailCategory::important, w);
      },
      true, 1000);
  test::checkModel(&spyList);
  scrollThrough(spyList);
  spyList.setViewport(500, 520);
  ASSERT_TRUE(waitUntil([&] { return !spyList.loading(); }));
  asked.clear();
  revision.bump();
  ASSERT_TRUE(waitUntil([&] { return !spyList.loading() && !asked.isEmpty(); }));
  ASSERT_EQ(asked.size(), 1);
  // Both ends are set, so the query is bounded on either side, and rows outside it stay in the
  // list: the count is still 1000.
  EXPECT_TRUE(asked[0].newestMs && asked[0].oldestMs);
  EXPECT_EQ(spyList.count(), 1000);
}

// Whatever the sequence of writes and scrolls, once every row was on screen
// the list holds exactly what one query of the whole list gives.
TEST_F(MessageListModelTest, staysEqualToTheWholeQueryThroughWritesAndScrolls) {
  // 100 more than the limit of 300, so rows removed from the list must be replaced from below.
  storeInbox(QStringLiteral("a"), 400, kNow);
  MessageListModel list(
      &revision, [this](DateWindow w) { return cache->inbox(std::nullopt, MailCategory::important, w); }, true, 300);
  test::checkModel(&list);
  scrollThrough(list);
  // The fixed seed gives the same choices on every run. bounded(280) yields 0 to 279, so the
  // viewport ends at row 299 at the latest, within the 300 rows.
  QRandomGenerator random(7);
  qint64 nextUid = 1000;
  for (int round = 0; round < 12; ++round) {
    const int first = int(random.bounded(280));
    list.setViewport(first, first + 20);
    switch (round % 4) {
    case 0:
      // The offset grows with the round (1, 5 and 9 hours), so each batch lands above the one
      // before.
      storeInbox(QStringLiteral("a"), 3, kNow + (round + 1) * 3'600'000, nextUid);
      nextUid += 3;
      break; // new mail on top
    case 1: {
      // Removals around the window and elsewhere.
      const QList<qint64> present = uidsOf(list.items());
      // One row from the window and one from anywhere; both picks may name the same uid, and then
      // a single message goes.
      QList<qint64> gone{present[first], present[int(random.bounded(present.size()))]};
      await(cache->deleteMessages(QStringLiteral("a"), QStringLiteral("INBOX"), gone));
      break;
    }
    case 2: {
      // Older mail paged in below the list, and mail with a date already shown.
      storeInbox(QStringLiteral("a"), 5, kNow - 400 * 60'000 - 3'600'000, nextUid);
      nextUid += 5;
      // The message stored next shares its date with a visible row, so the list must order equal
      // dates just as the cache's query does.
      const qint64 shownDate = list.items()[size_t(first)].summary.date.toMSecsSinceEpoch();
      storeInbox(QStringLiteral("a"), 1, shownDate, nextUid++);
      break;
    }
    default:
      // Changes a row without moving it. The uid comparison can't notice that, which is why whole
      // items are compared below.
      await(cache->setSeen(
          MessageRef{QStringLiteral("a"), QStringLiteral("INBOX"), list.items()[size_t(first)].ref.uid}, true));
    }
    ASSERT_TRUE(waitUntil([&] { return !list.loading(); }));
    scrollThrough(list);
    ASSERT_EQ(uidsOf(list.items()), expectedInbox(300)) << "round " << round;
    const auto whole = await(cache->inbox(std::nullopt, MailCategory::important, 300));
    for (qsizetype i = 0; i < whole.size(); ++i) ASSERT_EQ(list.items()[size_t(i)], whole[i]) << "row " << i;
  }
}

// A view (here the model tester) may fetch more from inside the list's own
// change signals. With a source that answers at once, a query started there
// would change the rows in the middle of the change being announced.
TEST_F(MessageListModelTest, fetchingMoreDuringAChangeWaitsForItsEnd) {
  storeInbox(QStringLiteral("a"), 230, kNow);
  const QList<MessageItem> all = await(cache->inbox(std::nullopt, MailCategory::important, 300));
  auto at = [](const MessageItem &item) { return item.summary.date.toMSecsSinceEpoch(); };
  MessageListModel list(
      nullptr,
      [&](DateWindow w) -> QCoro::Task<QList<MessageItem>> {
        // Imitates the cache's window: both bounds are inclusive, a missing one is open, and `all`
        // is newest first, so the limit cuts off the oldest. The coroutine never suspends, so the
        // rows are there as soon as the query starts, and the scrolls below need no waiting.
        QList<MessageItem> rows;
        for (const MessageItem &item : all)
          if ((!w.newestMs || at(item) <= *w.newestMs) && (!w.oldestMs || at(item) >= *w.oldestMs) &&
              rows.size() < w.limit)
            rows << item;
        co_return rows;
      },
      true, 300);
  test::checkModel(&list);
  for (int first = 0; first < 230; first += 40) list.setViewport(first, first + 20);
  list.setViewport(200, 229);
  EXPECT_TRUE(list.complete());
  EXPECT_EQ(uidsOf(list.items()), uidsOf(all));
}

TEST_F(MessageListModelTest, newMailOnTopIsOneInsertionNotAReset) {
  storeInbox(QStringLiteral("a"), 50, kNow);
  MessageListModel *list = state().inbox(MailCategory::important, std::nullopt);
  test::checkModel(list);
  ASSERT_TRUE(waitUntil([&] { return list->ready() && !list->loading(); }));
  QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(list, &QAbstractItemModel::modelReset);
  storeInbox(QStringLiteral("a"), 2, kNow + 3'600'000, 500);
  ASSERT_TRUE(waitUntil([&] { return list->count() == 52 && !list->loading(); }));
  // rowsInserted carries the parent, the first and the last row, so this is one signal for rows 0
  // to 1. After a reset, views would have to rebuild their rows and could lose their place.
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 1);
  EXPECT_EQ(removed.size(), 0);
  EXPECT_EQ(reset.size(), 0);
}

TEST_F(MessageListModelTest, inboxListsFollowTheSharedPagingLimit) {
  storeInbox(QStringLiteral("a"), 180, kNow);
  MessageListModel *list = state().inbox(MailCategory::important, std::nullopt);
  test::checkModel(list);
  ASSERT_TRUE(waitUntil([&] { return list->ready() && !list->loading(); }));
  EXPECT_EQ(list->count(), 100);
  await(state().pager()->loadMore(100));
  EXPECT_EQ(list->limit(), 150);
  // Rows 100 to 149 are read once the viewport covers them; the raised limit only allows it.
  list->setViewport(120, 149);
  ASSERT_TRUE(waitUntil([&] { return list->count() == 150 && !list->loading(); }));
}

TEST_F(MessageListModelTest, freshCodesDisappearWhenTheyExpireWithoutAnyWrite) {
  QList<ClassifiedSummary> records{
      {classified(MailCategory::codes, QStringLiteral("4711")), summary(1, clock.nowMs() - 800'000)},
      {classified(MailCategory::codes, QStringLiteral("0815")), summary(2, clock.nowMs() - 100'000)}};
  await(cache->upsertMessages(QStringLiteral("a"), QStringLiteral("INBOX"), MailboxRole::inbox, 1, records));
  MessageListModel *codes = state().recentCodes();
  test::checkModel(codes);
  ASSERT_TRUE(waitUntil([&] { return codes->count() == 2; }));
  const qint64 revisionBefore = revision.value();
  // The ages go from 800'000 and 100'000 ms to 900'001 and 200'001, so only the first code
  // expires. The second step takes the other code to 900'002, past the same age.
  clock.advance(std::chrono::milliseconds(100'001));
  ASSERT_TRUE(waitUntil([&] { return codes->count() == 1; }));
  EXPECT_EQ(codes->items()[0].ref.uid, 2);
  clock.advance(std::chrono::milliseconds(700'001));
  ASSERT_TRUE(waitUntil([&] { return codes->count() == 0; }));
  EXPECT_EQ(revision.value(), revisionBefore);
}

TEST_F(MessageListModelTest, aFolderListFollowsTheCacheThroughResets) {
  const auto folder = [](const char *path, MailboxRole role, int unread) {
    return MailFolder{QStringLiteral("a"), QString::fromUtf8(path), QString::fromUtf8(path), role, unread};
  };
  FolderListModel *folders = state().folders(QStringLiteral("a"));
  test::checkModel(folders);
  ASSERT_TRUE(waitUntil([&] { return folders->ready(); }));
  EXPECT_EQ(folders->count(), 0);

  const QList<MailFolder> both{folder("INBOX", MailboxRole::inbox, 0), folder("Archive", MailboxRole::archive, 0)};
  await(cache->saveMailboxes(QStringLiteral("a"), both));
  ASSERT_TRUE(waitUntil([&] { return folders->count() == 2; }));
  const QList<MailFolder> one{folder("INBOX", MailboxRole::inbox, 0)};
  // Saving replaces the account's folders: Archive isn't in the new set and so goes away.
  await(cache->saveMailboxes(QStringLiteral("a"), one));
  ASSERT_TRUE(waitUntil([&] { return folders->count() == 1; }));
  EXPECT_EQ(folders->folders().first().path, QStringLiteral("INBOX"));
  EXPECT_TRUE(folders->error().isEmpty());
}

TEST_F(MessageListModelTest, isSyncingFollowsTheSyncStatus) {
  SyncStatusController status(clock);
  MailLists::Services services{cache.get(), &revision, &status, [] { return QList<EmailAccount>(); }, {}, {}, &clock};
  MailLists lists(services);
  EXPECT_FALSE(lists.isSyncing());
  status.started(QStringLiteral("a"));
  status.started(QStringLiteral("b"));
  EXPECT_TRUE(lists.isSyncing());
  // b is still running, so the flag holds; the failure reported for b below ends its run just as a
  // success would.
  status.finished(QStringLiteral("a"));
  EXPECT_TRUE(lists.isSyncing());
  status.finished(QStringLiteral("b"), std::make_exception_ptr(std::runtime_error("нет сети")));
  EXPECT_FALSE(lists.isSyncing());
}

} // namespace
} // namespace olvik
