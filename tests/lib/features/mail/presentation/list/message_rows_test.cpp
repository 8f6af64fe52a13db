/*
 * Checks how messages become list rows, from the pure functions up to the live model.
 * buildMessageRows and tileDataOf are compared with tables of expected results, and rows are
 * flattened to short strings so that a failure reads easily. MessageRowList is then fed random row
 * lists to prove that its change signals describe each transition exactly. The swipe tests join
 * the parts: a shared source feeds MessageListModel, MessageRowList builds rows from it, and
 * archiving, marking or selecting a row goes through MessageActions to a fake that records the
 * calls. Loading and actions finish later on the event loop, so tests wait for a state before they
 * go on.
 */
#include "features/mail/presentation/list/message_rows.h"

#include "features/mail/presentation/actions/message_action_runner.h"
#include "features/mail/presentation/actions/message_actions.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/list/message_list_model.h"
#include "features/mail/presentation/list/message_row_list.h"
#include "lib/features/mail/presentation/message_action_fakes.h"
#include "lib/features/mail/presentation/message_item_fixture.h"
#include "shared/widgets/snack_bar_host.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/model_tester.h"
#include "support/wait_until.h"

#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::FakeActions;
using test::ItemBuilder;
using test::waitUntil;

// A fixed now keeps the day headers stable: 10 March is "Сегодня", 9 March is "Вчера", and 2 March
// is written out as "2 марта".
const QDateTime kRowsNow(QDate(2026, 3, 10), QTime(18, 0));

QDateTime onMarch(int day, int hour = 12) { return QDateTime(QDate(2026, 3, day), QTime(hour, 0)); }

// One line per row: "H Сегодня", "M 3 x2 sel:1 open:0 out acct:…", "T 3".
QStringList describeRows(const std::vector<MessageRow> &rows) {
  // Optional parts are printed only when present, so a missing "sel:" means that the row has no
  // selection state, which differs from "sel:0". A group of one prints no "x1". Thread rows show
  // just the uid of their representative.
  QStringList lines;
  for (const MessageRow &row : rows) {
    if (row.kind == MessageRow::header) {
      lines << QStringLiteral("H ") + row.headerText;
      continue;
    }
    QString line =
        QStringLiteral("%1 %2").arg(row.kind == MessageRow::thread ? "T" : "M").arg(row.representative().ref.uid);
    if (row.kind == MessageRow::message) {
      if (row.group.size() > 1) line += QStringLiteral(" x%1").arg(row.group.size());
      if (row.selected) line += QStringLiteral(" sel:%1").arg(*row.selected);
      if (row.expanded) line += QStringLiteral(" open:%1").arg(*row.expanded);
      if (row.outgoing) line += QStringLiteral(" out");
      if (!row.accountLabel.isEmpty()) line += QStringLiteral(" acct:") + row.accountLabel;
    }
    lines << line;
  }
  return lines;
}

EmailAccount accountWith(QString id, QString email) {
  EmailAccount a;
  a.id = std::move(id);
  a.email = std::move(email);
  return a;
}

// An empty adjust leaves the context with its defaults plus the fixed now.
struct RowsCase {
  const char *name;
  std::vector<MessageItem> items;
  std::function<void(MessageRowContext &)> adjust;
  QStringList expected;
};

