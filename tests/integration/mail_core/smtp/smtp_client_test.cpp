/*
 * Runs SmtpClient against the test SMTP server, over TLS from the start and over STARTTLS.
 * Sessions opened by connectTo follow one order: connect, authenticate, send where a test needs
 * it, then quit. Delivery is judged from outside the client, by comparing what was sent with the
 * message and envelope files that the server writes. The other tests cover a refused password,
 * addresses that must not reach the server, and a certificate that does not match the expected
 * name.
 */
#include "smtp/smtp_client.h"

#include "smtp/smtp_error.h"
#include "support/coro_test.h"
#include "support/param_name.h"
#include "support/test_servers.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

std::unique_ptr<SmtpClient> connectTo(SmtpClient::Security security) {
  const TestServers &servers = TestServers::get();
  auto client = std::make_unique<SmtpClient>(QStringLiteral("relay.olvik.test"));
  client->setResponseTimeout(std::chrono::seconds(10));
  // Each port expects one way of starting TLS, so port and security have to be chosen together.
  const int port = security == SmtpClient::Security::Tls ? servers.smtpTlsPort : servers.smtpStartTlsPort;
  // The certificate is checked against "localhost", not against the host connected to; the last
  // test passes another name here and must fail.
  await(client->connectToServer(servers.host, quint16(port), security, servers.sslConfiguration(),
                                QStringLiteral("localhost")));
  return client;
}

// The file the server saved for the message whose Message-ID is given.
QByteArray savedMessage(const QByteArray &messageId, QJsonObject *envelope) {
  const QDir dir(TestServers::get().smtpMailDir);
  // The file may appear after the client has finished, so the folder is read again up to 100 times
  // with 50 ms between, about 5 seconds. Awaiting the pause keeps the event loop running. If
  // nothing turns up, the empty result fails the caller's comparison.
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (const QString &name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files)) {
      QFile file(dir.filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = file.readAll();
      // The folder can hold other messages too. Matching up to the CRLF prevents an ID from
      // matching a longer line that merely begins with it.
      if (!bytes.contains("Message-ID: " + messageId + "\r\n")) continue;
      // The envelope lies beside the message under the same base name: dropping the four
      // characters of ".eml" turns x.eml into x.json.
      QFile json(dir.filePath(name.chopped(4) + QStringLiteral(".json")));
      if (envelope && json.open(QIODevice::ReadOnly)) *envelope = QJsonDocument::fromJson(json.readAll()).object();
      return bytes;
    }
    await(QCoro::sleepFor(std::chrono::milliseconds(50)));
  }
  return {};
}

struct Mode {
  const char *name;
  SmtpClient::Security security;
  SmtpClient::Mechanism mechanism;
};
// GoogleTest finds this by argument type and prints the row's name instead of the raw bytes of the
// struct.
void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

class SmtpSendTest : public ::testing::TestWithParam<Mode> {};

