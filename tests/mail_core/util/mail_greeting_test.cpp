#include "fakes/scripted_device.h"
#include "imap/imap_client.h"
#include "imap/imap_error.h"
#include "smtp/smtp_client.h"
#include "smtp/smtp_error.h"
#include "support/coro_test.h"
#include "support/param_name.h"

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// What a client makes of the first words at a port: a peer that greets in
// another protocol (a wrong port) or never greets at all is told apart from a
// lost network, so the user is told which setting to check.
struct GreetingRow {
  const char *name;
  QByteArray greeting;                // empty: the peer stays silent
  std::optional<ConnectFailure> imap; // none: the connection succeeds
  std::optional<ConnectFailure> smtp;
};
void PrintTo(const GreetingRow &row, std::ostream *os) { *os << row.name; }

class MailGreeting : public ::testing::TestWithParam<GreetingRow> {};

template <typename Error, typename Connect>
std::optional<ConnectFailure> failureOf(Connect connect) {
  try {
    connect();
  } catch (const Error &error) {
    return error.failure();
  }
  return std::nullopt;
}

TEST_P(MailGreeting, imapClientNamesWhatAnsweredAtThePort) {
  const GreetingRow row = GetParam();
  ScriptedDevice device;
  ImapClient client;
  client.setResponseTimeout(std::chrono::milliseconds(100));
  if (!row.greeting.isEmpty()) device.serverSends(row.greeting);
  EXPECT_EQ(failureOf<ImapConnectError>([&] { await(client.connectToDevice(&device)); }), row.imap);
}

TEST_P(MailGreeting, smtpClientNamesWhatAnsweredAtThePort) {
  const GreetingRow row = GetParam();
  ScriptedDevice device;
  SmtpClient client(QStringLiteral("client.example"));
  client.setResponseTimeout(std::chrono::milliseconds(100));
  if (!row.greeting.isEmpty()) device.serverSends(row.greeting);
  if (row.greeting.startsWith("220 ")) device.serverSends("250 hello\r\n");
  EXPECT_EQ(failureOf<SmtpConnectError>([&] { await(client.connectToDevice(&device)); }), row.smtp);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, MailGreeting,
    ::testing::Values(
        GreetingRow{"imapServer", "* OK [CAPABILITY IMAP4rev1] ready\r\n", std::nullopt, ConnectFailure::notMailServer},
        GreetingRow{"smtpServer", "220 mx.example ESMTP ready\r\n", ConnectFailure::notMailServer, std::nullopt},
        GreetingRow{"webServer", "HTTP/1.1 400 Bad Request\r\n\r\n", ConnectFailure::notMailServer,
                    ConnectFailure::notMailServer},
        GreetingRow{"sshServer", "SSH-2.0-OpenSSH_9.2\r\n", ConnectFailure::notMailServer,
                    ConnectFailure::notMailServer},
        GreetingRow{"silent", "", ConnectFailure::silent, ConnectFailure::silent},
        GreetingRow{"imapBusy", "* BYE busy\r\n", ConnectFailure::network, ConnectFailure::notMailServer},
        GreetingRow{"smtpBusy", "554 no service\r\n", ConnectFailure::notMailServer, ConnectFailure::network}),
    test::byRowName);

} // namespace
} // namespace olvik::test