TEST(MessageRows, groupHeadAndMarkRowsInOnePass) {
  // The 5 is the size the thread claims, more than is ever passed in. The "x" number counts the
  // messages given, while "open:" appears even for t3 alone, so whether a row can unfold doesn't
  // depend on how many of its messages are loaded.
  const MessageItem t1 = ItemBuilder(1).thread("t", 5).date(onMarch(10, 15));
  const MessageItem t2 = ItemBuilder(2).thread("t", 5).date(onMarch(10, 11));
  const MessageItem t3 = ItemBuilder(3).thread("t", 5).date(onMarch(9));
  const MessageItem lone = ItemBuilder(4).date(onMarch(10, 10));
  const MessageItem older = ItemBuilder(5).date(onMarch(2));
  const QList<RowsCase> cases = {
      {"a conversation is one row at its newest message",
       {t1, lone, t2, t3},
       {},
       {"H Сегодня", "M 1 x3 open:0", "M 4"}},
      {"a conversation over two days is under its newest day only",
       {t3, older},
       {},
       {"H Вчера", "M 3 open:0", "H 2 марта", "M 5"}},
      {"two rows of one day share a header; an earlier day gets its own",
       {lone, older},
       {},
       {"H Сегодня", "M 4", "H 2 марта", "M 5"}},
      {"hidden messages are left out",
       {t1, lone, older},
       [&](MessageRowContext &c) {
         // Hiding the one message of 2 March must take its header away too, or an empty day would
         // remain.
         c.hidden = {t1.ref, older.ref};
       },
       {"H Сегодня", "M 4"}},
      {"an unfolded conversation is followed by its thread row",
       {t1, t2, lone},
       [&](MessageRowContext &c) {
         // The lone message's key is included on purpose: it gets neither "open:" nor a thread
         // row.
         c.unfolded = {t1.threadKey(), lone.threadKey()};
       },
       {"H Сегодня", "M 1 x2 open:1", "T 1", "M 4"}},
      {"selection state is none while nothing is selected, else per row",
       {t1, lone},
       [&](MessageRowContext &c) { c.isSelected = [&](const MessageRef &ref) { return ref == lone.ref; }; },
       {"H Сегодня", "M 1 sel:0 open:0", "M 4 sel:1"}},
      {"outgoing by folder or by the user's own address",
       {ItemBuilder(6).role(MailboxRole::sent), ItemBuilder(7).role(MailboxRole::drafts),
        ItemBuilder(8).from("Me@Example.org"), ItemBuilder(9)},
       [](MessageRowContext &c) { c.ownAddresses = {"me@example.org"}; },
       {"H Сегодня", "M 6 out", "M 7 out", "M 8 out", "M 9"}},
      {"one account shows no account label",
       {lone},
       [](MessageRowContext &c) {
         // This replaces the whole context, including the now set by the loop below, so now has to
         // be set again.
         c = MessageRowContext::forAccounts({accountWith("a1", "me@example.org")});
         c.now = kRowsNow;
       },
       {"H Сегодня", "M 4"}},
      {"two accounts label every row",
       {lone, ItemBuilder(10, "a2").date(onMarch(10, 9))},
       [](MessageRowContext &c) {
         // The label is the address of the account whose id the message carries; the second
         // message is built for "a2".
         c = MessageRowContext::forAccounts(
             {accountWith("a1", "me@example.org"), accountWith("a2", "me@work.example")});
         c.now = kRowsNow;
       },
       {"H Сегодня", "M 4 acct:me@example.org", "M 10 acct:me@work.example"}},
  };
  for (const RowsCase &c : cases) {
    MessageRowContext context;
    context.now = kRowsNow;
    // Runs after the defaults are set, so a case can override any of them.
    if (c.adjust) c.adjust(context);
    EXPECT_EQ(describeRows(buildMessageRows(c.items, context)), c.expected) << c.name;
  }
}

TEST(MessageRows, aSingleMessageNeverUnfolds) {
  const MessageItem lone = ItemBuilder(1).date(onMarch(10));
  MessageRowContext context;
  context.now = kRowsNow;
  // A key can stay in the unfolded set for a message that stands alone, and it must have no effect
  // on the row.
  context.unfolded = {lone.threadKey()};
  EXPECT_EQ(describeRows(buildMessageRows({lone}, context)), QStringList({"H Сегодня", "M 1"}));
}

