#include "features/mail/presentation/actions/message_actions.h"

#include "features/mail/presentation/actions/message_action_runner.h"
#include "features/mail/presentation/actions/message_actions_for.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "lib/features/mail/presentation/message_action_fakes.h"
#include "lib/features/mail/presentation/message_item_fixture.h"
#include "shared/widgets/snack_bar_host.h"
#include "support/coro_test.h"
#include "support/wait_until.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace olvik {
namespace {

using test::FakeActions;
using test::ItemBuilder;
using test::waitUntil;
using Kind = RemovalKind;

MessageItem inbox(qint64 uid) { return ItemBuilder(uid); }
MessageItem in(MailboxRole::Value role, qint64 uid) { return ItemBuilder(uid).role(role); }

// ---- which actions a set of messages offers

struct ActionsCase {
  const char *name;
  QList<MessageItem> items;
  MessageAction seen;
  MessageAction flag;
  bool areSpam, deletesForever, canArchive, canMoveToInbox, onlyRestore;
  std::optional<MailCategory> common;
};

TEST(MessageActionsFor, offersWhatEveryOrSomeItemsQualifyFor) {
  const QList<ActionsCase> cases = {
      {"nothing",
       {},
       MessageAction::MarkUnread,
       MessageAction::Unflag,
       false,
       false,
       false,
       false,
       false,
       std::nullopt},
      {"one unread inbox",
       {ItemBuilder(1).unread()},
       MessageAction::MarkRead,
       MessageAction::Flag,
       false,
       false,
       true,
       false,
       false,
       MailCategory::important},
      {"read and flagged",
       {ItemBuilder(1).flagged(), ItemBuilder(2).flagged()},
       MessageAction::MarkUnread,
       MessageAction::Unflag,
       false,
       false,
       true,
       false,
       false,
       MailCategory::important},
      {"all in trash",
       {in(MailboxRole::trash, 1), in(MailboxRole::trash, 2)},
       MessageAction::MarkUnread,
       MessageAction::Flag,
       false,
       true,
       false,
       true,
       true,
       MailCategory::important},
      {"trash and inbox",
       {in(MailboxRole::trash, 1), inbox(2)},
       MessageAction::MarkUnread,
       MessageAction::Flag,
       false,
       false,
       true,
       false,
       false,
       MailCategory::important},
      {"archive and trash",
       {in(MailboxRole::archive, 1), in(MailboxRole::trash, 2)},
       MessageAction::MarkUnread,
       MessageAction::Flag,
       false,
       false,
       false,
       true,
       true,
       MailCategory::important},
      {"spam by category and by folder",
       {ItemBuilder(1).category(MailCategory::spam), ItemBuilder(2).role(MailboxRole::junk)},
       MessageAction::MarkUnread,
       MessageAction::Flag,
       true,
       false,
       true,
       false,
       false,
       std::nullopt},
      {"other folder",
       {in(MailboxRole::other, 1)},
       MessageAction::MarkUnread,
       MessageAction::Flag,
       false,
       false,
       true,
       true,
       false,
       MailCategory::important},
      {"mixed categories",
       {ItemBuilder(1).category(MailCategory::codes), ItemBuilder(2)},
       MessageAction::MarkUnread,
       MessageAction::Flag,
       false,
       false,
       true,
       false,
       false,
       std::nullopt},
  };
  for (const ActionsCase &c : cases) {
    const MessageActionsFor rules{c.items};
    EXPECT_EQ(rules.seen(), c.seen) << c.name;
    EXPECT_EQ(rules.flag(), c.flag) << c.name;
    EXPECT_EQ(rules.areSpam(), c.areSpam) << c.name;
    EXPECT_EQ(rules.deletesForever(), c.deletesForever) << c.name;
    EXPECT_EQ(rules.canArchive(), c.canArchive) << c.name;
    EXPECT_EQ(rules.canMoveToInbox(), c.canMoveToInbox) << c.name;
    EXPECT_EQ(rules.onlyRestore(), c.onlyRestore) << c.name;
    EXPECT_EQ(rules.commonCategory(), c.common) << c.name;
  }
}

TEST(MessageActionsFor, theSheetOffersEveryMovableCategoryButTheCommonOne) {
  EXPECT_EQ(actionChoices({ItemBuilder(1).category(MailCategory::codes)}).categories,
            QStringList({"important", "notifications", "newsletters"}));
  EXPECT_EQ(actionChoices({ItemBuilder(1).category(MailCategory::codes), ItemBuilder(2)}).categories,
            QStringList({"important", "codes", "notifications", "newsletters"}));
  EXPECT_EQ(actionChoices({ItemBuilder(1).category(MailCategory::spam)}).categories.size(), 4);
}

// ---- snack-bar texts

TEST(RemovalTexts, nameOneRemovalOrCountSeveral) {
  const QList<std::pair<QList<Kind>, const char *>> cases = {
      {{}, ""},
      {{Kind::archive}, "Письмо в архиве"},
      {{Kind::trash}, "Письмо в корзине"},
      {{Kind::deleteForever}, "Письмо удалено"},
      {{Kind::spam}, "Перенесено в спам"},
      {{Kind::notSpam}, "Возвращено во «Входящие»"},
      {{Kind::toInbox}, "Возвращено во «Входящие»"},
      {{Kind::archive, Kind::archive}, "Перенесено в архив: 2"},
      {{Kind::trash, Kind::trash, Kind::trash}, "Перенесено в корзину: 3"},
      {{Kind::deleteForever, Kind::deleteForever}, "Удалено навсегда: 2"},
      {{Kind::spam, Kind::spam}, "Перенесено в спам: 2"},
      {{Kind::notSpam, Kind::notSpam}, "Возвращено во «Входящие»: 2"},
      {{Kind::toInbox, Kind::toInbox}, "Возвращено во «Входящие»: 2"},
      {{Kind::notSpam, Kind::toInbox}, "Убрано из списка: 2"},
      {{Kind::archive, Kind::trash, Kind::archive}, "Убрано из списка: 3"},
  };
  for (const auto &[kinds, text] : cases) EXPECT_EQ(removalsText(kinds), QString::fromUtf8(text)) << text;
}

TEST(ActionReport, errorBeatsRemovalsBeatsCountForTwoOrMore) {
  using A = MessageAction;
  struct Case {
    A action;
    int given, removals;
    bool failed;
    ActionReport expected;
  };
  const QList<Case> cases = {
      {A::MarkRead, 3, 0, false, {ActionReport::plain, "Отмечено прочитанными: 3"}},
      {A::MarkUnread, 2, 0, false, {ActionReport::plain, "Отмечено новыми: 2"}},
      {A::Flag, 2, 0, false, {ActionReport::plain, "Отмечено флажком: 2"}},
      {A::Unflag, 4, 0, false, {ActionReport::plain, "Флажок снят: 4"}},
      {A::NotSpam, 2, 0, false, {ActionReport::plain, "Готово"}},
      {A::Archive, 2, 0, false, {ActionReport::plain, "Готово"}},
      {A::MarkRead, 1, 0, false, {}},
      {A::NotSpam, 1, 0, false, {}},
      {A::Archive, 2, 1, false, {ActionReport::removals, {}}},
      {A::Archive, 2, 1, true, {ActionReport::error, {}}},
      {A::MarkRead, 3, 0, true, {ActionReport::error, {}}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(reportOf(c.action, c.given, c.removals, c.failed), c.expected)
        << QMetaEnum::fromType<MessageAction>().valueToKey(int(c.action));
}

TEST(ActionReport, aCategoryMoveNamesTheOnlySenderOrCountsTheMessages) {
  const MessageItem a1 = ItemBuilder(1).from("anna@example.org", "Анна");
  const MessageItem a2 = ItemBuilder(2).from("ANNA@example.org", "Анна");
  const MessageItem b = ItemBuilder(3).from("boris@example.org");
  EXPECT_EQ(categoryMoveText({a1, a2}, MailCategory::newsletters), "Письма от Анна теперь в «Рассылки»");
  EXPECT_EQ(categoryMoveText({a1, b}, MailCategory::codes), "Перенесено в «Коды»: 2. Olvik запомнит отправителей");
}

// ---- the runner against a stand-in for MailActions

struct RunnerTest : ::testing::Test {
  FakeActions fake;
  SnackBarHost snackBars{nullptr};
  MessageActionRunner runner{&fake, &snackBars};

  void TearDown() override { fake.dropUndecided(snackBars); }

  void run(QList<MessageItem> items, MessageAction action, std::function<void()> onRemoved = {}) {
    test::await(runner.run(std::move(items), action, std::move(onRemoved)));
  }
};

TEST_F(RunnerTest, archivingSkipsMessagesAlreadyInTheArchiveAndOffersUndo) {
  bool removedCalled = false;
  run({inbox(1), in(MailboxRole::archive, 2)}, MessageAction::Archive, [&] { removedCalled = true; });
  EXPECT_TRUE(removedCalled);
  EXPECT_EQ(fake.calls, QStringList({"archive1"}));
  EXPECT_EQ(snackBars.text(), "Письмо в архиве");
  EXPECT_EQ(snackBars.actionLabel(), "Отменить");
  snackBars.triggerAction();
  ASSERT_TRUE(waitUntil([&] { return fake.undone == QStringList({"1"}); }));
}

TEST_F(RunnerTest, removalsOfDifferentKindsAreCountedAndAllUndone) {
  run({in(MailboxRole::junk, 1), in(MailboxRole::inbox, 2), in(MailboxRole::junk, 3)}, MessageAction::NotSpam);
  EXPECT_EQ(fake.calls, QStringList({"notSpam1", "notSpam2", "notSpam3"}));
  EXPECT_EQ(snackBars.text(), "Возвращено во «Входящие»: 2");
  snackBars.triggerAction();
  ASSERT_TRUE(waitUntil([&] { return fake.undone.size() == 2; }));
}

TEST_F(RunnerTest, countsMarkedMessagesAndSaysNothingForOne) {
  run({ItemBuilder(1).unread(), ItemBuilder(2).unread(), ItemBuilder(3)}, MessageAction::MarkRead);
  EXPECT_EQ(fake.calls, QStringList({"read1", "read2", "read3"}));
  EXPECT_EQ(snackBars.text(), "Отмечено прочитанными: 3");
  snackBars.hide();
  const int serial = snackBars.serial();
  run({ItemBuilder(1).unread()}, MessageAction::MarkRead);
  EXPECT_EQ(snackBars.serial(), serial);
  EXPECT_FALSE(snackBars.isVisible());
}

TEST_F(RunnerTest, aFailureStillHandlesTheOtherMessagesAndOffersUndoForTheRemovalsMade) {
  fake.failing = {2};
  run({inbox(1), inbox(2), inbox(3)}, MessageAction::Trash);
  EXPECT_EQ(fake.calls, QStringList({"trash1", "trash2", "trash3"}));
  EXPECT_FALSE(snackBars.text().isEmpty());
  EXPECT_NE(snackBars.text(), "Перенесено в корзину: 2");
  EXPECT_EQ(snackBars.actionLabel(), "Отменить");
  snackBars.triggerAction();
  ASSERT_TRUE(waitUntil([&] { return fake.undone.size() == 2; }));
  EXPECT_EQ(fake.undone, QStringList({"1", "3"}));
}

TEST_F(RunnerTest, aFailureWithoutRemovalsShowsThePlainError) {
  fake.failing = {1};
  run({ItemBuilder(1).unread()}, MessageAction::MarkRead);
  EXPECT_TRUE(snackBars.isVisible());
  EXPECT_TRUE(snackBars.actionLabel().isEmpty());
}

TEST_F(RunnerTest, theUndoOfferGoesOnceEveryRemovalHasCommitted) {
  run({inbox(1), inbox(2)}, MessageAction::Archive);
  ASSERT_TRUE(snackBars.isVisible());
  ASSERT_EQ(fake.made.size(), 2);
  test::await(fake.made[0]->commitNow());
  QCoreApplication::processEvents();
  EXPECT_TRUE(snackBars.isVisible()); // the second can still be undone
  test::await(fake.made[1]->commitNow());
  ASSERT_TRUE(waitUntil([&] { return !snackBars.isVisible(); }));
}

TEST_F(RunnerTest, theUndoOfferLeavesALaterSnackBarAlone) {
  run({inbox(1)}, MessageAction::Archive);
  snackBars.show(QStringLiteral("Письмо отправлено"));
  test::await(fake.made[0]->commitNow());
  QCoreApplication::processEvents();
  EXPECT_TRUE(snackBars.isVisible());
  EXPECT_EQ(snackBars.text(), "Письмо отправлено");
}

TEST_F(RunnerTest, spamGoesOneMessageAfterAnotherAndCallsOnRemoved) {
  int removed = 0;
  run({inbox(1), inbox(2)}, MessageAction::Spam, [&] { ++removed; });
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(fake.calls, QStringList({"spam1", "spam2"}));
  EXPECT_EQ(snackBars.text(), "Перенесено в спам: 2");
}

TEST_F(RunnerTest, aCategoryMoveStopsAtTheFirstFailure) {
  fake.failing = {2};
  test::await(runner.moveToCategory({inbox(1), inbox(2), inbox(3)}, MailCategory::codes));
  EXPECT_EQ(fake.calls, QStringList({"codes1", "codes2"}));
  EXPECT_TRUE(snackBars.isVisible());
  EXPECT_FALSE(snackBars.text().contains("Коды"));
}

TEST(CopyCode, putsTheCodeOnTheClipboardAndConfirmsIt) {
  SnackBarHost snackBars(nullptr);
  copyCode(snackBars, QStringLiteral("482913"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "482913");
  EXPECT_EQ(snackBars.text(), "Код 482913 скопирован");
}

// ---- the selection

TEST(MessageSelection, keepsSelectionOrderAndNotifiesEveryRealChange) {
  MessageSelection selection(nullptr);
  QSignalSpy changed(&selection, &MessageSelection::changed);
  selection.clear();
  EXPECT_EQ(changed.count(), 0);
  selection.toggle(inbox(3));
  selection.toggle(inbox(1));
  selection.toggle(inbox(2));
  selection.toggle(inbox(1));
  EXPECT_EQ(changed.count(), 4);
  ASSERT_EQ(selection.count(), 2);
  EXPECT_EQ(selection.items()[0].ref.uid, 3);
  EXPECT_EQ(selection.items()[1].ref.uid, 2);
  EXPECT_TRUE(selection.contains(inbox(2).ref.key()));
  EXPECT_FALSE(selection.contains(inbox(1).ref.key()));

  // Selecting all shown rows drops rows of another screen.
  selection.selectAll(QList<MessageItem>{inbox(7), inbox(8)});
  EXPECT_EQ(selection.count(), 2);
  EXPECT_FALSE(selection.contains(inbox(3).ref.key()));
  EXPECT_TRUE(selection.allSelected(QList<MessageItem>{inbox(8)}));
  EXPECT_FALSE(selection.allSelected(QList<MessageItem>{}));
  selection.clear();
  EXPECT_FALSE(selection.active());
}

TEST(MessageSelection, takesMessagesAsQmlValues) {
  MessageSelection selection(nullptr);
  selection.toggle(messageItemValue(inbox(5)));
  EXPECT_EQ(selection.count(), 1);
  selection.selectAll(QVariant(QVariantList{messageItemValue(inbox(1)), messageItemValue(inbox(2))}));
  EXPECT_EQ(selection.count(), 2);
  EXPECT_TRUE(selection.allSelected(QVariant(selection.itemValues())));
}

TEST(MessageActionsSheet, pickingAnActionClosesTheSheetCallsOnActionThenRuns) {
  FakeActions fake;
  SnackBarHost snackBars(nullptr);
  MessageActions host(&fake, &snackBars);
  int onAction = 0, onRemoved = 0;
  host.showMessageActions(
      QList<MessageItem>{ItemBuilder(1).unread()}, [&] { ++onAction; }, [&] { ++onRemoved; });
  ASSERT_TRUE(host.sheetOpen());
  EXPECT_EQ(host.sheet().title, "Письмо 1");
  EXPECT_EQ(host.sheet().subtitle, "anna@example.org");
  // QML may pass any number: one that names no action leaves the sheet open.
  host.pickAction(static_cast<MessageAction>(42));
  EXPECT_TRUE(host.sheetOpen());
  host.pickAction(MessageAction::Trash);
  EXPECT_FALSE(host.sheetOpen());
  EXPECT_EQ(onAction, 1);
  ASSERT_TRUE(waitUntil([&] { return fake.calls == QStringList({"trash1"}); }));
  EXPECT_EQ(onRemoved, 1);
  host.showMessageActions(QList<MessageItem>{inbox(1), inbox(2)});
  EXPECT_EQ(host.sheet().title, "Выбрано: 2");
  host.pickCategory(QStringLiteral("newsletters"));
  ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 3; }));
  EXPECT_EQ(fake.calls.mid(1), QStringList({"newsletters1", "newsletters2"}));
}

} // namespace
} // namespace olvik
