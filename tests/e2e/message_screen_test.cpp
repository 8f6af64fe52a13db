/*
 * Takes one message through the reader against a real IMAP server: it is delivered, opened, its
 * attachment saved, a reply opened and left, and the message deleted and restored. The helpers
 * build the message and quote text for the scripts that the program evaluates. Most steps call the
 * view model directly instead of clicking, and each waits for a visible result before the next
 * starts. The server is inspected only after the program has quit, when no removal can still be
 * pending.
 */
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/test_servers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

// Every byte value, so a save that mangles text, line ends or high bytes shows.
QByteArray attachmentBytes() {
  QByteArray bytes;
  // Three full runs of 0 to 255, 768 bytes in all; i = 256 starts again at 0.
  for (int i = 0; i < 3 * 256; ++i) bytes.append(char(i % 256));
  return bytes;
}

// Puts Cyrillic into each place that encodes it differently: the subject as a base64 encoded word,
// the body as raw UTF-8, and the file name percent-encoded in both part headers.
QByteArray multipartMessage() {
  QByteArray message =
      "From: Anna <anna@example.org>\r\nTo: me@olvik.test\r\nSubject: =?UTF-8?B?" +
      QStringLiteral("Отчёт за квартал").toUtf8().toBase64() +
      "?=\r\nMessage-ID: <report@example.org>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
      QStringLiteral("Отчёт во вложении.").toUtf8() +
      "\r\n--b1\r\nContent-Type: application/octet-stream; name*=UTF-8''" +
      QUrl::toPercentEncoding(QStringLiteral("Отчёт.bin")) + "\r\nContent-Disposition: attachment; filename*=UTF-8''" +
      QUrl::toPercentEncoding(QStringLiteral("Отчёт.bin")) + "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  const QByteArray encoded = attachmentBytes().toBase64();
  // MIME limits base64 lines to 76 characters. The 768 bytes become 1024 characters: 13 full lines
  // and one of 36. Each ends in CRLF, so the closing boundary starts a line of its own.
  for (qsizetype i = 0; i < encoded.size(); i += 76) message += encoded.mid(i, 76) + "\r\n";
  message += "--b1--\r\n";
  return message;
}

// Makes a single-quoted JavaScript literal. Backslashes are doubled before quotes are escaped; the
// other way round, the backslash added for a quote would be doubled too and the quote would end
// the literal.
QString jsText(const QString &text) {
  QString quoted = text;
  quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
  return u'\'' + quoted + u'\'';
}

// The reader on the test Dovecot: a multipart message with a Cyrillic
// attachment opens, its attachment is saved byte for byte, and a deletion
// undone within its window leaves the message on the server.
TEST(EndToEndReader, savesACyrillicAttachmentAndUndoesADeletion) {
  const QString user = TestServers::uniqueUser(QStringLiteral("reader"));
  {
    const std::unique_ptr<ImapClient> other = otherImapClient(user);
    await(other->append(QStringLiteral("INBOX"), multipartMessage()));
    await(other->closeQuietly());
  }
  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 1"), 30'000));

  // Encoding keeps the user name a single path segment. The 1 is the UID of the only message, the
  // same one the last check looks for.
  program.eval(QStringLiteral("Router.push('/message/' + encodeURIComponent(%1) + '/1')").arg(jsText(user)));
  const QString vm = QStringLiteral("driver.find('messageViewModel')");
  // The null test comes first because the page may not exist yet, and the body's loading is
  // checked apart from the message's state.
  ASSERT_TRUE(program.waitFor(vm + QStringLiteral(" !== null && ") + vm +
                                  QStringLiteral(".state === MessageViewModel.Loaded && ") + vm +
                                  QStringLiteral(".body.loaded"),
                              30'000));
  EXPECT_EQ(program.eval(vm + QStringLiteral(".subject")).toString(), QStringLiteral("Отчёт за квартал"));
  EXPECT_EQ(program.eval(vm + QStringLiteral(".body.attachmentsHeading")).toString(), QStringLiteral("Вложение"));
  EXPECT_EQ(program.eval(vm + QStringLiteral(".body.attachments[0].name")).toString(), QStringLiteral("Отчёт.bin"));

  QTemporaryDir saves;
  const QString target = saves.filePath(QStringLiteral("Отчёт.bin"));
  // The target is passed as a file URL, not as a plain path.
  program.eval(vm + QStringLiteral(".body.saveAttachment(0, %1)").arg(jsText(QUrl::fromLocalFile(target).toString())));
  // The file is read only once the program reports it saved.
  ASSERT_TRUE(program.waitFor(QStringLiteral("SnackBarHost.visible && SnackBarHost.text === 'Файл сохранён'"), 30'000));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), attachmentBytes());

  program.eval(vm + QStringLiteral(".reply('reply')"));
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/compose'"), 5'000));
  program.eval(QStringLiteral("Router.pop()"));
  // Coming back from the reply must find the message still loaded, since the deletion below acts
  // on it.
  ASSERT_TRUE(program.waitFor(
      vm + QStringLiteral(" !== null && ") + vm + QStringLiteral(".state === MessageViewModel.Loaded"), 5'000));

  program.eval(vm + QStringLiteral(".trash()"));
  ASSERT_TRUE(
      program.waitFor(QStringLiteral("SnackBarHost.visible && SnackBarHost.actionLabel === 'Отменить'"), 3'000));
  // The reader closes and the row goes at once, while the removal can still be undone.
  EXPECT_EQ(program.eval(QStringLiteral("Router.location")).toString(), QStringLiteral("/inbox"));
  EXPECT_EQ(program.eval(QStringLiteral("MailLists.inboxMessages('', '').count")).toInt(), 0);
  program.eval(QStringLiteral("SnackBarHost.triggerAction()"));
  ASSERT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 1"), 5'000));
  // Quitting commits every removal still waiting: after it nothing can move the message.
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();

  const std::unique_ptr<ImapClient> other = otherImapClient(user);
  const ImapSelectInfo trash = await(other->select(QStringLiteral("Trash")));
  EXPECT_EQ(trash.exists, 0u);
  await(other->select(QStringLiteral("INBOX")));
  // UID 1 proves more than presence: a message moved out and back would have got a new UID, so
  // this one never left the inbox.
  EXPECT_EQ(await(other->uidSearch(QStringLiteral("UNDELETED"))), QList<quint32>{1});
  await(other->closeQuietly());
}

} // namespace
} // namespace olvik::test