// The expected values are, in order, the title, the name and address for the avatar, and the
// subject. Outgoing mail lists its recipients, first "to" and then "cc", and the avatar follows
// the first of them.
TEST(MessageTile, drawsSenderOrRecipientsAndNamesMissingParts) {
  MessageItem plain = ItemBuilder(1).from("anna@example.org", "Анна");
  MessageItem empty = plain;
  empty.summary.subject.clear();
  MessageItem sent = ItemBuilder(2).role(MailboxRole::sent);
  sent.summary.to = {{"boris@example.org", QStringLiteral("Борис")}};
  // Without a display name the title falls back to the part of the address before the @, here
  // "vera".
  sent.summary.cc = {{"vera@example.org", std::nullopt}};
  MessageItem ccOnly = ItemBuilder(3).role(MailboxRole::sent);
  // The avatar's name stays empty here although the title says "vera": that fallback serves the
  // title alone.
  ccOnly.summary.cc = {{"vera@example.org", std::nullopt}};
  // With neither "to" nor "cc" there is no recipient to draw, so the avatar falls back to the
  // sender.
  const MessageItem nobody = ItemBuilder(4).role(MailboxRole::sent).from("me@example.org", "Я");
  struct Case {
    const char *name;
    MessageItem item;
    bool outgoing;
    MessageTileData expected;
  };
  const QList<Case> cases = {
      {"incoming", plain, false, {"Анна", "Анна", "anna@example.org", "Письмо 1"}},
      {"empty subject", empty, false, {"Анна", "Анна", "anna@example.org", "(без темы)"}},
      {"outgoing to and cc", sent, true, {"Кому: Борис, vera", "Борис", "boris@example.org", "Письмо 2"}},
      {"outgoing cc only", ccOnly, true, {"Кому: vera", "", "vera@example.org", "Письмо 3"}},
      {"outgoing to nobody shows the sender's avatar",
       nobody,
       true,
       {"Без получателя", "Я", "me@example.org", "Письмо 4"}},
  };
  for (const Case &c : cases) EXPECT_EQ(tileDataOf(c.item, c.outgoing), c.expected) << c.name;
}

// ---- the keyed diff

std::vector<MessageRow> randomRows(QRandomGenerator &random, int pool) {
  // Each id below pool is kept with a chance of two in three and the order is shuffled, so two
  // successive lists differ by insertions, removals and moves at once. Ids don't repeat, which
  // keeps the keys unique.
  std::vector<MessageRow> rows;
  QList<int> ids;
  for (int i = 0; i < pool; ++i)
    if (random.bounded(3) != 0) ids << i;
  std::shuffle(ids.begin(), ids.end(), std::mt19937(random.generate()));
  for (int id : ids) {
    MessageRow row;
    row.kind = MessageRow::message;
    MessageItem item = ItemBuilder(id);
    // Set by hand because these rows don't come from buildMessageRows; the key has to stay the
    // same from round to round for one message.
    row.id = {MessageRow::message, item.ref, {}};
    // The same key can return with other contents, so the diff must also notice changed rows. This
    // has to come before the item is copied into the shared group below.
    item.summary.seen = random.bounded(2) == 0;
    row.group = {std::make_shared<const MessageItem>(item)};
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(MessageRowList, turnsAnyRowListIntoAnyOtherWithoutAReset) {
  // A fixed seed, so that a failing round can be run again.
  QRandomGenerator random(20261217);
  MessageRowList list;
  test::checkModel(&list);
  QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
  QSignalSpy layouts(&list, &QAbstractItemModel::layoutChanged);
  // A mirror kept by the change signals alone must end where the list does.
  QStringList mirror;
  QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
    // Reads the new keys from the list while the signal is being delivered, so the list must
    // already hold the inserted rows at their places by then.
    for (int i = first; i <= last; ++i) mirror.insert(i, list.rows()[size_t(i)].key());
  });
  QObject::connect(&list, &QAbstractItemModel::rowsRemoved,
                   [&](const QModelIndex &, int first, int last) { mirror.remove(first, last - first + 1); });
  QObject::connect(&list, &QAbstractItemModel::rowsMoved,
                   [&](const QModelIndex &, int start, int end, const QModelIndex &, int row) {
                     const QStringList moved = mirror.mid(start, end - start + 1);
                     mirror.remove(start, end - start + 1);
                     // Qt counts the destination before the moved rows are taken out. Moving rows
                     // 1 to 2 of a b c d e to row 5 leaves a d e, so they go in at 5 - 2 = 3,
                     // giving a d e b c. A move upwards needs no correction.
                     const int at = row > start ? row - int(moved.size()) : row;
                     for (int i = 0; i < moved.size(); ++i) mirror.insert(at + i, moved[i]);
                   });
  for (int round = 0; round < 400; ++round) {
    // Every tenth round, starting with the first, uses an empty list, which tests both clearing
    // and filling from nothing; the others draw from 1 to 39 ids.
    const int pool = round % 10 == 0 ? 0 : int(random.bounded(1, 40));
    std::vector<MessageRow> target = randomRows(random, pool);
    list.setRows(target);
    // The rows are compared with their contents and the mirror by keys alone: the first catches
    // missed updates, the second wrong signals.
    ASSERT_EQ(list.rows(), target) << round;
    QStringList keys;
    for (const MessageRow &row : target) keys << row.key();
    ASSERT_EQ(mirror, keys) << round;
  }
  // The mirror ignores both of these signals, so a list that used them could drift from it. A
  // reset would also make a view drop its delegates.
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(layouts.count(), 0);
}

