/*
 * Checks the test servers themselves with a bare QSslSocket, so a fault in their setup shows up
 * apart from the mail clients. Each row names a port, the expected greeting and, for STARTTLS, the
 * first command. The test then encrypts either at once or after the plain-text exchange, with the
 * certificate verified in both cases.
 */
#include "support/test_servers.h"

#include "support/param_name.h"

#include <QSslSocket>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// Waits until a whole line has arrived, at most 5 seconds for each piece of data. A timeout or
// closed connection gives an empty line, which fails the callers' prefix checks.
QByteArray readLine(QSslSocket &socket) {
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(5000)) return {};
  return socket.readLine();
}

struct Case {
  const char *name;
  // A pointer to member, so a row only says which port to use; the number is read from the running
  // servers inside the test.
  int TestServers::*port;
  bool startTls;
  QByteArray greeting;
  // For IMAP this is the STARTTLS command itself; for SMTP it is the EHLO that has to come before
  // it.
  QByteArray startTlsCommand;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class TestServersAnswer : public ::testing::TestWithParam<Case> {};

// Later tests rely on these servers: each must greet over TLS that verifies
// against the generated CA (and its host name), directly or after STARTTLS.
TEST_P(TestServersAnswer, greetsOverVerifiedTls) {
  const Case c = GetParam();
  const TestServers &servers = TestServers::get();
  QSslSocket socket;
  socket.setSslConfiguration(servers.sslConfiguration());
  socket.setPeerVerifyName(QStringLiteral("localhost"));
  if (c.startTls) {
    socket.connectToHost(servers.host, quint16(servers.*c.port));
    ASSERT_TRUE(socket.waitForConnected(5000));
    ASSERT_TRUE(readLine(socket).startsWith(c.greeting));
    socket.write(c.startTlsCommand);
    if (c.greeting == "220") { // SMTP: EHLO first, then STARTTLS
      QByteArray line;
      // Multi-line SMTP replies mark every line but the last with a hyphen after the code: "250-"
      // continues, "250 " ends. All of them must be read, or the answer to STARTTLS would be
      // confused with a leftover line. An empty line from a timeout also ends the loop.
      do line = readLine(socket);
      while (line.size() > 3 && line[3] == '-');
      socket.write("STARTTLS\r\n");
    }
    const QByteArray answer = readLine(socket);
    ASSERT_TRUE(answer.contains("OK") || answer.startsWith("220")) << answer.toStdString();
    // The handshake may start only after the server has agreed, so the reply is read first.
    socket.startClientEncryption();
    ASSERT_TRUE(socket.waitForEncrypted(5000)) << socket.errorString().toStdString();
  } else {
    socket.connectToHostEncrypted(servers.host, quint16(servers.*c.port), QStringLiteral("localhost"));
    ASSERT_TRUE(socket.waitForEncrypted(5000)) << socket.errorString().toStdString();
    EXPECT_TRUE(readLine(socket).startsWith(c.greeting));
  }
  EXPECT_TRUE(socket.sslHandshakeErrors().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TestServersAnswer,
    ::testing::Values(Case{"imaps", &TestServers::imapTlsPort, false, "* OK", {}},
                      Case{"imap_starttls", &TestServers::imapStartTlsPort, true, "* OK", "a1 STARTTLS\r\n"},
                      Case{"smtps", &TestServers::smtpTlsPort, false, "220", {}},
                      Case{"smtp_starttls", &TestServers::smtpStartTlsPort, true, "220", "EHLO olvik.test\r\n"}),
    test::byRowName);

} // namespace
} // namespace olvik::test
