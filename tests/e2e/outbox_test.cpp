#include "e2e/attach_file.h"
#include "e2e/autoconfig.h"
#include "fakes/fake_http_server.h"
#include "features/compose/data/outbox_file.h"
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/smtp_sink.h"
#include "support/test_servers.h"
#include "support/wait_until.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace olvik::test {
namespace {

QString outboxFileOf(const HostProgram &program) { return program.dataDir() + QStringLiteral("/outbox.json"); }

// The home shell's "Написать": the floating button, or the side rail's in a wide window.
bool clickCompose(HostProgram &program) {
  const bool narrow = program.geometry(QStringLiteral("composeButton")).value(QStringLiteral("visible")).toBool();
  return program.click(narrow ? QStringLiteral("composeButton") : QStringLiteral("railCompose"));
}

// Writes a message on the compose page with the keyboard and the mouse, as a user does.
void writeMessage(HostProgram &program, const QString &to, const QString &subject) {
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox'"), 10'000));
  ASSERT_TRUE(clickCompose(program));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('composeController') !== null"), 10'000));
  ASSERT_TRUE(program.click(QStringLiteral("recipientInput")));
  ASSERT_TRUE(program.typeText(to + u','));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('composeController').to.count === 1"), 5'000));
  ASSERT_TRUE(program.click(QStringLiteral("subjectField")));
  ASSERT_TRUE(program.typeText(subject));
  ASSERT_TRUE(program.click(QStringLiteral("bodyField")));
  ASSERT_TRUE(program.typeText(QStringLiteral("Добрый день.")));
}