TEST(MessageRowList, aChangedRowIsUpdatedInPlace) {
  MessageRowList list;
  test::checkModel(&list);
  std::vector<MessageRow> rows = randomRows(*QRandomGenerator::global(), 20);
  // The rows are random, and the code below needs a last one.
  ASSERT_FALSE(rows.empty());
  list.setRows(rows);
  QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
  MessageItem changedItem = rows.back().representative();
  changedItem.summary.seen = !changedItem.summary.seen;
  // The items are shared and const, so the row gets a new one. The list keeps the old item and can
  // tell the two apart.
  rows.back().group.first() = std::make_shared<const MessageItem>(changedItem);
  list.setRows(rows);
  EXPECT_EQ(inserted.count() + removed.count(), 0);
  ASSERT_EQ(changed.count(), 1);
  // The first argument of dataChanged is the top left index; the change was made to the last row.
  EXPECT_EQ(changed.first().first().value<QModelIndex>().row(), int(rows.size()) - 1);
}

// ---- swipes against a stand-in for MailActions

struct SwipeList : ::testing::Test {
  // The order of the members matters: the fake and the snack bar come before the actions that
  // point to them, and so outlive them.
  FakeActions fake;
  SnackBarHost snackBars{nullptr};
  MessageActions actions{&fake, &snackBars};
  MessageSelection selection{nullptr};
  std::shared_ptr<QList<MessageItem>> source = std::make_shared<QList<MessageItem>>();
  MessageListModel items{nullptr, [source = source](DateWindow) { return rowsOf(*source); }, false, 100};
  MessageRowList list;

  // By value, so the rows live in the coroutine frame even if the source is filled again.
  static QCoro::Task<QList<MessageItem>> rowsOf(QList<MessageItem> rows) { co_return rows; }
  void SetUp() override {
    test::checkModel(&items);
    test::checkModel(&list);
  }
  void TearDown() override { fake.dropUndecided(snackBars); }
  // Fills the source before refreshing, as the loader reads it then. The rows arrive later, so
  // callers wait before looking at them.
  void feed(QList<MessageItem> rows) {
    *source = std::move(rows);
    items.refresh();
  }

  // Leaves out headers and thread rows, so three messages of one conversation count as one key,
  // that of the representative.
  QStringList shownKeys() {
    QStringList keys;
    for (const MessageRow &row : list.rows())
      if (row.kind == MessageRow::message) keys << row.key();
    return keys;
  }
  // Finds a row by its representative, so a message folded into another's row gives -1. Headers
  // take up indices and rows move, so look the index up again after each change, and index rows()
  // with it only when the message leads a row.
  int rowOf(qint64 uid) {
    for (int i = 0; i < list.count(); ++i)
      if (list.rows()[size_t(i)].kind == MessageRow::message && list.rows()[size_t(i)].representative().ref.uid == uid)
        return i;
    return -1;
  }
};

