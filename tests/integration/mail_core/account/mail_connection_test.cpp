/*
 * Exercises the account layer against the test servers: connectImap and connectSmtp take an
 * endpoint, credentials and a TLS configuration and return a client that is ready for use. A
 * refused login has to surface as MailAuthException, while a TLS failure keeps its protocol's own
 * type. The last test drives a mailbox session whose wait is pending while a second connection
 * delivers mail, and then while the session is closed, so it needs the event loop to run by hand
 * between steps.
 */
#include "account/mail_auth_exception.h"
#include "imap/imap_error.h"
#include "imap/imap_mailbox_session.h"
#include "smtp/smtp_error.h"
#include "support/engine_fixture.h"
#include "support/param_name.h"

#include <QElapsedTimer>
#include <QTimer>

namespace olvik {
namespace {

using test::await;
using test::TestServers;

// A credentials kind connectImap does not know: it connects without logging in.
class NoCredentials final : public MailCredentials {};

struct ImapRow {
  const char *name;
  ConnectionSecurity security;
  QString user;
  QString password;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ImapRow. It
// prints the name alone, leaving user and password out of the test output.
void PrintTo(const ImapRow &row, std::ostream *os) { *os << row.name; }

class ConnectImapTest : public ::testing::TestWithParam<ImapRow> {};

TEST_P(ConnectImapTest, logsInOverBothSecurities) {
  const ImapRow &row = GetParam();
  const TestServers &servers = TestServers::get();
  // The port has to match the security mode, since each mode has a port of its own.
  const int port = row.security == ConnectionSecurity::tls ? servers.imapTlsPort : servers.imapStartTlsPort;
  std::unique_ptr<ImapClient> client =
      await(connectImap(ServerEndpoint{servers.host, port, row.security},
                        std::make_shared<PasswordCredentials>(row.user, row.password), servers.sslConfiguration()));
  ASSERT_TRUE(client->isConnected());
  // A successful SELECT proves the login took place. The zero count holds only while nothing
  // delivers mail to these two shared users, so tests that append should use a unique user.
  EXPECT_EQ(await(client->select("INBOX")).exists, 0u);
  await(client->closeQuietly());
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectImapTest,
                         ::testing::Values(ImapRow{"tls", ConnectionSecurity::tls, TestServers::aliceUser(),
                                                   TestServers::alicePassword()},
                                           ImapRow{"starttls", ConnectionSecurity::starttls, TestServers::borisUser(),
                                                   TestServers::borisPassword()}),
                         test::byRowName);

TEST(ConnectImapFailureTest, refusedLoginIsMailAuthException) {
  const TestServers &servers = TestServers::get();
  try {
    await(connectImap(test::imapTls(), std::make_shared<PasswordCredentials>(TestServers::aliceUser(), "wrong"),
                      servers.sslConfiguration()));
    // Without this line a login that is wrongly accepted would let the test pass, because the
    // checks sit in the catch block.
    FAIL() << "login accepted";
  } catch (const MailAuthException &error) {
    EXPECT_FALSE(error.message().isEmpty());
    EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("MailAuthException: "));
  }
}

TEST(ConnectImapFailureTest, otherFailuresKeepTheirType) {
  const TestServers &servers = TestServers::get();
  // The test CA is not trusted here: a TLS failure, not a refused login.
  EXPECT_THROW(await(connectImap(test::imapTls(), std::make_shared<PasswordCredentials>(TestServers::aliceUser(), "x"),
                                 QSslConfiguration::defaultConfiguration())),
               ImapConnectError);
  // Unknown credentials skip the login.
  std::unique_ptr<ImapClient> client =
      await(connectImap(test::imapTls(), std::make_shared<NoCredentials>(), servers.sslConfiguration()));
  EXPECT_TRUE(client->isConnected());
  // The server refuses SELECT before authentication, which shows that no login was sent.
  EXPECT_THROW(await(client->select("INBOX")), ImapCommandError) << "not logged in";
  await(client->closeQuietly());
}

TEST(ConnectSmtpTest, authenticatesAndSends) {
  const TestServers &servers = TestServers::get();
  // Both pairs must have the same type, or the braced list cannot be deduced for the loop.
  for (const auto &[port, security] : {std::pair{servers.smtpTlsPort, ConnectionSecurity::tls},
                                       std::pair{servers.smtpStartTlsPort, ConnectionSecurity::starttls}}) {
    std::unique_ptr<SmtpClient> client =
        await(connectSmtp(ServerEndpoint{servers.host, port, security},
                          std::make_shared<PasswordCredentials>(TestServers::borisUser(), TestServers::borisPassword()),
                          servers.sslConfiguration()));
    await(client->send(TestServers::borisUser(), {"anna@olvik.test"},
                       "From: boris@olvik.test\r\nTo: anna@olvik.test\r\nSubject: hi\r\n\r\nhello\r\n"));
    await(client->quit());
  }
  EXPECT_THROW(await(connectSmtp(ServerEndpoint{servers.host, servers.smtpTlsPort, ConnectionSecurity::tls},
                                 std::make_shared<PasswordCredentials>(TestServers::borisUser(), "wrong"),
                                 servers.sslConfiguration())),
               MailAuthException);
}

// Runs a wait in the background and lets the test act while it is pending.
struct BackgroundWait {
  // Stays empty while the wait is pending, so a timeout can be told from an answer of false.
  std::optional<bool> result;
  std::exception_ptr error;
  // Stores the outcome in the struct instead of throwing it. The coroutine writes through this, so
  // the struct and the session must outlive the wait.
  QCoro::Task<> run(ImapMailboxSession *session) {
    try {
      result = co_await session->waitForChanges();
    } catch (...) {
      error = std::current_exception();
    }
  }
};

// Gives up silently after ms milliseconds; callers have to check the state themselves afterwards.
// With a condition that is never true it serves as a pause that keeps events flowing.
void spinUntil(const std::function<bool()> &done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(ImapMailboxSessionTest, idleWakesOnNewMailAndCloseEndsTheWait) {
  const QString user = TestServers::uniqueUser("idle");
  auto session = await(ImapMailboxSession::open(test::connectAs(user)));

  BackgroundWait first;
  // A QCoro task starts running at once and goes on to its first suspension, so the wait is
  // already under way when this returns.
  auto firstTask = first.run(session.get());
  spinUntil([] { return false; }, 300); // let IDLE start
  std::unique_ptr<ImapClient> other = test::connectAs(user);
  await(other->append("INBOX", test::mailFixture("koi8r_plain.eml")));
  spinUntil([&] { return first.result || first.error; });
  ASSERT_FALSE(first.error);
  // An empty optional is not equal to true, so a wait that timed out fails here too.
  EXPECT_EQ(first.result, true);

  BackgroundWait second;
  auto secondTask = second.run(session.get());
  spinUntil([] { return false; }, 300);
  // Closing while the wait is pending must end it with false, not with an exception.
  await(session->close());
  spinUntil([&] { return second.result || second.error; });
  EXPECT_EQ(second.result, false);
  // A repeated close is allowed, but a new wait on the closed session is a logic error.
  await(session->close());
  EXPECT_THROW(await(session->waitForChanges()), std::logic_error);
  await(other->closeQuietly());
}

} // namespace
} // namespace olvik
