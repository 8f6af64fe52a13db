/*
 * Checks the bars that report on outgoing mail, from the countdown through sending to success or
 * failure. OutboxController runs on a manual clock and a scripted sender, and OutboxBars shows
 * each waiting, sending or failed entry as a pinned bar in SnackBarHost under barKey(id), while
 * success goes to the host's ordinary bar. The bars' actions lead back into the outbox or push a
 * page on the recording navigator. A test sets the sender's failure, refused or hold before the
 * send begins, then waits for the entry to change state. A failed entry stays for a retry; a sent
 * or cancelled one leaves the outbox.
 */
#include "features/compose/presentation/outbox_listener.h"

#include "features/compose/domain/compose_request.h"
#include "shared/widgets/snack_bar_host.h"
#include "smtp/smtp_error.h"
#include "support/coro_test.h"
#include "support/recording_navigator.h"
#include "support/scripted_sender.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using namespace std::chrono_literals;

// Fills the blind copy, the attachment and its bytes as well as the plain fields, so the cancel
// test notices if any of them is lost. Each call builds an equal message, which lets that test
// compare against a fresh one.
OutgoingMessage barMessage() {
  OutgoingMessage message;
  message.account = test::exampleAccount(QStringLiteral("acc"), QStringLiteral("me@example.ru"));
  message.to = {MailContact{QStringLiteral("to@example.ru"), QStringLiteral("Кому")}};
  message.bcc = {MailContact{QStringLiteral("b@example.ru"), std::nullopt}};
  message.subject = QStringLiteral("Тема");
  message.body = QStringLiteral("Текст");
  message.attachments = {OutgoingAttachment{QStringLiteral("/x/a.txt"), QStringLiteral("a.txt"),
                                            QStringLiteral("text/plain"), 1, QByteArray("a")}};
  return message;
}

class OutboxBarsTest : public ::testing::Test {
protected:
  // Declaration order matters: the outbox is built on the sender and clock, and the bars on the
  // outbox, host and navigator. Destruction runs the other way, so the bars go first.
  ManualClock clock;
  test::ScriptedSender sender;
  OutboxController outbox{sender, clock};
  SnackBarHost snackBars{nullptr};
  test::RecordingNavigator navigator;
  // An alias for the navigator's own list, so it has to come after the navigator. Each pair holds
  // a location and the value passed with it.
  QList<std::pair<QString, QVariant>> &pushed = navigator.pushed;
  OutboxBars bars{{&outbox, &snackBars, &navigator}};
};

struct CountdownCase {
  qint64 leftMs;
  const char *text;
};

TEST(OutboxBarsTextTest, theCountdownShowsWholeSecondsHeldBetweenZeroAndThirty) {
  const QDateTime sendAt = QDateTime::fromMSecsSinceEpoch(1'000'000);
  // Part seconds round down: with 999 ms left the current time is 999'001 and the text says 0, and
  // 29'999 gives 29. A time already past, -5'000, is held at 0, and 90'000 is held at 30.
  for (const CountdownCase row :
       {CountdownCase{30'000, "Отправим через 30 с"}, CountdownCase{29'999, "Отправим через 29 с"},
        CountdownCase{1'000, "Отправим через 1 с"}, CountdownCase{999, "Отправим через 0 с"},
        CountdownCase{-5'000, "Отправим через 0 с"}, CountdownCase{90'000, "Отправим через 30 с"}})
    EXPECT_EQ(OutboxBars::countdownText(sendAt, 1'000'000 - row.leftMs), QString::fromUtf8(row.text)) << row.leftMs;
}

TEST(OutboxBarsTextTest, theFailureTextIsTrimmedWithoutAnError) {
  // No reason and an empty reason read the same, without a trailing space; a real reason follows
  // after one space.
  EXPECT_EQ(OutboxBars::failureText(std::nullopt), QStringLiteral("Не отправлено."));
  EXPECT_EQ(OutboxBars::failureText(QString()), QStringLiteral("Не отправлено."));
  EXPECT_EQ(OutboxBars::failureText(QStringLiteral("Сервер не ответил.")),
            QStringLiteral("Не отправлено. Сервер не ответил."));
}

TEST_F(OutboxBarsTest, aMessageThatMayHaveGoneOutIsNotSaidToBeUnsent) {
  // This error means the outcome is unknown, so the bar may not claim that the message was not
  // sent. The entry still counts as failed and offers a retry.
  sender.failure = std::make_exception_ptr(SmtpDeliveryUnknown(QStringLiteral("no reply"), "<x@y>"));
  const int id = outbox.send(barMessage());
  // On a scheduled message the second action sends at once, so the test need not run through the
  // 30 seconds.
  snackBars.triggerPinnedSecondAction(OutboxBars::barKey(id));
  ASSERT_TRUE(test::waitUntil([&] { return outbox.entry(id)->status == OutboxStatus::failed; }));
  const SnackBarHost::PinnedBar *bar = snackBars.pinnedBar(OutboxBars::barKey(id));
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->text.startsWith(QStringLiteral("Не отправлено")));
  EXPECT_TRUE(bar->text.contains(QStringLiteral("могло уйти")));
  EXPECT_EQ(bar->actionLabel, QStringLiteral("Повторить"));
}

