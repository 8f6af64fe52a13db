/*
 * Runs AccountSetup::verify against the test mail servers and uses the exception type to tell a
 * refused login from any other failure. The settings helper pairs each requested security mode
 * with the matching server port, and the setup helper passes in the TLS configuration that goes
 * with those servers. Each test builds its settings, starts the check and waits for it through
 * test::await, which is where a failure surfaces.
 */
#include "account/mail_auth_exception.h"
#include "features/accounts/data/account_setup.h"
#include "support/coro_test.h"
#include "support/test_servers.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::TestServers;

AccountSetup setupTrustingTheTestCa() {
  AccountSetup::Options options;
  options.ssl = TestServers::get().sslConfiguration();
  return AccountSetup(options);
}

// The port follows the security mode: tls for IMAP and starttls for SMTP give imapTlsPort and
// smtpStartTlsPort. Any mode other than tls falls to the STARTTLS port.
ServerSettings settings(ConnectionSecurity imapSecurity, ConnectionSecurity smtpSecurity, QString username) {
  const TestServers &servers = TestServers::get();
  return ServerSettings{
      MailProvider::custom,
      ServerEndpoint{servers.host,
                     imapSecurity == ConnectionSecurity::tls ? servers.imapTlsPort : servers.imapStartTlsPort,
                     imapSecurity},
      ServerEndpoint{servers.host,
                     smtpSecurity == ConnectionSecurity::tls ? servers.smtpTlsPort : servers.smtpStartTlsPort,
                     smtpSecurity},
      std::move(username)};
}

TEST(AccountSetupVerify, bothServersAcceptTheLogin) {
  const TestServers &servers = TestServers::get();
  AccountSetup setup = setupTrustingTheTestCa();
  // The two pairs are crossed, so two rounds try both servers in both modes.
  for (const auto &[imap, smtp] : {std::pair{ConnectionSecurity::tls, ConnectionSecurity::starttls},
                                   std::pair{ConnectionSecurity::starttls, ConnectionSecurity::tls}}) {
    const QString user = TestServers::uniqueUser(QStringLiteral("verify"));
    EXPECT_NO_THROW(test::await(
        setup.verify(settings(imap, smtp, user), std::make_shared<PasswordCredentials>(user, servers.sharedPassword))));
  }
  // A non-ASCII password goes through both logins.
  EXPECT_NO_THROW(test::await(
      setup.verify(settings(ConnectionSecurity::tls, ConnectionSecurity::tls, TestServers::borisUser()),
                   std::make_shared<PasswordCredentials>(TestServers::borisUser(), TestServers::borisPassword()))));
}

TEST(AccountSetupVerify, aRefusedImapLoginIsAMailAuthException) {
  AccountSetup setup = setupTrustingTheTestCa();
  EXPECT_THROW(test::await(setup.verify(
                   settings(ConnectionSecurity::tls, ConnectionSecurity::starttls, TestServers::aliceUser()),
                   std::make_shared<PasswordCredentials>(TestServers::aliceUser(), QStringLiteral("wrong")))),
               MailAuthException);
}

TEST(AccountSetupVerify, anUnreachableSmtpServerFailsAfterTheImapLogin) {
  const TestServers &servers = TestServers::get();
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  // The port has to be read before close(), because a server that isn't listening reports 0. Port
  // 0 in listen() let the system pick a free one.
  const int port = closed.serverPort();
  closed.close();
  ServerSettings target = settings(ConnectionSecurity::tls, ConnectionSecurity::tls, TestServers::aliceUser());
  target.smtp.port = port;
  AccountSetup setup = setupTrustingTheTestCa();
  try {
    test::await(setup.verify(
        target, std::make_shared<PasswordCredentials>(TestServers::aliceUser(), TestServers::alicePassword())));
    // Handlers are tried in order, so the refused-login case must stand before the general one.
    FAIL() << "no failure";
  } catch (const MailAuthException &) {
    FAIL() << "a connection failure is not a refused login";
  } catch (const std::exception &) {
  }
  Q_UNUSED(servers);
}

} // namespace
} // namespace olvik
