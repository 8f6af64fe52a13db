/*
 * Checks how an e-mail address is turned into IMAP and SMTP settings, either from a built-in
 * provider preset or from an autoconfig XML file published for the domain. A local scripted HTTP
 * server stands in for the publishers: a test registers a file under one of two paths, runs
 * discover, and compares the settings or the requests the server saw. An empty result means that
 * no usable pair of servers was found.
 */
#include "features/accounts/data/account_setup.h"

#include "fakes/fake_http_server.h"
#include "support/coro_test.h"
#include "support/param_name.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using namespace std::chrono_literals;
using test::FakeAnswer;
using test::ScriptedHttpServer;

std::string config(const std::string &servers) {
  return R"(<?xml version="1.0"?><clientConfig version="1.1"><emailProvider id="example.org">)"
         R"(<domain>example.org</domain><displayName>Example</displayName>)" +
         servers + "</emailProvider></clientConfig>";
}

// The default username is a placeholder which discovery replaces with the full address; passing
// another one tests other login forms.
std::string server(const char *kind, const char *type, const char *host, int port, const char *socket,
                   const char *username = "%EMAILADDRESS%") {
  return std::string("<") + kind + " type=\"" + type + "\"><hostname>" + host + "</hostname><port>" +
         std::to_string(port) + "</port><socketType>" + socket + "</socketType><username>" + username +
         "</username><authentication>password-cleartext</authentication></" + kind + ">";
}

class AccountSetupTest : public ::testing::Test {
protected:
  AccountSetup setup(std::chrono::milliseconds timeout = 5s) {
    AccountSetup::Options options;
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(web.port());
    options.sources = {origin + QStringLiteral("/autoconfig/{domain}/config.xml?emailaddress={address}"),
                       origin + QStringLiteral("/well-known/{domain}/config.xml")};
    options.discoveryTimeout = timeout;
    return AccountSetup(options);
  }
  std::optional<ServerSettings> discover(const QString &address, std::chrono::milliseconds timeout = 5s) {
    // The object is kept in a local so that it outlives the task its discover call returns.
    AccountSetup s = setup(timeout);
    return test::await(s.discover(address));
  }

  // Each test gets a new fixture and so a new server, which means calls() holds only that test's
  // requests.
  ScriptedHttpServer web;
};

