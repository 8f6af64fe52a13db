/*
 * Checks the text a user gets when an IMAP or SMTP connection cannot be set up. Each protocol has
 * a table of targets, and textFor tries one target and turns the outcome into a string: the
 * described error, a marker for a wrong exception type, or a marker for an unexpected success. The
 * test then needs only one string comparison per row, and the certificate rows differ from a
 * working setup just in leaving out the test CA.
 */
#include "imap/imap_client.h"
#include "imap/imap_error.h"
#include "shared/domain/mail_error_text.h"
#include "smtp/smtp_client.h"
#include "smtp/smtp_error.h"
#include "support/coro_test.h"
#include "support/test_servers.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::TestServers;

// What the user reads when connecting fails, with the real clients against
// the real servers: the failure must keep its kind all the way to the text.

const QString kTls = QStringLiteral("Не удалось установить защищённое соединение с сервером.");
const QString kUnknownHost = QStringLiteral("Сервер не найден. Проверьте адрес сервера.");
const QString kNoConnection = QStringLiteral("Нет связи с почтовым сервером. Проверьте интернет.");

// Listening without a port number lets the system pick a free one. The number is read before the
// destructor closes the socket, so a later connect to it is refused unless something else takes
// the port in between.
quint16 closedPort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost);
  return server.serverPort(); // closed again when the server goes
}

// The tables fill this by position, so the two adjacent bools must keep their order: startTls
// first, then trustTestCa.
struct Target {
  const char *name;
  QString host;
  quint16 port;
  bool startTls;
  bool trustTestCa;
  QString expected;
};

// ConnectError appears in no parameter and cannot be deduced, so callers name both template
// arguments.
template <typename Client, typename ConnectError>
QString textFor(const Target &target, Client &client) {
  const TestServers &servers = TestServers::get();
  // The default configuration does not know the test CA, which turns a reachable server into an
  // untrusted one.
  const QSslConfiguration ssl =
      target.trustTestCa ? servers.sslConfiguration() : QSslConfiguration::defaultConfiguration();
  client.setResponseTimeout(std::chrono::seconds(10));
  try {
    test::await(client.connectToServer(target.host, target.port,
                                       target.startTls ? Client::Security::StartTls : Client::Security::Tls, ssl,
                                       QStringLiteral("localhost")));
  } catch (const ConnectError &e) {
    return describeMailError(e);
  } catch (const std::exception &e) {
    // This matches no expected text, so an exception of another type fails the row and shows its
    // reason.
    return QStringLiteral("unexpected failure: ") + QString::fromUtf8(e.what());
  }
  return QStringLiteral("connected");
}

TEST(ConnectFailureTextTest, imapFailuresKeepTheirKind) {
  const TestServers &servers = TestServers::get();
  // The .invalid domain is reserved and never resolves. The plain-port row speaks TLS at once to
  // the port that expects STARTTLS.
  const std::vector<Target> rows{
      {"unknown host", "imap.olvik-test.invalid", 993, false, true, kUnknownHost},
      {"TLS to a plain port", servers.host, quint16(servers.imapStartTlsPort), false, true, kTls},
      {"untrusted certificate", servers.host, quint16(servers.imapTlsPort), false, false, kTls},
      {"untrusted certificate after STARTTLS", servers.host, quint16(servers.imapStartTlsPort), true, false, kTls},
      {"refused", "127.0.0.1", closedPort(), false, true, kNoConnection},
  };
  for (const Target &row : rows) {
    // A new client per row keeps one failed connection from influencing the next.
    ImapClient client;
    const QString text = textFor<ImapClient, ImapConnectError>(row, client);
    EXPECT_EQ(text, row.expected) << row.name;
  }
}

TEST(ConnectFailureTextTest, smtpFailuresKeepTheirKind) {
  const TestServers &servers = TestServers::get();
  const std::vector<Target> rows{
      {"unknown host", "smtp.olvik-test.invalid", 465, false, true, kUnknownHost},
      {"TLS to a plain port", servers.host, quint16(servers.smtpStartTlsPort), false, true, kTls},
      {"untrusted certificate", servers.host, quint16(servers.smtpTlsPort), false, false, kTls},
      {"untrusted certificate after STARTTLS", servers.host, quint16(servers.smtpStartTlsPort), true, false, kTls},
      {"refused", "127.0.0.1", closedPort(), false, true, kNoConnection},
  };
  for (const Target &row : rows) {
    SmtpClient client(QStringLiteral("olvik.test"));
    const QString text = textFor<SmtpClient, SmtpConnectError>(row, client);
    EXPECT_EQ(text, row.expected) << row.name;
  }
}

} // namespace
} // namespace olvik