TEST_F(SwipeList, archivingAConversationHidesItAtOnceAndOffersOneUndo) {
  const MessageItem a = ItemBuilder(1).thread("t", 2), b = ItemBuilder(2).thread("t", 2), c = ItemBuilder(3);
  feed({a, b, c});
  list.setServices(&actions, &selection);
  list.setItems(&items);
  // Two rows for three messages: the conversation, and c on its own.
  ASSERT_TRUE(waitUntil([&] { return shownKeys().size() == 2; }));
  list.archiveOrRestore(rowOf(1));
  EXPECT_EQ(shownKeys(), QStringList({c.ref.key()})); // at once, before the action ran
  ASSERT_TRUE(waitUntil([&] { return fake.calls == QStringList({"archive1", "archive2"}); }));
  // One message counts both archived mails, so a single undo covers the swipe.
  ASSERT_TRUE(waitUntil([&] { return snackBars.text() == u"Перенесено в архив: 2"; }));
  // The cache still holds them for a moment: they stay hidden.
  items.refresh();
  test::drainEvents();
  EXPECT_EQ(shownKeys(), QStringList({c.ref.key()}));
}

TEST_F(SwipeList, messagesTheArchiveDidNotReachComeBack) {
  const MessageItem a = ItemBuilder(1).thread("t", 3), b = ItemBuilder(2).thread("t", 3),
                    c = ItemBuilder(3).thread("t", 3);
  feed({a, b, c});
  list.setServices(&actions, &selection);
  list.setItems(&items);
  ASSERT_TRUE(waitUntil([&] { return shownKeys().size() == 1; }));
  // Uid 2 fails, so 1 is archived, 2 is refused and 3 is never tried; the row must return with the
  // last two.
  fake.failing = {2};
  list.archiveOrRestore(rowOf(1));
  // The whole row hides first, before it is known which messages will go through.
  EXPECT_TRUE(shownKeys().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !shownKeys().isEmpty(); }));
  EXPECT_EQ(fake.calls, QStringList({"archive1", "archive2"})); // stops at the failure
  // The row is back, now led by the first message still in the list.
  EXPECT_EQ(shownKeys(), QStringList({b.ref.key()}));
  EXPECT_EQ(list.rows()[size_t(rowOf(2))].group.size(), 2);
  // The error still offers to undo the archived one.
  EXPECT_EQ(snackBars.actionLabel(), "Отменить");
  snackBars.triggerAction();
  // Only the message that was really archived is undone.
  ASSERT_TRUE(waitUntil([&] { return fake.undone == QStringList({"1"}); }));
}

TEST_F(SwipeList, anUndoneMessageIsShownAgainEvenBeforeTheListRefreshes) {
  const MessageItem a = ItemBuilder(1);
  feed({a});
  list.setServices(&actions, &selection);
  list.setItems(&items);
  ASSERT_TRUE(waitUntil([&] { return shownKeys().size() == 1; }));
  list.archiveOrRestore(0 + rowOf(1));
  ASSERT_TRUE(waitUntil([&] { return snackBars.isVisible(); }));
  snackBars.triggerAction();
  // No refresh is requested after the undo, so the row has to come back by no longer being hidden.
  ASSERT_TRUE(waitUntil([&] { return shownKeys() == QStringList({a.ref.key()}); }));
}