TEST_F(AccountSetupTest, presetProvidersNeedNoNetwork) {
  const auto settings = discover(QStringLiteral("Someone@Yandex.RU"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->provider, MailProvider::yandex);
  EXPECT_EQ(settings->imap, *MailProvider(MailProvider::yandex).imap());
  EXPECT_EQ(settings->smtp, *MailProvider(MailProvider::yandex).smtp());
  EXPECT_EQ(settings->username, "Someone@Yandex.RU");
  // The login form depends on the preset: here only the local part, while the Yandex one keeps the
  // whole address as typed.
  EXPECT_EQ(discover(QStringLiteral("jane@icloud.com"))->username, "jane");
  EXPECT_TRUE(web.calls().empty());
}

TEST_F(AccountSetupTest, findsTheServersAnUnknownDomainPublishes) {
  web.serve("/well-known/example.org/config.xml",
            FakeAnswer::json(200, config(server("incomingServer", "imap", "imap.%EMAILDOMAIN%", 993, "SSL") +
                                         server("outgoingServer", "smtp", "smtp.example.org", 25, "plain"))));
  const auto settings = discover(QStringLiteral("ivan@Example.org"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->provider, MailProvider::custom);
  EXPECT_EQ(settings->imap, (ServerEndpoint{"imap.example.org", 993, ConnectionSecurity::tls}));
  // Offered in clear text: used only with STARTTLS.
  EXPECT_EQ(settings->smtp, (ServerEndpoint{"smtp.example.org", 25, ConnectionSecurity::starttls}));
  EXPECT_EQ(settings->username, "ivan@Example.org");
  const auto calls = web.calls();
  // Nothing is served under the first source, so discovery also has to ask the second one, where
  // the file is.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].target, "/autoconfig/example.org/config.xml?emailaddress=ivan%40Example.org");
}

struct ConfigCase {
  const char *name;
  std::string body;
  // Holds nullopt where the file must not yield any settings.
  std::optional<ServerSettings> expected;
};

class AutoconfigFiles : public AccountSetupTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(AutoconfigFiles, giveTheirPreferredServers) {
  web.serve("/autoconfig/example.org/config.xml", FakeAnswer::json(200, GetParam().body));
  EXPECT_EQ(discover(QStringLiteral("ivan@example.org")), GetParam().expected);
}

const ServerEndpoint imapTls{"imap.example.org", 993, ConnectionSecurity::tls};
const ServerEndpoint smtpStartTls{"smtp.example.org", 587, ConnectionSecurity::starttls};

// A result needs both a usable IMAP and a usable SMTP server. In encryptedServerPreferred, port
// 993 wins although the plain 143 entry comes first, and the POP3 entry is passed over. The
// nullopt rows lack one side, name a host containing / and @, give port 99999, above the maximum
// of 65535, or are not well-formed configuration XML.
INSTANTIATE_TEST_SUITE_P(
    Table, AutoconfigFiles,
    ::testing::Values(
        ConfigCase{"localPartLogin",
                   config(server("incomingServer", "imap", "imap.example.org", 993, "SSL", "%EMAILLOCALPART%") +
                          server("outgoingServer", "smtp", "smtp.example.org", 587, "STARTTLS")),
                   ServerSettings{MailProvider::custom, imapTls, smtpStartTls, "ivan"}},
        ConfigCase{"encryptedServerPreferred",
                   config(server("incomingServer", "imap", "imap.example.org", 143, "plain") +
                          server("incomingServer", "pop3", "pop.example.org", 995, "SSL") +
                          server("incomingServer", "imap", "imap.example.org", 993, "SSL") +
                          server("outgoingServer", "smtp", "smtp.example.org", 587, "STARTTLS")),
                   ServerSettings{MailProvider::custom, imapTls, smtpStartTls, "ivan@example.org"}},
        ConfigCase{"onlyImap", config(server("incomingServer", "imap", "imap.example.org", 993, "SSL")), std::nullopt},
        ConfigCase{"onlyPop",
                   config(server("incomingServer", "pop3", "pop.example.org", 995, "SSL") +
                          server("outgoingServer", "smtp", "smtp.example.org", 587, "STARTTLS")),
                   std::nullopt},
        ConfigCase{"hostileHost",
                   config(server("incomingServer", "imap", "evil.example/x@y", 993, "SSL") +
                          server("outgoingServer", "smtp", "smtp.example.org", 587, "STARTTLS")),
                   std::nullopt},
        ConfigCase{"portOutOfRange",
                   config(server("incomingServer", "imap", "imap.example.org", 99999, "SSL") +
                          server("outgoingServer", "smtp", "smtp.example.org", 587, "STARTTLS")),
                   std::nullopt},
        ConfigCase{"notXml", "<html>parked domain</html>", std::nullopt},
        ConfigCase{"brokenXml", config("<incomingServer type=\"imap\"><hostname>x"), std::nullopt}),
    test::byRowName);

TEST_F(AccountSetupTest, discoveryGivesUpAtItsTimeLimit) {
  // The file itself is usable; it just arrives after 1500 ms against a limit of 200 ms, so only
  // the limit can explain the empty result.
  web.serve("/autoconfig/example.org/config.xml",
            FakeAnswer::json(200, config(server("incomingServer", "imap", "imap.example.org", 993, "SSL") +
                                         server("outgoingServer", "smtp", "smtp.example.org", 587, "STARTTLS")))
                .withDelay(1500ms));
  EXPECT_EQ(discover(QStringLiteral("ivan@example.org"), 200ms), std::nullopt);
}

TEST_F(AccountSetupTest, addressesWithoutAUsableDomainAreNotLookedUp) {
  // In turn: no @, nothing before the @, a domain without a dot, and a slash that would alter the
  // path built from {domain}. All are turned down before any request is sent.
  for (const char *address : {"nobody", "@example.org", "a@localhost", "a@exa/mple.org"})
    EXPECT_EQ(discover(QString::fromLatin1(address)), std::nullopt) << address;
  EXPECT_TRUE(web.calls().empty());
}

} // namespace
} // namespace olvik
