/*
 * Captures the debug log of real IMAP and SMTP logins and checks it from two sides: the expected
 * protocol lines are there, and passwords and message text are not. The fixture holds the capture,
 * so one log collects everything a test does over both security modes. The tests first run
 * complete sessions and only then look for protocol lines, which may come from either session.
 */
#include "account/mail_auth_exception.h"
#include "account/mail_connection.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;
using test::LogCapture;
using test::TestServers;

// Real logins against the test Dovecot and SMTP server with the wire trace on:
// every command and answer shows, no password does in any form.
class MailConnectionTrace : public ::testing::Test {
protected:
  // Whether some line of category contains every one of parts.
  bool traced(const char *category, std::initializer_list<const char *> parts) const {
    for (const QString &line : log.texts(QString::fromUtf8(category))) {
      bool all = true;
      // The parts may stand in any order, but all of them must be in the same line; a match spread
      // over two lines does not count.
      for (const char *part : parts) all = all && line.contains(QString::fromUtf8(part));
      if (all) return true;
    }
    return false;
  }
  // Looks for the password as typed, in base64, and inside the base64 of a SASL PLAIN answer. The
  // last form needs its own search because base64 depends on the position of the bytes.
  void expectNoSecretLogged(const QString &user, const QString &password) const {
    // SASL PLAIN joins an empty identity, the user and the password with NUL bytes. User a with
    // password b gives 00 61 00 62, or AGEAYg== in base64. The first NUL is built by count because
    // a "\0" literal would be read as an empty string.
    const QByteArray plain = (QByteArray(1, '\0') + user.toUtf8() + '\0' + password.toUtf8()).toBase64();
    for (const QString &secret :
         {password, QString::fromLatin1(password.toUtf8().toBase64()), QString::fromLatin1(plain)})
      EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    // An empty log would pass every search above, so the capture itself has to be proved.
    EXPECT_FALSE(log.lines().isEmpty());
  }

  // The rules switch on both debug categories; without them there would be no trace lines to
  // check.
  LogCapture log{QStringLiteral("olvik.imap.debug=true\nolvik.smtp.debug=true")};
};

TEST_F(MailConnectionTrace, imapLoginsShowTheirCommandsButNeverThePassword) {
  const TestServers &servers = TestServers::get();
  for (const auto &[port, security, user, password] :
       {std::tuple{servers.imapTlsPort, ConnectionSecurity::tls, TestServers::aliceUser(),
                   TestServers::alicePassword()},
        // A non-ASCII password travels as a literal.
        std::tuple{servers.imapStartTlsPort, ConnectionSecurity::starttls, TestServers::borisUser(),
                   TestServers::borisPassword()}}) {
    std::unique_ptr<ImapClient> client =
        await(connectImap(ServerEndpoint{servers.host, port, security},
                          std::make_shared<PasswordCredentials>(user, password), servers.sslConfiguration()));
    await(client->select(QStringLiteral("INBOX")));
    await(client->closeQuietly());
    // Checked inside the loop because the two passes use different users and passwords.
    expectNoSecretLogged(user, password);
  }
  // No refused login here: Dovecot slows every later login from this address
  // after one; the scripted tests cover the refusal's trace.
  EXPECT_TRUE(traced("olvik.imap", {"connecting to", "(TLS)"}));
  EXPECT_TRUE(traced("olvik.imap", {"S: * OK"}));
  // Client lines are matched in two pieces because the IMAP command tag stands between the prefix
  // and the command.
  EXPECT_TRUE(traced("olvik.imap", {"C: ", " STARTTLS"}));
  EXPECT_TRUE(traced("olvik.imap", {"C: ", " LOGIN [redacted]"}));
  EXPECT_TRUE(traced("olvik.imap", {"C: ", " SELECT \"INBOX\""}));
  EXPECT_TRUE(traced("olvik.imap", {"C: ", " LOGOUT"}));
}

TEST_F(MailConnectionTrace, smtpLoginsShowTheirCommandsButNeverThePassword) {
  const TestServers &servers = TestServers::get();
  for (const auto &[port, security] : {std::pair{servers.smtpTlsPort, ConnectionSecurity::tls},
                                       std::pair{servers.smtpStartTlsPort, ConnectionSecurity::starttls}}) {
    std::unique_ptr<SmtpClient> client =
        await(connectSmtp(ServerEndpoint{servers.host, port, security},
                          std::make_shared<PasswordCredentials>(TestServers::borisUser(), TestServers::borisPassword()),
                          servers.sslConfiguration()));
    // The body is a unique phrase, so the later search for it can only hit if message content was
    // logged.
    await(client->send(TestServers::borisUser(), {QStringLiteral("anna@olvik.test")},
                       "Subject: trace\r\n\r\nbody-that-stays-private\r\n"));
    await(client->quit());
  }
  // The refused login supplies the 535 answer looked for below and a second password that must
  // stay out of the log.
  EXPECT_THROW(await(connectSmtp(ServerEndpoint{servers.host, servers.smtpTlsPort, ConnectionSecurity::tls},
                                 std::make_shared<PasswordCredentials>(TestServers::borisUser(), "wrong-secret-9"),
                                 servers.sslConfiguration())),
               MailAuthException);
  expectNoSecretLogged(TestServers::borisUser(), TestServers::borisPassword());
  EXPECT_FALSE(log.contains(QStringLiteral("wrong-secret-9")));
  EXPECT_FALSE(log.contains(QStringLiteral("body-that-stays-private")));

  EXPECT_TRUE(traced("olvik.smtp", {"S: 220"}));
  EXPECT_TRUE(traced("olvik.smtp", {"C: EHLO "}));
  // Only the second pass of the loop can produce this line, since the first one uses TLS from the
  // start.
  EXPECT_TRUE(traced("olvik.smtp", {"C: STARTTLS"}));
  EXPECT_TRUE(traced("olvik.smtp", {"C: AUTH PLAIN [redacted]"}));
  EXPECT_TRUE(traced("olvik.smtp", {"S: 535"}));
  EXPECT_TRUE(traced("olvik.smtp", {"C: MAIL FROM:<boris@olvik.test>"}));
  // The trace gives the size of the message in place of its content.
  EXPECT_TRUE(traced("olvik.smtp", {"C: <message, ", " bytes>"}));
  EXPECT_TRUE(traced("olvik.smtp", {"C: QUIT"}));
}

} // namespace
} // namespace olvik