// A message with lines that start with "." must arrive byte for byte.
TEST_P(SmtpSendTest, deliversTheMessageByteForByte) {
  const Mode mode = GetParam();
  auto client = connectTo(mode.security);
  EXPECT_TRUE(client->authMechanisms().contains("PLAIN"));
  const QString user = TestServers::uniqueUser("smtp");
  await(client->authenticate(mode.mechanism, user, TestServers::get().sharedPassword));
  // The row name and the current time make the ID differ between rows and runs, so an older file
  // is not taken for this message.
  const QByteArray messageId =
      "<" + QByteArray(mode.name) + "-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "@olvik.test>";
  // A line holding a single dot ends the message in SMTP, so the client has to double each leading
  // dot and the server removes one again: "." travels as ".." and "..two" as "...two". The dot in
  // the middle of a line stays single.
  const QByteArray message = "From: a@olvik.test\r\nTo: b@olvik.test\r\nSubject: dots\r\nMessage-ID: " + messageId +
                             "\r\n\r\n.\r\n..two\r\n.leading dot\r\nmiddle . dot\r\n.\r\nend\r\n";
  // The second recipient appears in no header, so its presence in the saved envelope proves that
  // recipients come from the argument list.
  await(client->send(QStringLiteral("a@olvik.test"), {QStringLiteral("b@olvik.test"), QStringLiteral("c@olvik.test")},
                     message));
  await(client->quit());
  EXPECT_FALSE(client->isConnected());
  QJsonObject envelope;
  EXPECT_EQ(savedMessage(messageId, &envelope), message);
  EXPECT_EQ(envelope.value(QStringLiteral("mail_from")).toString(), QStringLiteral("a@olvik.test"));
  EXPECT_EQ(envelope.value(QStringLiteral("rcpt_tos")).toVariant().toStringList(),
            (QStringList{QStringLiteral("b@olvik.test"), QStringLiteral("c@olvik.test")}));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SmtpSendTest,
    ::testing::Values(Mode{"tlsPlain", SmtpClient::Security::Tls, SmtpClient::Mechanism::Plain},
                      Mode{"startTlsLogin", SmtpClient::Security::StartTls, SmtpClient::Mechanism::Login},
                      Mode{"startTlsPlain", SmtpClient::Security::StartTls, SmtpClient::Mechanism::Plain}),
    test::byRowName);

TEST(SmtpClientTest, wrongPasswordIsATypedAuthenticationFailure) {
  auto client = connectTo(SmtpClient::Security::Tls);
  // Written as try and catch because EXPECT_THROW would not give access to the reply code; 535 is
  // the SMTP reply for rejected credentials.
  try {
    await(client->loginWithPassword(TestServers::aliceUser(), QStringLiteral("wrong")));
    FAIL() << "login succeeded";
  } catch (const SmtpAuthenticationError &e) {
    EXPECT_EQ(e.code(), 535);
  }
  await(client->quit());
}

TEST(SmtpClientTest, nonAsciiPasswordLogsIn) {
  auto client = connectTo(SmtpClient::Security::StartTls);
  await(client->loginWithPassword(TestServers::borisUser(), TestServers::borisPassword()));
  await(client->quit());
}

TEST(SmtpClientTest, refusesAddressesThatWouldChangeTheCommand) {
  auto client = connectTo(SmtpClient::Security::Tls);
  await(client->loginWithPassword(TestServers::uniqueUser("bad"), TestServers::get().sharedPassword));
  // In order: a line break that would begin a second command, a space, angle brackets that would
  // close the address early, and an empty address. Each is tried as recipient and as sender, and
  // must be refused before a command is written.
  for (const QString &bad :
       {QStringLiteral("a@b.c>\r\nRCPT TO:<x@y.z"), QStringLiteral("a b@c.d"), QStringLiteral("<a@b.c>"), QString()}) {
    EXPECT_THROW(await(client->send(QStringLiteral("a@olvik.test"), {bad}, "x\r\n")), std::invalid_argument);
    EXPECT_THROW(await(client->send(bad, {QStringLiteral("b@olvik.test")}, "x\r\n")), std::invalid_argument);
  }
  // Nothing was sent: the session still takes a message.
  await(client->send(QStringLiteral("a@olvik.test"), {QStringLiteral("b@olvik.test")}, "Subject: ok\r\n\r\nok\r\n"));
  await(client->quit());
}

TEST(SmtpClientTest, refusesAServerWhoseCertificateNameDoesNotMatch) {
  const TestServers &servers = TestServers::get();
  SmtpClient client(QStringLiteral("relay.olvik.test"));
  // Even with STARTTLS, where the connection begins in plain text, a name mismatch must surface as
  // a connect error and leave no open connection behind.
  EXPECT_THROW(
      await(client.connectToServer(servers.host, quint16(servers.smtpStartTlsPort), SmtpClient::Security::StartTls,
                                   servers.sslConfiguration(), QStringLiteral("wrong.example"))),
      SmtpConnectError);
  EXPECT_FALSE(client.isConnected());
}

} // namespace
} // namespace olvik::test
