/*
 * Follows an outgoing message through OutboxController: held for 30 seconds, then sending, then
 * sent or failed, with cancel, retry and dismiss on the way. A manual clock moves the hold forward
 * and a scripted sender decides whether a delivery succeeds, fails or hangs. Tests that give the
 * controller a path also check the file that carries unsent messages over to a second controller,
 * which plays the next start. Writing may still be under way when a call returns, so tests call
 * waitForStore() or saveUnsent() before relying on the file. The message id links the attempts: it
 * is kept with the entry and used to look for the mail in Sent.
 */
#include "features/compose/data/outbox_controller.h"

#include "account/mail_auth_exception.h"
#include "features/compose/data/outbox_file.h"
#include "shared/domain/mail_error_text.h"
#include "smtp/smtp_error.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/scripted_sender.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using namespace std::chrono_literals;

using test::ScriptedSender;

// The attachment already has its bytes, "abc" with size 3, so the file /x/a.txt does not have to
// exist. No message id is set, which lets the tests see when one appears.
OutgoingMessage outboxMessage(const QString &subject = QStringLiteral("Тема")) {
  OutgoingMessage message;
  message.account = test::exampleAccount(QStringLiteral("acc"), QStringLiteral("me@yandex.ru"));
  message.to = {MailContact{QStringLiteral("to@example.ru"), QStringLiteral("Кому")}};
  message.cc = {MailContact{QStringLiteral("cc@example.ru"), std::nullopt}};
  message.bcc = {MailContact{QStringLiteral("bcc@example.ru"), std::nullopt}};
  message.subject = subject;
  message.body = QStringLiteral("Текст");
  message.attachments = {OutgoingAttachment{QStringLiteral("/x/a.txt"), QStringLiteral("a.txt"),
                                            QStringLiteral("text/plain"), 3, QByteArray("abc")}};
  return message;
}

class OutboxControllerTest : public ::testing::Test {
protected:
  // The clock and the sender come before the outbox, which is built from them and must be
  // destroyed first.
  ManualClock clock;
  ScriptedSender sender;
  OutboxController outbox{sender, clock};

  // value() throws when there is no such entry, so a wrong id fails the test instead of reading an
  // empty optional.
  OutboxStatus statusOf(int id) const { return outbox.entry(id).value().status; }
  // Processes events until the entry has the status, and gives false when that does not happen in
  // time. An entry that is missing counts as "not yet".
  bool settle(int id, OutboxStatus status) {
    return test::waitUntil([&] { return outbox.entry(id) && outbox.entry(id)->status == status; });
  }
};