TEST_F(OutboxBarsTest, recipientsTheServerRefusedAreShownInsteadOfPlainSuccess) {
  sender.refused = {QStringLiteral("gone@example.ru")};
  const int id = outbox.send(barMessage());
  snackBars.triggerPinnedSecondAction(OutboxBars::barKey(id));
  // A partly refused send still counts as sent: the entry leaves the outbox and is not offered for
  // retry, and the ordinary bar names the refused addresses.
  ASSERT_TRUE(test::waitUntil([&] { return outbox.entries().isEmpty(); }));
  EXPECT_EQ(snackBars.text(), QStringLiteral("Письмо отправлено, но сервер не принял адреса: gone@example.ru."));
}

TEST_F(OutboxBarsTest, aScheduledMessageShowsTheCountdownWithBothActionsAndItTicks) {
  const int id = outbox.send(barMessage());
  const SnackBarHost::PinnedBar *bar = snackBars.pinnedBar(OutboxBars::barKey(id));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text, QStringLiteral("Отправим через 30 с"));
  EXPECT_EQ(bar->actionLabel, QStringLiteral("Отменить"));
  EXPECT_EQ(bar->secondLabel, QStringLiteral("Отправить"));
  // 30'000 - 1'500 leaves 28'500 ms, which rounds down to 28. The test calls tick() itself, so the
  // new text does not depend on a real timer.
  clock.advance(1'500ms);
  bars.tick();
  EXPECT_EQ(snackBars.pinnedBar(OutboxBars::barKey(id))->text, QStringLiteral("Отправим через 28 с"));
}

TEST_F(OutboxBarsTest, cancelRemovesTheBarAndReopensComposeWithTheMessageAsItWas) {
  const int id = outbox.send(barMessage());
  snackBars.triggerPinnedAction(OutboxBars::barKey(id));
  EXPECT_TRUE(outbox.entries().isEmpty());
  EXPECT_TRUE(snackBars.pinnedBars().isEmpty());
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed[0].first, QStringLiteral("/compose"));
  // The page's request must equal one restored from the same message, so nothing the user wrote is
  // lost by cancelling.
  const auto request = qvariant_cast<ComposeRequest>(pushed[0].second);
  EXPECT_EQ(request, ComposeRequest::restore(barMessage()));
  // Moves past the whole delay and lets queued work run; a countdown left behind by the cancel
  // would start the send here.
  clock.advance(30s);
  QCoreApplication::processEvents();
  EXPECT_EQ(sender.started, 0);
}

TEST_F(OutboxBarsTest, cancelOfAnEntryAlreadySendingOpensNothing) {
  // Holds the send open, so the entry stays in the sending state until releaseAll().
  sender.hold = true;
  const int id = outbox.send(barMessage());
  outbox.startSendNow(id);
  ASSERT_TRUE(test::waitUntil([&] { return outbox.entry(id)->status == OutboxStatus::sending; }));
  // The empty result means there is no message to hand back for editing, since the send can no
  // longer be stopped; further down it does complete.
  EXPECT_EQ(outbox.cancel(id), std::nullopt);
  EXPECT_TRUE(pushed.isEmpty());
  sender.releaseAll();
  EXPECT_TRUE(test::waitUntil([&] { return sender.sent.size() == 1; }));
}

TEST_F(OutboxBarsTest, sendNowGoesThroughSendingToSentAndTheEntryIsDismissed) {
  QStringList texts;
  // Skips a text equal to the last one, because the signals may repeat without a visible change.
  // What remains is the order the user sees.
  const auto record = [&](const QString &text) {
    if (texts.isEmpty() || texts.last() != text) texts.append(text);
  };
  // Progress appears in pinned bars and success in the ordinary one, so both signals feed the same
  // list. They are connected before send() so that the first countdown text is recorded.
  QObject::connect(&snackBars, &SnackBarHost::pinnedChanged, [&] {
    for (const SnackBarHost::PinnedBar &bar : snackBars.pinnedBars()) record(bar.text);
  });
  QObject::connect(&snackBars, &SnackBarHost::changed, [&] {
    if (snackBars.isVisible()) record(snackBars.text());
  });
  const int id = outbox.send(barMessage());
  snackBars.triggerPinnedSecondAction(OutboxBars::barKey(id));
  ASSERT_TRUE(test::waitUntil([&] { return outbox.entries().isEmpty(); }));
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Отправим через 30 с"), QStringLiteral("Отправляем…"),
                                QStringLiteral("Письмо отправлено")}));
  EXPECT_TRUE(snackBars.pinnedBars().isEmpty());
  EXPECT_EQ(sender.sent.size(), 1);
  // The original deadline passes after the message has gone; the count staying at 1 shows that it
  // is not sent a second time.
  clock.advance(30s);
  QCoreApplication::processEvents();
  EXPECT_EQ(sender.started, 1);
}

