/*
 * Plays a scripted server against the client and checks two outputs, the bytes written to the
 * device and the lines captured from the debug log. The fixture completes the greeting and
 * capability exchange first. A test then starts a client task, feeds it replies one at a time with
 * pauses between them, awaits the task and only then reads the log.
 */
#include "fakes/scripted_device.h"
#include "smtp/smtp_client.h"
#include "smtp/smtp_error.h"
#include "support/coro_test.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QCoroTimer>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// The SMTP wire trace against a scripted server: the AUTH exchanges and the
// message itself never reach a log line; the commands and replies do.
class SmtpClientTrace : public ::testing::Test {
protected:
  // The capability reply is held back until spin() has let the client read the greeting. The final
  // takeWritten() discards the handshake bytes, so a test compares only its own commands.
  void SetUp() override {
    device.serverSends("220 fake ESMTP\r\n");
    auto connecting = client.connectToDevice(&device);
    spin();
    device.serverSends("250-fake\r\n250-AUTH PLAIN LOGIN XOAUTH2\r\n250 8BITMIME\r\n");
    await(std::move(connecting));
    device.takeWritten();
  }
  // Gives a suspended client coroutine time to read the last reply and write its next command.
  static void spin() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    await(QCoro::sleepFor(std::chrono::milliseconds(5)));
  }
  // Compares whole lines but not their order, and extra log lines do not fail it.
  void expectTraced(std::initializer_list<const char *> expected) const {
    const QStringList lines = log.wire(QStringLiteral("olvik.smtp"));
    for (const char *line : expected)
      EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << lines.join('\n').toStdString();
  }

  // Declared first, so capture starts before the client exists and ends after it is destroyed.
  LogCapture log{QStringLiteral("olvik.smtp.debug=true")};
  ScriptedDevice device;
  SmtpClient client{QStringLiteral("relay.olvik.test")};
};

TEST_F(SmtpClientTrace, xoauth2TokenNeverReachesTheLog) {
  const QString token = QStringLiteral("ya29.smtp-secret-token");
  auto task = client.loginWithOAuth(QStringLiteral("user@gmail.com"), token);
  // The literals stay split because "\x01auth" would take the "a" as another hex digit of the
  // escape.
  const QByteArray initial =
      ("user=user@gmail.com\x01" + QByteArray("auth=Bearer ") + token.toUtf8() + "\x01\x01").toBase64();
  EXPECT_EQ(device.takeWritten(), "AUTH XOAUTH2 " + initial + "\r\n");
  // The 334 carries the error as a challenge, and the client has to answer with an empty line
  // before the final 535 comes.
  device.serverSends("334 eyJzdGF0dXMiOiI0MDAifQ==\r\n");
  spin();
  EXPECT_EQ(device.takeWritten(), "\r\n");
  device.serverSends("535 5.7.8 Username and Password not accepted\r\n");
  EXPECT_THROW(await(std::move(task)), SmtpAuthenticationError);
  EXPECT_FALSE(log.contains(token));
  EXPECT_FALSE(log.contains(QString::fromLatin1(initial.left(40))));
  expectTraced({"C: AUTH XOAUTH2 [redacted]",
                "S: 334 eyJzdGF0dXMiOiI0MDAifQ==", "C: ", "S: 535 5.7.8 Username and Password not accepted"});
}

TEST_F(SmtpClientTrace, loginExchangeHidesTheUserAndPassword) {
  auto task = client.authenticate(SmtpClient::Mechanism::Login, QStringLiteral("alice"), QStringLiteral("s3cret-pw"));
  device.serverSends("334 VXNlcm5hbWU6\r\n");
  spin();
  device.serverSends("334 UGFzc3dvcmQ6\r\n");
  spin();
  device.serverSends("235 2.7.0 Authentication successful\r\n");
  await(std::move(task));
  const QByteArray written =
      "AUTH LOGIN\r\n" + QByteArray("alice").toBase64() + "\r\n" + QByteArray("s3cret-pw").toBase64() + "\r\n";
  EXPECT_EQ(device.takeWritten(), written);
  for (const QByteArray &secret :
       {QByteArray("s3cret-pw"), QByteArray("s3cret-pw").toBase64(), QByteArray("alice").toBase64()})
    EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret.toStdString();
  expectTraced({"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: [redacted]", "S: 235 2.7.0 Authentication successful"});
}

TEST_F(SmtpClientTrace, messageShowsOnlyAsItsSize) {
  auto task = client.send(QStringLiteral("a@olvik.test"), {QStringLiteral("b@olvik.test")},
                          "Subject: hi\r\n\r\nsecret body words\r\n");
  for (const char *reply : {"250 2.1.0 Ok\r\n", "250 2.1.5 Ok\r\n", "354 go ahead\r\n", "250 2.0.0 queued\r\n"}) {
    spin();
    device.serverSends(reply);
  }
  await(std::move(task));
  EXPECT_FALSE(log.contains(QStringLiteral("secret body words")));
  EXPECT_FALSE(log.contains(QStringLiteral("Subject: hi")));
  // 37 is the 34 bytes of the message plus 3 for the closing dot and its line end.
  expectTraced({"C: MAIL FROM:<a@olvik.test>", "C: RCPT TO:<b@olvik.test>", "C: DATA", "S: 354 go ahead",
                "C: <message, 37 bytes>", "S: 250 2.0.0 queued"});
}

} // namespace
} // namespace olvik::test