TEST_F(SwipeList, swipingRightMarksEveryMessageOfTheConversationThatDiffers) {
  const MessageItem a = ItemBuilder(1).thread("t", 3).unread(), b = ItemBuilder(2).thread("t", 3),
                    c = ItemBuilder(3).thread("t", 3).unread();
  feed({a, b, c});
  list.setServices(&actions, &selection);
  list.setItems(&items);
  ASSERT_TRUE(waitUntil([&] { return shownKeys().size() == 1; }));
  // The conversation is led by an unread message, so the swipe means "read". Message 2 is read
  // already and is skipped, which leaves "read1" and "read3".
  list.toggleSeen(rowOf(1));
  ASSERT_TRUE(waitUntil([&] { return fake.calls == QStringList({"read1", "read3"}); }));
}

TEST_F(SwipeList, aTapWhileSelectingTogglesTheRowAndRowsShowTheirSelection) {
  const MessageItem a = ItemBuilder(1), b = ItemBuilder(2);
  feed({a, b});
  list.setServices(&actions, &selection);
  list.setItems(&items);
  ASSERT_TRUE(waitUntil([&] { return shownKeys().size() == 2; }));
  // No value at all while nothing is selected; further down the same row turns to false once the
  // other one is selected.
  EXPECT_FALSE(list.rows()[size_t(rowOf(1))].selected.has_value());
  list.toggleSelection(rowOf(2));
  ASSERT_TRUE(waitUntil([&] { return list.rows()[size_t(rowOf(2))].selected == true; }));
  EXPECT_EQ(list.rows()[size_t(rowOf(1))].selected, false);
  EXPECT_EQ(list.shownItems().size(), 2);
  selection.selectAll(list.shownItems());
  // The list is passed as a QObject inside a QVariant, the form in which QML hands over an object.
  EXPECT_TRUE(selection.allSelected(QVariant::fromValue<QObject *>(&list)));
}

// A conversation's row stands for all its messages here: selecting it and
// archiving the selection moves every one, as swiping the row does.
TEST_F(SwipeList, selectingAConversationRowSelectsAllItsMessagesForTheActions) {
  const MessageItem a = ItemBuilder(1).thread("t", 3), b = ItemBuilder(2).thread("t", 3),
                    c = ItemBuilder(3).thread("t", 3), d = ItemBuilder(4);
  feed({a, b, c, d});
  list.setServices(&actions, &selection);
  list.setItems(&items);
  ASSERT_TRUE(waitUntil([&] { return shownKeys().size() == 2; }));
  // The lone message is selected first, and the archive calls below follow that order: 4, then 1,
  // 2 and 3.
  list.toggleSelection(rowOf(4));
  list.toggleSelection(rowOf(1));
  ASSERT_EQ(selection.count(), 4);
  ASSERT_TRUE(waitUntil([&] { return list.rows()[size_t(rowOf(1))].selected == true; }));

  // A runner of its own on the same fake and snack bar, so that the run can be awaited to its end
  // instead of polled.
  MessageActionRunner runner{&fake, &snackBars};
  test::await(runner.run(selection.items(), MessageAction::Archive, {}));
  EXPECT_EQ(fake.calls, QStringList({"archive4", "archive1", "archive2", "archive3"}));
  EXPECT_EQ(snackBars.text(), "Перенесено в архив: 4");

  // Unselecting the row takes all of its messages out again, and only them.
  list.toggleSelection(rowOf(1));
  ASSERT_EQ(selection.count(), 1);
  EXPECT_TRUE(selection.contains(d.ref.key()));
}

} // namespace
} // namespace olvik