// A large message takes a while: its bar says so until the send ends, however
// long, and whatever else was shown meanwhile.
TEST_F(OutboxBarsTest, aSendInProgressKeepsItsBarUntilItEnds) {
  sender.hold = true;
  const int id = outbox.send(barMessage());
  outbox.startSendNow(id);
  ASSERT_TRUE(test::waitUntil([&] { return outbox.entry(id)->status == OutboxStatus::sending; }));
  // A short-lived ordinary bar comes and goes during the send and must not take the pinned one
  // with it.
  snackBars.show(QStringLiteral("Код 482913 скопирован"), {}, {}, 20);
  // Twice the countdown, so the old deadline passes while the send is still held.
  clock.advance(60s);
  ASSERT_TRUE(test::waitUntil([&] { return !snackBars.isVisible(); }));
  ASSERT_NE(snackBars.pinnedBar(OutboxBars::barKey(id)), nullptr);
  EXPECT_EQ(snackBars.pinnedBar(OutboxBars::barKey(id))->text, QStringLiteral("Отправляем…"));
  sender.releaseAll();
  ASSERT_TRUE(test::waitUntil([&] { return outbox.entries().isEmpty(); }));
  EXPECT_EQ(snackBars.pinnedBar(OutboxBars::barKey(id)), nullptr);
  EXPECT_EQ(snackBars.text(), QStringLiteral("Письмо отправлено"));
}

TEST_F(OutboxBarsTest, aFailureKeepsRetryWhateverIsShownAfterIt) {
  sender.failure = std::make_exception_ptr(OutgoingMessageError(QStringLiteral("Причина.")));
  const int id = outbox.send(barMessage());
  // The sender's error ends in the entry and its bar; awaiting the send does not throw it at the
  // caller.
  test::await(outbox.sendNow(id));
  const QString key = OutboxBars::barKey(id);
  ASSERT_NE(snackBars.pinnedBar(key), nullptr);
  EXPECT_EQ(snackBars.pinnedBar(key)->text, QStringLiteral("Не отправлено. Причина."));
  EXPECT_EQ(snackBars.pinnedBar(key)->actionLabel, QStringLiteral("Повторить"));

  // A copied code and an undo offer come and go; the failed message keeps its control.
  snackBars.show(QStringLiteral("Код 482913 скопирован"));
  snackBars.show(QStringLiteral("Письмо в архиве"), QStringLiteral("Отменить"), [] {});
  snackBars.hide();
  ASSERT_NE(snackBars.pinnedBar(key), nullptr);
  EXPECT_EQ(snackBars.pinnedBar(key)->actionLabel, QStringLiteral("Повторить"));

  // With the failure cleared the retry succeeds. The first action on a failed bar is retry,
  // whereas on a scheduled bar it is cancel.
  sender.failure = nullptr;
  snackBars.triggerPinnedAction(key);
  ASSERT_TRUE(test::waitUntil([&] { return outbox.entries().isEmpty(); }));
  EXPECT_EQ(sender.sent.size(), 1);
}

TEST_F(OutboxBarsTest, everyEntryKeptFromTheLastRunGetsItsOwnBarAtStart) {
  sender.failure = std::make_exception_ptr(OutgoingMessageError(QStringLiteral("Первая.")));
  const int first = outbox.send(barMessage());
  test::await(outbox.sendNow(first));
  // Replacing the sender's failure between sends shows that each entry keeps its own error text.
  sender.failure = std::make_exception_ptr(OutgoingMessageError(QStringLiteral("Вторая.")));
  const int second = outbox.send(barMessage());
  test::await(outbox.sendNow(second));
  const int waiting = outbox.send(barMessage());

  // A new host and new bars over the same outbox play the part of a fresh start: the entries exist
  // already, so their bars have to be made on construction, not on a later change.
  SnackBarHost freshBars(nullptr);
  OutboxBars late({&outbox, &freshBars, {}});
  ASSERT_EQ(freshBars.pinnedBars().size(), 3);
  EXPECT_EQ(freshBars.pinnedBar(OutboxBars::barKey(first))->text, QStringLiteral("Не отправлено. Первая."));
  EXPECT_EQ(freshBars.pinnedBar(OutboxBars::barKey(second))->text, QStringLiteral("Не отправлено. Вторая."));
  // The clock has not moved since this message was queued, so the full 30 seconds remain.
  EXPECT_EQ(freshBars.pinnedBar(OutboxBars::barKey(waiting))->text, QStringLiteral("Отправим через 30 с"));
  EXPECT_EQ(freshBars.pinnedBar(OutboxBars::barKey(second))->actionLabel, QStringLiteral("Повторить"));
}

} // namespace
} // namespace olvik
