/*
 * Follows one reply through its whole life: written in the reader's compose page, queued, taken
 * back, queued again and sent, then checked outside the program. The original message and the file
 * to attach exist before the program starts. Most steps are QML expressions built from the
 * `reader` and `compose` fragments and evaluated in the program, with a wait wherever a page or
 * the outbox has to catch up. The end result is read from the SMTP sink and, after the program has
 * quit, from the mailbox over IMAP.
 */
#include "e2e/attach_file.h"
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/smtp_sink.h"
#include "support/test_servers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

// A reply written on the compose page from the reader, with a file: sent,
// taken back within the outbox's window (the page comes back with every
// field), sent again, and found at the SMTP server and in Sent.
TEST(EndToEndCompose, aReplyTakenBackReopensWithEveryFieldAndGoesOutWhenSentAgain) {
  const QString user = TestServers::uniqueUser(QStringLiteral("compose"));
  {
    const std::unique_ptr<ImapClient> other = otherImapClient(user);
    // Written out in full because later checks depend on its headers: the subject gives "Re:
    // Plans", the sender is the one recipient, and the Message-ID has to return in In-Reply-To.
    await(other->append(QStringLiteral("INBOX"),
                        "From: Anna <anna@example.org>\r\nTo: " + user.toUtf8() +
                            "\r\nSubject: Plans\r\nMessage-ID: <plans@example.org>\r\n"
                            "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n\r\nSee you at ten?\r\n"));
    await(other->closeQuietly());
  }
  HostProgram program;
  {
    // Lies in the home folder, where the file dialog opens. The block ends before the program
    // starts, which closes the file and so writes its text to disk.
    QFile file(program.homeDir() + QStringLiteral("/Заметки.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("agenda\n");
  }
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 1"), 30'000));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('messageTile') !== null"), 10'000));
  ASSERT_TRUE(program.click(QStringLiteral("messageTile")));
  const QString reader = QStringLiteral("driver.find('messageViewModel')");
  // The null check comes first, as reading .body of a page that is not there yet would be an error
  // in the script.
  ASSERT_TRUE(
      program.waitFor(reader + QStringLiteral(" !== null && ") + reader + QStringLiteral(".body.loaded"), 30'000));

  // The reply bar opens the compose page with the reader's request.
  ASSERT_TRUE(program.click(QStringLiteral("replyButton")));
  const QString compose = QStringLiteral("driver.find('composeController')");
  ASSERT_TRUE(program.waitFor(compose + QStringLiteral(" !== null"), 10'000));
  EXPECT_EQ(program.eval(compose + QStringLiteral(".subject")).toString(), QStringLiteral("Re: Plans"));
  EXPECT_EQ(program.eval(compose + QStringLiteral(".to.count")).toInt(), 1);
  attachThroughFileDialog(program, QStringLiteral("Заметки.txt"));
  // A failed ASSERT inside the helper leaves only the helper; this stops the test as well.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.waitFor(compose + QStringLiteral(".attachments.length === 1"), 10'000));
  ASSERT_TRUE(program.click(QStringLiteral("bodyField")));
  // Moves the cursor to the top, so the answer is typed above the quoted message.
  ASSERT_TRUE(program.pressKey(QStringLiteral("Ctrl+Home")));
  ASSERT_TRUE(program.typeText(QStringLiteral("Yes, at ten.")));
  // Kept with both the typed text and the quote in it, to be compared as a whole once the page has
  // come back.
  const QString body = program.eval(compose + QStringLiteral(".body")).toString();
  ASSERT_TRUE(body.contains(QStringLiteral("> See you at ten?"))) << body.toStdString();

  // The outbox's bar is pinned: it stays whatever other snack bar shows.
  const QString countdown = QStringLiteral("OutboxController.count === 1 && SnackBarHost.pinned.length === 1 && "
                                           "SnackBarHost.pinned[0].text.startsWith('Отправим через')");
  // Reads the key of the bar shown at the moment of the call, so it may be used only after the
  // countdown has been awaited. With a key of 7, "Action" gives pinnedBar-7Action. Each send asks
  // anew, as the second bar need not have the first one's key.
  const auto pinnedButton = [&](const char *which) {
    return QStringLiteral("pinnedBar-") + program.eval(QStringLiteral("SnackBarHost.pinned[0].key")).toString() +
           QString::fromLatin1(which);
  };
  ASSERT_TRUE(program.click(QStringLiteral("sendButton")));
  ASSERT_TRUE(program.waitFor(countdown, 5'000));
  // The page has to be gone before the send is undone; otherwise the wait for its return could be
  // met by the old page.
  ASSERT_TRUE(program.waitFor(compose + QStringLiteral(" === null"), 5'000));

  // "Отменить" within the window brings the page back as it was.
  ASSERT_TRUE(program.click(pinnedButton("Action")));
  ASSERT_TRUE(program.waitFor(compose + QStringLiteral(" !== null"), 5'000));
  EXPECT_EQ(program.eval(QStringLiteral("OutboxController.count")).toInt(), 0);
  // Still titled as a reply, so the page has kept what kind of message it is and not just its
  // fields.
  EXPECT_EQ(program.eval(compose + QStringLiteral(".title")).toString(), QStringLiteral("Ответ"));
  EXPECT_EQ(program.eval(compose + QStringLiteral(".to.count")).toInt(), 1);
  EXPECT_EQ(program.eval(compose + QStringLiteral(".subject")).toString(), QStringLiteral("Re: Plans"));
  EXPECT_EQ(program.eval(compose + QStringLiteral(".body")).toString(), body);
  EXPECT_EQ(program.eval(compose + QStringLiteral(".attachments[0].name")).toString(), QStringLiteral("Заметки.txt"));

  // Sent again, and at once from the countdown's "Отправить".
  ASSERT_TRUE(program.click(QStringLiteral("sendButton")));
  ASSERT_TRUE(program.waitFor(countdown, 5'000));
  ASSERT_TRUE(program.click(pinnedButton("SecondAction")));
  ASSERT_TRUE(program.waitFor(
      QStringLiteral("SnackBarHost.text === 'Письмо отправлено' && SnackBarHost.pinned.length === 0"), 30'000))
      << program.errors().toStdString();

  // Found by its sender, which is unique to this run, so mail of other tests in the sink does not
  // match.
  const QByteArray sent = sinkMessageFrom(user);
  ASSERT_FALSE(sent.isEmpty());
  EXPECT_TRUE(sent.contains("In-Reply-To: <plans@example.org>"));
  EXPECT_TRUE(sent.contains("anna@example.org"));
  EXPECT_TRUE(sent.contains("Content-Disposition: attachment"));
  // The attachment travels in base64: the 7 bytes of the file become 12 characters, too few to be
  // broken over two lines, so a plain search finds them.
  EXPECT_TRUE(sent.contains(QByteArray("agenda\n").toBase64()));
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();

  const std::unique_ptr<ImapClient> other = otherImapClient(user);
  const ImapSelectInfo sentFolder = await(other->select(QStringLiteral("Sent")));
  // One copy although the send button was pressed twice: the send that was taken back left nothing
  // in the folder.
  EXPECT_EQ(sentFolder.exists, 1u);
  await(other->select(QStringLiteral("INBOX")));
  // A search covers the selected folder, hence the select before it. The original was the first
  // message in a new inbox and so has UID 1; it must now carry the answered flag.
  EXPECT_EQ(await(other->uidSearch(QStringLiteral("ANSWERED"))), QList<quint32>{1});
  await(other->closeQuietly());
}

} // namespace
} // namespace olvik::test