namespace olvik {
namespace {

// A change of a message's data alone redraws its row where it is; a change
// that takes it to another day rebuilds the rows. Either way the rows are
// what a fresh build of the new messages gives.
TEST_F(SwipeList, aChangedMessageLeavesTheRowsAsAFreshBuildWould) {
  struct Case {
    const char *name;
    int changed; // index into the messages, newest first
    std::function<void(MessageItem &)> change;
    // True when the change must reach the row without any row being inserted or removed.
    bool inPlace;
  };
  // The last case keeps the order of the messages but moves the lone one from 9 to 8 March, so its
  // day header must change. Comparing positions alone would miss that.
  const QList<Case> cases = {
      {"the lone message is read", 2, [](MessageItem &m) { m.summary.seen = !m.summary.seen; }, true},
      {"an older message of the conversation is flagged", 1, [](MessageItem &m) { m.summary.flagged = true; }, true},
      {"the conversation's newest message is read", 0, [](MessageItem &m) { m.summary.seen = !m.summary.seen; }, true},
      {"the lone message moves a day back, still last", 2,
       [](MessageItem &m) { m.summary.date = m.summary.date.addDays(-1); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case, so no rows or signals carry over from the one before.
    MessageRowList rows;
    test::checkModel(&rows);
    rows.setNow(kRowsNow);
    rows.setServices(&actions, &selection);
    QList<MessageItem> messages = {ItemBuilder(1).thread("t", 2).date(onMarch(10, 15)),
                                   ItemBuilder(2).thread("t", 2).date(onMarch(9, 12)),
                                   ItemBuilder(3).date(onMarch(9, 10)).unread()};
    feed(messages);
    rows.setItems(&items);
    // Four rows: two headers, the conversation and the lone message. Message 2 dates from 9 March
    // but sits in the conversation's row under 10 March.
    ASSERT_TRUE(waitUntil([&] { return rows.count() == 4; }));
    ASSERT_EQ(describeRows(rows.rows()), QStringList({"H Сегодня", "M 1 x2 open:0", "H Вчера", "M 3"}));
    // The spies start after the first build, so they see just the effect of the change.
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    c.change(messages[c.changed]);
    feed(messages);
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty() || !inserted.isEmpty(); }));
    // Lets further signals arrive, so that a late rebuild can't slip past the in-place check.
    test::drainEvents();
    MessageRowContext context = MessageRowContext::forAccounts({});
    context.now = kRowsNow;
    const std::vector<MessageRow> fresh = buildMessageRows(std::vector(messages.begin(), messages.end()), context);
    EXPECT_EQ(describeRows(rows.rows()), describeRows(fresh));
    ASSERT_EQ(rows.rows().size(), fresh.size());
    // The strings above don't show whether a message is read or flagged, so the items themselves
    // are compared as well.
    for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(rows.rows()[i].items(), fresh[i].items()) << i;
    if (c.inPlace) {
      EXPECT_TRUE(inserted.isEmpty());
      EXPECT_TRUE(removed.isEmpty());
    }
    // Detaches the list from the fixture's model, which lives on into the next case while this
    // list is destroyed here.
    rows.setItems(nullptr);
  }
}

TEST_F(SwipeList, anUnfoldedConversationListsItsOtherMessagesNewestFirst) {
  actions.setAccountSource([] { return QList<EmailAccount>{accountWith("a1", "me@example.org")}; });
  list.setServices(&actions, &selection);
  const MessageItem oldest = ItemBuilder(1).thread("t", 3).from("anna@example.org", "Анна");
  const MessageItem mine = ItemBuilder(2).thread("t", 3).from("ME@example.org", "Я").unread();
  const MessageItem newest = ItemBuilder(3).thread("t", 3);
  feed({oldest, mine, newest}); // a thread comes oldest first
  // Waits on the model itself, because the list is never given it through setItems() in this test.
  ASSERT_TRUE(waitUntil([&] { return items.count() == 3; }));
  // The key names the message that already leads the row, so it is left out: of three messages two
  // remain, mine and then the oldest.
  const QVariantList entries = list.threadEntries(&items, newest.ref.key());
  ASSERT_EQ(entries.size(), 2);
  const QVariantMap first = entries[0].toMap(), second = entries[1].toMap();
  EXPECT_EQ(first.value("key").toString(), mine.ref.key());
  EXPECT_EQ(first.value("sender").toString(), "Вы");
  EXPECT_TRUE(first.value("unread").toBool());
  EXPECT_EQ(second.value("sender").toString(), "Анна");
  EXPECT_FALSE(second.value("unread").toBool());
}

} // namespace
} // namespace olvik