// "Отправить" on the compose page: the message waits in the outbox.
void sendToOutbox(HostProgram &program) {
  ASSERT_TRUE(program.click(QStringLiteral("sendButton")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("OutboxController.count === 1 && SnackBarHost.pinned.length === 1 && "
                                             "SnackBarHost.pinned[0].text.startsWith('Отправим через')"),
                              10'000));
}

// The decoded bytes of the message's first attachment part (base64).
QByteArray attachmentBytes(const QByteArray &message, const QString &fileName) {
  const qsizetype named = message.indexOf(("filename=" + fileName).toUtf8());
  if (named < 0) return {};
  const qsizetype start = message.indexOf("\r\n\r\n", named);
  const qsizetype end = message.indexOf("\r\n--", start);
  if (start < 0 || end < 0) return {};
  return QByteArray::fromBase64(message.mid(start + 4, end - start - 4));
}

// A file chosen in Qt's own file dialog (reached through the paper clip and
// "Файл") goes out with the message byte for byte.
TEST(EndToEndOutbox, aFileChosenInTheFileDialogArrivesByteIdentical) {
  const QString user = TestServers::uniqueUser(QStringLiteral("e2e-attach"));
  HostProgram program;
  // Every byte value, and more than one base64 line.
  QByteArray bytes;
  for (int i = 0; i < 3000; ++i) bytes.append(char((i * 7 + i / 256) % 256));
  {
    QFile file(program.homeDir() + QStringLiteral("/report.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  writeMessage(program, QStringLiteral("anna@example.org"), QStringLiteral("Отчёт"));

  attachThroughFileDialog(program, QStringLiteral("report.bin"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('composeController').attachments.length === 1"), 10'000))
      << program.errors().toStdString();
  EXPECT_EQ(program.eval(QStringLiteral("driver.find('composeController').attachments[0].name")).toString(),
            QStringLiteral("report.bin"));

  sendToOutbox(program);
  // "Отправить" on the countdown sends at once.
  ASSERT_TRUE(program.click(QStringLiteral("pinnedBar-") +
                            program.eval(QStringLiteral("SnackBarHost.pinned[0].key")).toString() +
                            QStringLiteral("SecondAction")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("SnackBarHost.text === 'Письмо отправлено'"), 30'000))
      << program.errors().toStdString();
  const QByteArray sent = sinkMessageFrom(user);
  ASSERT_FALSE(sent.isEmpty());
  EXPECT_EQ(attachmentBytes(sent, QStringLiteral("report.bin")), bytes);
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

// A kill gives the program no chance to save anything: the held message is
// still held at the next start, and goes out once.
TEST(EndToEndOutbox, aHeldMessageOutlivesAKillAndIsSentExactlyOnce) {
  const QString user = TestServers::uniqueUser(QStringLiteral("e2e-kill"));
  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  writeMessage(program, QStringLiteral("anna@example.org"), QStringLiteral("Пережить kill"));
  sendToOutbox(program);
  ASSERT_TRUE(waitUntil([&] { return readOutboxFile(outboxFileOf(program)).size() == 1; }, 5'000));
  EXPECT_EQ(program.signal(SIGKILL), -1);
  EXPECT_EQ(sinkCountFrom(user), 0);

  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("OutboxController.count === 1"), 10'000));
  EXPECT_EQ(program.eval(QStringLiteral("OutboxController.count")).toInt(), 1);
  // Held anew for its 30 s, then sent.
  ASSERT_TRUE(waitUntil([&] { return sinkCountFrom(user) >= 1; }, 60'000)) << program.errors().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !QFile::exists(outboxFileOf(program)); }, 10'000));
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
  EXPECT_EQ(sinkCountFrom(user), 1);

  // A third start finds nothing left to send.
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox'"), 10'000));
  EXPECT_EQ(program.eval(QStringLiteral("OutboxController.count")).toInt(), 0);
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
  EXPECT_EQ(sinkCountFrom(user), 1);
}

// The ways a program is ended from outside quit as closing the window does:
// a held message is sent or kept, never lost.
struct OutsideEnd {
  const char *name;
  std::function<int(HostProgram &)> end;
};

class EndToEndOutsideEnd : public ::testing::TestWithParam<OutsideEnd> {};

TEST_P(EndToEndOutsideEnd, whileAMessageIsHeldSendsOrKeepsIt) {
  const QString user = TestServers::uniqueUser(QStringLiteral("e2e-end"));
  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  writeMessage(program, QStringLiteral("anna@example.org"), QString::fromLatin1(GetParam().name));
  sendToOutbox(program);
  EXPECT_EQ(GetParam().end(program), 0) << program.errors().toStdString();

  const int sent = sinkCountFrom(user);
  const QList<OutboxEntry> kept = readOutboxFile(outboxFileOf(program));
  EXPECT_EQ(sent + kept.size(), 1) << "sent " << sent << ", kept " << kept.size();
  // With the servers up, the orderly quit sends it.
  EXPECT_EQ(sent, 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndToEndOutsideEnd,
                         ::testing::Values(
                             // A `kill`, or a logout that ends the session's processes.
                             OutsideEnd{"sigterm", [](HostProgram &program) { return program.signal(SIGTERM); }},
                             // A logout through the session manager, which asks for the data first.
                             OutsideEnd{"sessionEnd", [](HostProgram &program) { return program.endSession(); }}),
                         [](const ::testing::TestParamInfo<OutsideEnd> &info) { return std::string(info.param.name); });

// The users Dovecot has a session for now, one line each ("user  connections …").
int imapSessionsOf(const QString &user) {
  QProcess who;
  who.start(QStringLiteral("doveadm"), {QStringLiteral("-c"), TestServers::get().dovecotConfig, QStringLiteral("who"),
                                        QStringLiteral("-1"), user});
  if (!who.waitForFinished(10'000)) return -1;
  return int(QString::fromUtf8(who.readAllStandardOutput()).count(QStringLiteral("imap")));
}

// A refused login ends the account's IDLE watcher; signing in again through the
// inbox's banner starts a new one, so new mail shows within seconds again.
TEST(EndToEndOutbox, afterSigningInAgainNewMailArrivesByIdle) {
  const QString user = TestServers::uniqueUser(QStringLiteral("e2e-relogin"));
  const TestServers &servers = TestServers::get();
  // Signing in again finds the servers the way the first sign-in did.
  ScriptedHttpServer autoconfig;
  HostProgram program;
  serveAutoconfig(autoconfig, program);
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(QStringLiteral("wrong password")));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(
      QStringLiteral("driver.find('signInButton') !== null && driver.find('signInButton').visible"), 30'000));
  ASSERT_TRUE(program.click(QStringLiteral("signInButton")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('passwordField') !== null"), 10'000));
  // The form comes back with the address filled in: only the password is typed again.
  EXPECT_EQ(program.eval(QStringLiteral("driver.find('emailField').text")).toString(), user);
  ASSERT_TRUE(program.click(QStringLiteral("passwordField")));
  ASSERT_TRUE(program.typeText(servers.sharedPassword));
  ASSERT_TRUE(program.click(QStringLiteral("connectButton")));
  ASSERT_TRUE(
      program.waitFor(QStringLiteral("Router.location === '/inbox' && driver.find('signInButton') === null"), 30'000))
      << program.eval(QStringLiteral("Router.location")).toString().toStdString() << " "
      << program.eval(QStringLiteral("driver.find('addAccount') && driver.find('addAccount').errorText"))
             .toString()
             .toStdString();
  // The watcher's own connection, beside the synchronisation's.
  ASSERT_TRUE(waitUntil([&] { return imapSessionsOf(user) >= 2; }, 15'000)) << imapSessionsOf(user);

  {
    const std::unique_ptr<ImapClient> other = otherImapClient(user);
    await(other->append(QStringLiteral("INBOX"), plainMessage(1)));
    await(other->closeQuietly());
  }
  EXPECT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 1"), 5'000));
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