TEST_F(OutboxControllerTest, holdsAMessageThirtySecondsThenSendsItOnce) {
  const int first = outbox.send(outboxMessage());
  const int second = outbox.send(outboxMessage());
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(outbox.entry(first)->sendAt.toMSecsSinceEpoch(), clock.nowMs() + 30'000);
  EXPECT_EQ(statusOf(first), OutboxStatus::scheduled);

  // One millisecond short of the hold nothing may start; the next step reaches exactly 30,000 ms,
  // which is already due.
  clock.advance(29'999ms);
  // A timer that fired would resume its coroutine here, so the count checked next is a real zero
  // and not just work still waiting in the queue.
  QCoreApplication::processEvents();
  EXPECT_EQ(sender.started, 0);
  clock.advance(1ms);
  ASSERT_TRUE(settle(first, OutboxStatus::sent));
  ASSERT_TRUE(settle(second, OutboxStatus::sent));
  EXPECT_EQ(sender.sent.size(), 2);
  // A copy, because the id is cleared further down so that the remaining fields can be compared
  // with the original in one step.
  OutgoingMessage sent = sender.sent[0];
  EXPECT_TRUE(sent.messageId.startsWith(u'<') && sent.messageId.endsWith(QStringLiteral("@yandex.ru>")))
      << sent.messageId.toStdString();
  EXPECT_NE(sent.messageId, sender.sent[1].messageId);
  EXPECT_EQ(outbox.entry(first)->message.messageId, sent.messageId) << "the entry keeps the id it went out with";
  sent.messageId.clear();
  EXPECT_EQ(sent, outboxMessage());
}

TEST_F(OutboxControllerTest, sendNowSendsAtOnceAndTheTimerDoesNotSendAgain) {
  const int id = outbox.send(outboxMessage());
  test::await(outbox.sendNow(id));
  EXPECT_EQ(statusOf(id), OutboxStatus::sent);
  // Twice the hold, so the timer set by send() is long past due. Neither it nor the second
  // sendNow() may start a delivery of a sent entry.
  clock.advance(60s);
  QCoreApplication::processEvents();
  test::await(outbox.sendNow(id));
  EXPECT_EQ(sender.started, 1);
}

TEST_F(OutboxControllerTest, theTimerFiringDuringASendNowDoesNotSendTwice) {
  // With `hold` set a delivery starts and then waits for releaseAll(), which keeps the entry in
  // the sending status for as long as the test needs.
  sender.hold = true;
  const int id = outbox.send(outboxMessage());
  outbox.startSendNow(id);
  ASSERT_TRUE(settle(id, OutboxStatus::sending));
  clock.advance(30s);
  // Finishes although the delivery is still held: an entry that is being sent is no longer
  // scheduled, so there is nothing to start or to wait for.
  test::await(outbox.sendAllScheduled());
  sender.releaseAll();
  ASSERT_TRUE(settle(id, OutboxStatus::sent));
  EXPECT_EQ(sender.started, 1);
}

TEST_F(OutboxControllerTest, cancelGivesBackEveryFieldAndStopsTheTimer) {
  const int id = outbox.send(outboxMessage());
  QList<QList<OutboxEntry>> changes;
  // The signal carries the list as it was before the change; one cancel must give exactly one
  // signal.
  QObject::connect(&outbox, &OutboxController::entriesChanged, [&](const auto &previous) { changes.append(previous); });
  const auto taken = outbox.cancel(id);
  ASSERT_TRUE(taken);
  // Equal to what was handed in, so no message id is left on it: a cancelled message has not gone
  // out under one.
  EXPECT_EQ(*taken, outboxMessage());
  EXPECT_TRUE(outbox.entries().isEmpty());
  EXPECT_EQ(changes.size(), 1);
  clock.advance(30s);
  QCoreApplication::processEvents();
  EXPECT_EQ(sender.started, 0);
  // The entry is gone after the first cancel, so a second one finds nothing to give back.
  EXPECT_EQ(outbox.cancel(id), std::nullopt);
}

TEST_F(OutboxControllerTest, cancelOfASendingEntryLeavesItAndGivesNothing) {
  sender.hold = true;
  const int id = outbox.send(outboxMessage());
  outbox.startSendNow(id);
  ASSERT_TRUE(settle(id, OutboxStatus::sending));
  // Once a delivery is under way the server may already have the message, so giving it back for
  // editing could lead to two mails.
  EXPECT_EQ(outbox.cancel(id), std::nullopt);
  EXPECT_EQ(statusOf(id), OutboxStatus::sending);
  sender.releaseAll();
  EXPECT_TRUE(settle(id, OutboxStatus::sent));
}

TEST_F(OutboxControllerTest, retryDeliversOnlyAFailedEntry) {
  sender.hold = true;
  const int id = outbox.send(outboxMessage());
  test::await(outbox.retry(id)); // scheduled
  EXPECT_EQ(statusOf(id), OutboxStatus::scheduled);
  outbox.startSendNow(id);
  ASSERT_TRUE(settle(id, OutboxStatus::sending));
  test::await(outbox.retry(id)); // sending: it may be at the server already
  EXPECT_EQ(sender.started, 1);

  // Set before the release, so that the delivery held above ends with this error.
  sender.failure = std::make_exception_ptr(MailAuthException(QStringLiteral("535 no")));
  sender.releaseAll();
  ASSERT_TRUE(settle(id, OutboxStatus::failed));
  sender.hold = false;
  sender.failure = nullptr;
  test::await(outbox.retry(id));
  EXPECT_EQ(statusOf(id), OutboxStatus::sent);
  // The old error has to be cleared on success, because a sent entry can carry a text of its own,
  // such as the refused addresses.
  EXPECT_EQ(outbox.entry(id)->error, std::nullopt);
  test::await(outbox.retry(id)); // sent
  // Two deliveries in all: the one that failed and the retry. The retries of a scheduled, a
  // sending and a sent entry add none.
  EXPECT_EQ(sender.started, 2);
}

TEST_F(OutboxControllerTest, aFailureCarriesTheUserTextForTheAccount) {
  sender.failure = std::make_exception_ptr(MailAuthException(QStringLiteral("server words")));
  const int auth = outbox.send(outboxMessage());
  test::await(outbox.sendNow(auth));
  // The expected text is built from a different message, "x", so it can only match if the kind of
  // error and the account decide the wording, not the server's words.
  EXPECT_EQ(outbox.entry(auth)->error,
            describeMailError(MailAuthException(QStringLiteral("x")), {MailProvider::yandex, AuthMethod::password}));
  EXPECT_FALSE(outbox.entry(auth)->error->contains(QStringLiteral("server words")));

  // This error is the exception to the rule above: its own text is already meant for the user and
  // is shown unchanged.
  sender.failure = std::make_exception_ptr(OutgoingMessageError(QStringLiteral("Своя причина.")));
  const int own = outbox.send(outboxMessage());
  test::await(outbox.sendNow(own));
  EXPECT_EQ(outbox.entry(own)->error, QStringLiteral("Своя причина."));
}

TEST_F(OutboxControllerTest, sendAllScheduledStartsEveryScheduledEntryTogether) {
  sender.hold = true;
  const int a = outbox.send(outboxMessage());
  const int b = outbox.send(outboxMessage());
  // Cancelled before the call below, so the count has to stop at 2 and not reach 3.
  const int taken = outbox.send(outboxMessage());
  outbox.cancel(taken);
  auto all = outbox.sendAllScheduled();
  // Both deliveries are held, so the second can only start if it does not wait for the first. One
  // after the other, the count would stay at 1.
  ASSERT_TRUE(test::waitUntil([&] { return sender.started == 2; }));
  EXPECT_EQ(statusOf(a), OutboxStatus::sending);
  EXPECT_EQ(statusOf(b), OutboxStatus::sending);
  EXPECT_FALSE(all.isReady());
  sender.releaseAll();
  test::await(all);
  EXPECT_EQ(statusOf(a), OutboxStatus::sent);
}

TEST_F(OutboxControllerTest, refusesABadAddressBeforeSchedulingAnything) {
  OutgoingMessage bad = outboxMessage();
  bad.bcc = {MailContact{QStringLiteral("x@y.ru>\r\nRCPT TO:<z@w.ru"), std::nullopt}};
  // The exception comes from send() itself, not later from a delivery, so the caller can still
  // keep the message open.
  EXPECT_THROW(outbox.send(bad), OutgoingMessageError);
  EXPECT_TRUE(outbox.entries().isEmpty());
}

TEST_F(OutboxControllerTest, attachmentsReadOffTheUiThreadAreNotReadAgainWhenScheduled) {
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("a.bin")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("bytes");
  file.close();
  OutgoingMessage message = outboxMessage();
  message.attachments = {
      OutgoingAttachment{file.fileName(), QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"), 0}};
  // Gives back a copy of the message with the bytes filled in; the original still has none and is
  // used again below.
  const OutgoingMessage read = test::await(OutboxController::readAttachments(message));
  // With the file gone, the bytes in the entry can only be the ones read before.
  ASSERT_TRUE(file.remove());
  const int id = outbox.send(read);
  EXPECT_EQ(outbox.entry(id)->message.attachments[0].data, QByteArray("bytes"));

  message.attachments[0].file = dir.filePath(QStringLiteral("gone.bin"));
  // A file that cannot be read fails the whole call; the message does not go on without its
  // attachment.
  EXPECT_THROW(test::await(OutboxController::readAttachments(message)), OutgoingMessageError);
}

TEST_F(OutboxControllerTest, dismissRemovesAnEntryInAnyStatus) {
  const int id = outbox.send(outboxMessage());
  test::await(outbox.sendNow(id));
  outbox.dismiss(id);
  EXPECT_TRUE(outbox.entries().isEmpty());
}

// Here the outbox is made inside each test, because a restart needs two of them on the same path,
// one after the other.
class OutboxKeepingTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  // Initialized from `dir`, so it must come after it. The "support" folder does not exist at
  // first, and the store has to create it on the first write.
  QString path = dir.filePath(QStringLiteral("support/outbox.json"));
  ManualClock clock;
  ScriptedSender sender;
};

TEST_F(OutboxKeepingTest, unsentMailIsKeptOwnerOnlyAndOfferedAgainAtTheNextStart) {
  OutgoingMessage answering = outboxMessage(QStringLiteral("Ответ"));
  MessageItem source;
  source.ref = MessageRef{QStringLiteral("acc"), QStringLiteral("INBOX"), 7};
  source.summary.messageId = QStringLiteral("<m1@example.ru>");
  source.summary.from = MailContact{QStringLiteral("boss@example.ru"), std::nullopt};
  source.summary.date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  answering.replyTo = source;
  {
    OutboxController first(sender, clock, path);
    // Stays in its 30-second hold, as the clock is not moved in this block. The failure set next
    // therefore hits only the second message.
    first.send(answering);
    sender.failure = std::make_exception_ptr(OutgoingMessageError(QStringLiteral("Не вышло.")));
    test::await(first.sendNow(first.send(outboxMessage(QStringLiteral("Сломано")))));
    first.saveUnsent();
  }
  ASSERT_TRUE(QFile::exists(path));
  // Masks out the owner's bits and expects none of the rest: the file holds message texts and
  // addresses, so no other account may read or write it.
  EXPECT_EQ(QFile::permissions(path) &
                (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());

  sender.failure = nullptr;
  // Plays the next start: a new controller that knows only the file.
  OutboxController second(sender, clock, path);
  EXPECT_EQ(second.restoreSaved(), 2);
  second.waitForStore();
  // The file stays until its entries are dealt with, so being killed right after the start loses
  // nothing.
  EXPECT_EQ(readOutboxFile(path).size(), 2) << "reading the file does not remove it";
  ASSERT_EQ(second.entries().size(), 2);
  EXPECT_EQ(second.entries()[0].status, OutboxStatus::scheduled);
  EXPECT_EQ(second.entries()[0].message.subject, QStringLiteral("Ответ"));
  EXPECT_EQ(second.entries()[0].message.attachments, answering.attachments);
  EXPECT_EQ(second.entries()[0].message.replyTo->ref, source.ref);
  EXPECT_EQ(second.entries()[0].message.replyTo->summary.messageId, source.summary.messageId);
  EXPECT_EQ(second.entries()[1].status, OutboxStatus::failed);
  EXPECT_EQ(second.entries()[1].error, QStringLiteral("Не вышло."));

  // A restored scheduled message gets a full new hold. The failed one has no timer and stays until
  // the user acts, so only one message is sent.
  clock.advance(30s);
  ASSERT_TRUE(test::waitUntil([&] { return second.entries()[0].status == OutboxStatus::sent; }));
  EXPECT_EQ(sender.sent.size(), 1);
  // The file is rewritten after the change of status, so the test waits for that before it reads.
  second.waitForStore();
  const QList<OutboxEntry> left = readOutboxFile(path);
  ASSERT_EQ(left.size(), 1) << "the sent one is no longer kept";
  EXPECT_EQ(left[0].message.subject, QStringLiteral("Сломано"));
}

// Nothing waits for a quit: a kill at any moment finds the list as it was at
// its last change.
TEST_F(OutboxKeepingTest, everyChangeIsWrittenAtOnceAndTheFileGoesWhenNothingIsLeft) {
  OutboxController outbox(sender, clock, path);
  const int held = outbox.send(outboxMessage(QStringLiteral("Первое")));
  outbox.waitForStore();
  QList<OutboxEntry> kept = readOutboxFile(path);
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(kept[0].status, OutboxStatus::scheduled);
  EXPECT_EQ(kept[0].message.attachments, outboxMessage().attachments);

  sender.failure = std::make_exception_ptr(OutgoingMessageError(QStringLiteral("Не вышло.")));
  // The inner send() gives the id that sendNow() takes; the first message is left alone and keeps
  // its hold.
  test::await(outbox.sendNow(outbox.send(outboxMessage(QStringLiteral("Второе")))));
  outbox.waitForStore();
  kept = readOutboxFile(path);
  ASSERT_EQ(kept.size(), 2);
  EXPECT_EQ(kept[1].status, OutboxStatus::failed);
  EXPECT_EQ(kept[1].error, QStringLiteral("Не вышло."));

  outbox.cancel(held);
  // Read after the cancel above, so the first entry is now the failed one. Nothing unsent is left
  // then, and the file is removed instead of being kept as an empty list.
  outbox.dismiss(outbox.entries().first().id);
  outbox.waitForStore();
  EXPECT_FALSE(QFile::exists(path));
}

// A delivery under way is kept as such, with the Message-ID it goes out with;
// the next start looks for that id in Sent before anything goes again.
TEST_F(OutboxKeepingTest, aDeliveryCutOffIsLookedForInSentBeforeItGoesAgain) {
  // `inSent` has three answers: true, false, and none when the search itself fails. Only a
  // definite "no" lets the message go again.
  struct Row {
    const char *name;
    std::optional<bool> inSent;
    OutboxStatus after;
    int sentAfterThirtySeconds;
  };
  const Row rows[] = {
      {"found in Sent: it went out", true, OutboxStatus::sent, 0},
      {"not in Sent: held again and sent once", false, OutboxStatus::scheduled, 1},
      {"Sent cannot be searched: the user decides", std::nullopt, OutboxStatus::failed, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts without a file, or the entry left by the row before would be restored as
    // well.
    QFile::remove(path);
    ScriptedSender first;
    first.hold = true;
    QString messageId;
    {
      OutboxController outbox(first, clock, path);
      outbox.startSendNow(outbox.send(outboxMessage()));
      // The id is read only once the delivery has begun, since it is set when the message goes
      // out.
      ASSERT_TRUE(test::waitUntil([&] { return first.started == 1; }));
      messageId = outbox.entries().first().message.messageId;
      // A kill: no quit, no save; only what each change wrote.
      outbox.waitForStore();
      const QList<OutboxEntry> kept = readOutboxFile(path);
      ASSERT_EQ(kept.size(), 1);
      EXPECT_EQ(kept[0].status, OutboxStatus::sending);
      EXPECT_EQ(kept[0].message.messageId, messageId);
    }

    ScriptedSender next;
    next.inSent = row.inSent;
    // The first controller was destroyed with its delivery still held, so what this one knows
    // about the message comes from the file alone.
    OutboxController outbox(next, clock, path);
    ASSERT_EQ(outbox.restoreSaved(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return outbox.entries().first().status == row.after; }));
    // Exactly one search per start, with the id the first attempt used.
    ASSERT_EQ(next.searched.size(), 1);
    EXPECT_EQ(next.searched[0].messageId, messageId);
    // When the search is impossible the text names the Sent folder, so the user can look there
    // before choosing to send again.
    if (row.after == OutboxStatus::failed) {
      EXPECT_TRUE(outbox.entries().first().error->contains(QStringLiteral("Отправленные")));
    }
    // Passes the new hold: the entry put back to scheduled goes out now, while the sent and the
    // failed one must not start anything.
    clock.advance(30s);
    test::drainEvents();
    EXPECT_EQ(next.sent.size(), row.sentAfterThirtySeconds);
    if (row.sentAfterThirtySeconds == 1) {
      EXPECT_EQ(next.sent[0].messageId, messageId) << "sent again under the same id";
    }
    // Ends the held delivery while its sender still exists. The controller that started it is
    // gone, so finishing must not touch it.
    first.releaseAll();
    test::drainEvents();
  }
}

TEST_F(OutboxKeepingTest, finishBeforeQuitSendsWhatIsScheduledAndKeepsNothing) {
  OutboxController outbox(sender, clock, path);
  outbox.send(outboxMessage());
  // The clock is not moved, so the message goes out without serving its 30 seconds.
  outbox.finishBeforeQuit(5s);
  EXPECT_EQ(sender.sent.size(), 1);
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(OutboxKeepingTest, aDamagedFileIsSetAsideAndNothingIsOffered) {
  // No controller has written yet, so the test creates the folder itself.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Cut off in the middle, as after a broken write, and "to" is a number where a list of contacts
  // belongs.
  file.write("{\"format\": 1, \"entries\": [{\"to\": 5");
  file.close();
  OutboxController outbox(sender, clock, path);
  EXPECT_EQ(outbox.restoreSaved(), 0);
  // The file is moved to a new name instead of being deleted, so its content can still be
  // recovered and the next save does not overwrite it.
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(QFile::exists(path + QStringLiteral(".damaged")));
}

// A send that may have reached the server is never repeated blindly: the
// retry looks for the message it sent, by the id it went out under.
TEST_F(OutboxControllerTest, aRetryOfAMessageThatMayHaveGoneOutLooksForItFirst) {
  // `sentAgain` counts only the deliveries after the retry; the first attempt fails and so does
  // not appear in `sender.sent`.
  struct Row {
    const char *name;
    std::optional<bool> found; // none: the lookup fails
    OutboxStatus after;
    int sentAgain;
  };
  const Row rows[] = {
      {"foundOnTheServer", true, OutboxStatus::sent, 0},
      {"notThere", false, OutboxStatus::sent, 1},
      {"lookupFailed", std::nullopt, OutboxStatus::failed, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // These hide the fixture's members of the same names, giving each row a fresh clock, sender
    // and outbox, so that counts do not add up across rows.
    ManualClock clock;
    ScriptedSender sender;
    OutboxController outbox(sender, clock);
    // The error brings the id the message went out under, and the entry takes it over; the lookup
    // and a second delivery both depend on it.
    sender.failure = std::make_exception_ptr(SmtpDeliveryUnknown(QStringLiteral("no reply"), "<once@yandex.ru>"));
    const int id = outbox.send(outboxMessage());
    test::await(outbox.sendNow(id));
    const OutboxEntry failed = *outbox.entry(id);
    EXPECT_EQ(failed.status, OutboxStatus::failed);
    // This flag separates "may have arrived" from a plain failure and decides whether retry()
    // looks first.
    EXPECT_TRUE(failed.maybeSent);
    EXPECT_EQ(failed.message.messageId, QStringLiteral("<once@yandex.ru>"));
    EXPECT_EQ(failed.error, describeMailError(SmtpDeliveryUnknown(QStringLiteral("no reply"))));
    EXPECT_TRUE(failed.error->contains(QStringLiteral("«Отправленные»")));

    sender.failure = nullptr;
    // The script for the lookup made by a retry; the search after a restart is scripted
    // separately, through `inSent`.
    sender.delivered = row.found;
    test::await(outbox.retry(id));
    ASSERT_EQ(sender.lookedFor.size(), 1);
    EXPECT_EQ(sender.lookedFor[0].messageId, QStringLiteral("<once@yandex.ru>"));
    // A message that is found becomes sent without another delivery. When the lookup fails, the
    // entry stays failed, so a later retry is still possible.
    EXPECT_EQ(outbox.entry(id)->status, row.after);
    EXPECT_EQ(sender.sent.size(), row.sentAgain);
    // Sent again, it is the same message under the same id.
    if (row.sentAgain) {
      EXPECT_EQ(sender.sent[0].messageId, QStringLiteral("<once@yandex.ru>"));
    }
  }
}

TEST_F(OutboxControllerTest, aPlainFailureIsRetriedWithoutALookup) {
  // This error does not mark the entry as possibly sent, so the retry delivers directly.
  sender.failure = std::make_exception_ptr(SmtpConnectionLost(QStringLiteral("gone")));
  const int id = outbox.send(outboxMessage());
  test::await(outbox.sendNow(id));
  EXPECT_FALSE(outbox.entry(id)->maybeSent);
  sender.failure = nullptr;
  test::await(outbox.retry(id));
  EXPECT_TRUE(sender.lookedFor.isEmpty());
  EXPECT_EQ(statusOf(id), OutboxStatus::sent);
  EXPECT_EQ(sender.sent.size(), 1);
}

TEST_F(OutboxControllerTest, recipientsTheServerRefusedAreNamedOnTheSentEntry) {
  // The delivery succeeds for the others, so the entry counts as sent, yet it has an error text.
  // Having an error therefore does not mean that an entry failed.
  sender.refused = {QStringLiteral("gone@example.ru")};
  const int id = outbox.send(outboxMessage());
  test::await(outbox.sendNow(id));
  EXPECT_EQ(statusOf(id), OutboxStatus::sent);
  EXPECT_EQ(outbox.entry(id)->error, QStringLiteral("Письмо отправлено, но сервер не принял адреса: gone@example.ru."));
}

TEST_F(OutboxControllerTest, aMessageThatMayHaveGoneOutIsKeptAsSuchAcrossARestart) {
  QTemporaryDir dir;
  const QString path = dir.filePath("outbox.json");
  {
    ScriptedSender failing;
    // Uses its own sender, so the failure does not reach the second controller, which takes the
    // fixture's.
    failing.failure = std::make_exception_ptr(SmtpDeliveryUnknown(QStringLiteral("no reply"), "<kept@yandex.ru>"));
    OutboxController first(failing, clock, path);
    const int id = first.send(outboxMessage());
    test::await(first.sendNow(id));
    first.saveUnsent();
  }
  OutboxController second(sender, clock, path);
  ASSERT_EQ(second.restoreSaved(), 1);
  const OutboxEntry restored = second.entries().value(0);
  // Without the saved flag a retry after the restart would skip the lookup and could deliver the
  // message twice.
  EXPECT_TRUE(restored.maybeSent);
  EXPECT_EQ(restored.message.messageId, QStringLiteral("<kept@yandex.ru>"));
}

} // namespace
} // namespace olvik
