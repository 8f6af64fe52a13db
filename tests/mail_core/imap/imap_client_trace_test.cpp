/*
 * Runs IMAP dialogues with debug logging on and reads back the captured log. The tests check two
 * sides: the expected trace lines must be there word for word, and secrets or message text must
 * not appear. The log capture has to exist before the client is made, and the dialogue has to
 * finish before the lines are read.
 */
#include "fakes/scripted_device.h"
#include "imap/imap_client.h"
#include "imap/imap_error.h"
#include "support/coro_test.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QCoroTimer>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// The IMAP wire trace against a scripted server: every command and answer is
// traced, and no secret or message text reaches a log line.
class ImapClientTrace : public ::testing::Test {
protected:
  // Whatever was written while connecting is thrown away, so later checks see only the commands of
  // the test.
  void connect(const QByteArray &capabilities) {
    device.serverSends("* OK [CAPABILITY " + capabilities + "] Fake ready\r\n");
    await(client.connectToDevice(&device));
    device.takeWritten();
  }
  // One pass of the event loop may not be enough, as handling one event can queue the next; the
  // short sleep also lets timers run.
  static void spin() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    await(QCoro::sleepFor(std::chrono::milliseconds(5)));
  }

  LogCapture log{QStringLiteral("olvik.imap.debug=true")}; // before the client, which decides on tracing when made
  ScriptedDevice device;
  ImapClient client;
};

TEST_F(ImapClientTrace, xoauth2TokenNeverReachesTheLogWhileTheExchangeDoes) {
  connect("IMAP4rev1 AUTH=XOAUTH2"); // no SASL-IR: the token goes after the server's "+"
  const QString token = QStringLiteral("ya29.very-secret-token");
  auto task = client.authenticateXOAuth2(QStringLiteral("user@gmail.com"), token);
  const QByteArray initial =
      ("user=user@gmail.com\x01" + QByteArray("auth=Bearer ") + token.toUtf8() + "\x01\x01").toBase64();
  EXPECT_EQ(device.takeWritten(), "a1 AUTHENTICATE XOAUTH2\r\n");
  device.serverSends("+ \r\n");
  spin();
  EXPECT_EQ(device.takeWritten(), initial + "\r\n");
  // The client answers this error report with an empty line, which is the bare "C: " expected in
  // the trace below.
  device.serverSends("+ eyJzdGF0dXMiOiI0MDAifQ==\r\n");
  spin();
  device.serverSends("a1 NO [AUTHENTICATIONFAILED] Invalid credentials\r\n");
  EXPECT_THROW(await(std::move(task)), ImapAuthenticationError);

  // The token is looked for in clear, in its base64 form and as the first 40 characters of that
  // form, so that a shortened log line would be noticed as well.
  for (const QString &secret : {token, QString::fromLatin1(initial), QString::fromLatin1(initial.left(40))})
    EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
  const QStringList lines = log.wire(QStringLiteral("olvik.imap"));
  // The exchange stays readable: the step that carried the token still has its line, with a
  // placeholder for the content.
  for (const char *expected : {"C: a1 AUTHENTICATE XOAUTH2", "S: + ", "C: [redacted]",
                               "C: ", "S: a1 NO [AUTHENTICATIONFAILED] Invalid credentials"})
    EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << "\n" << lines.join('\n').toStdString();
}

TEST_F(ImapClientTrace, inlineXoauth2AndLoginShowOnlyTheirVerbs) {
  connect("IMAP4rev1 SASL-IR AUTH=XOAUTH2");
  auto oauth = client.authenticateXOAuth2(QStringLiteral("u@x.org"), QStringLiteral("token-123"));
  device.serverSends("a1 OK [CAPABILITY IMAP4rev1] in\r\n");
  await(std::move(oauth));
  device.takeWritten();
  // A password with CR LF travels as a literal; neither form may show.
  auto login = client.login(QStringLiteral("u@x.org"), QStringLiteral("pass\r\nword"));
  device.serverSends("+ go ahead\r\n");
  spin();
  EXPECT_EQ(device.takeWritten(), "a2 LOGIN \"u@x.org\" {10}\r\npass\r\nword\r\n");
  device.serverSends("a2 OK [CAPABILITY IMAP4rev1] in\r\n");
  await(std::move(login));
  const QStringList lines = log.wire(QStringLiteral("olvik.imap"));
  EXPECT_TRUE(lines.contains(QStringLiteral("C: a1 AUTHENTICATE XOAUTH2 [redacted]")))
      << lines.join('\n').toStdString();
  // The user name is withheld along with the password, and the literal's size does not show
  // either: nothing follows the verb but the placeholder.
  EXPECT_TRUE(lines.contains(QStringLiteral("C: a2 LOGIN [redacted]"))) << lines.join('\n').toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("token-123")));
  EXPECT_FALSE(log.contains(QStringLiteral("pass")));
  EXPECT_FALSE(log.contains(QStringLiteral("u@x.org")));
}

TEST_F(ImapClientTrace, messageTextShowsOnlyAsItsSizeBothWays) {
  connect("IMAP4rev1 LITERAL+");
  auto fetch = client.uidFetch(QStringLiteral("7"), QStringLiteral("(UID BODY.PEEK[TEXT] BODY.PEEK[HEADER])"));
  // The same answer carries text in both forms. The quoted body is 17 bytes and is traced as "<17
  // bytes>"; the header is a literal of 25 bytes, of which only the announcement {25} shows. What
  // follows the literal, the closing parenthesis, gets a trace line of its own.
  device.serverSends(
      "* 1 FETCH (UID 7 BODY[TEXT] \"quoted body words\" BODY[HEADER] {25}\r\nSubject: literal header\r\n)\r\n"
      "a1 OK done\r\n");
  EXPECT_EQ(await(std::move(fetch)).size(), 1);
  // 36 bytes with all line ends. The trace gives the size as {36}, and the message itself is left
  // out.
  auto append = client.append(QStringLiteral("Sent"), "Subject: hi\r\n\r\nappended body words\r\n");
  device.serverSends("a2 OK [APPENDUID 1 5] done\r\n");
  await(std::move(append));

  for (const char *text : {"quoted body words", "literal header", "appended body words"})
    EXPECT_FALSE(log.contains(QString::fromUtf8(text))) << text;
  const QStringList lines = log.wire(QStringLiteral("olvik.imap"));
  for (const char *expected : {"C: a1 UID FETCH 7 (UID BODY.PEEK[TEXT] BODY.PEEK[HEADER])",
                               "S: * 1 FETCH (UID 7 BODY[TEXT] \"<17 bytes>\" BODY[HEADER] {25}", "S: )",
                               "C: a2 APPEND \"Sent\" {36}", "S: a2 OK [APPENDUID 1 5] done"})
    EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << "\n" << lines.join('\n').toStdString();
}

} // namespace
} // namespace olvik::test
