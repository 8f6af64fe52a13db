/*
 * Feeds mailto links to a real running program and checks which compose pages come up and what
 * they hold. One test hands links over from second launches to an instance already on its inbox;
 * the other puts the link in the start arguments while no account exists, then adds one through
 * the window. The helpers only build JavaScript text, which does nothing until HostProgram's eval
 * or waitFor runs it inside the program. Seeded accounts, environment and arguments are therefore
 * set before start(), and everything later goes through those expressions, mouse clicks, typed
 * text or another launch.
 */
#include "app/page_stack_model.h"
#include "fakes/fake_http_server.h"
#include "features/compose/presentation/recipient_field_model.h"
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/host_program.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// An expression, not a result: each use looks the controller up anew, and it is null while no
// compose page is open. Tests append a property to it, such as ".subject", so they check for null
// first.
const QString kCompose = QStringLiteral("driver.find('composeController')");

// Builds an expression for the address in the field's first row, or '' when the field has no
// recipients, so that a missing one fails as a plain mismatch. For "to", the inner function
// receives driver.find('composeController').to as m. The role goes in as a number taken from the
// C++ enum.
QString firstAddress(const QString &field) {
  return QStringLiteral("(function(m) { return m.count > 0 ? m.data(m.index(0, 0), %1) : ''; })(%2.%3)")
      .arg(int(RecipientFieldModel::EmailRole))
      .arg(kCompose, field);
}

// The number of compose pages open above the shell.
QString composePages() {
  // Only an exact '/compose' location counts. The text is wrapped as a function call, so a
  // comparison such as " === 2" can be appended for waitFor.
  return QStringLiteral("(function() { let n = 0; for (let i = 0; i < Router.pages.count; ++i)"
                        " if (Router.pages.data(Router.pages.index(i, 0), %1) === '/compose') ++n;"
                        " return n; })()")
      .arg(int(PageStackModel::LocationRole));
}

// The desktop starts the program again for a mailto link while it runs: the
// running instance opens the compose page with the link's fields, and the
// second launch ends at once with success. A launch without a link only
// raises the window; another link opens a second compose page above the first.
TEST(EndToEndMailto, aSecondLaunchHandsItsLinkToTheRunningInstanceAndLeaves) {
  const QString user = TestServers::uniqueUser(QStringLiteral("mailto"));
  HostProgram program;
  // With an account seeded the program opens on the inbox; without one it would stop at the
  // welcome page, as the next test shows.
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox'"), 30'000));

  EXPECT_EQ(program.launchAgain({QStringLiteral("mailto:a@b.ru?subject=Привет&body=Добрый день")}), 0)
      << program.errors().toStdString();
  // The second launch's exit code does not tell that the page is already up in the first process,
  // hence the wait.
  ASSERT_TRUE(program.waitFor(kCompose + QStringLiteral(" !== null"), 15'000));
  EXPECT_EQ(program.eval(QStringLiteral("Router.location")).toString(), QStringLiteral("/compose"));
  EXPECT_EQ(program.eval(kCompose + QStringLiteral(".to.count")).toInt(), 1);
  EXPECT_EQ(program.eval(firstAddress(QStringLiteral("to"))).toString(), QStringLiteral("a@b.ru"));
  EXPECT_EQ(program.eval(kCompose + QStringLiteral(".subject")).toString(), QStringLiteral("Привет"));
  // Only the beginning is compared, so the page may put more text below the link's body.
  EXPECT_TRUE(program.eval(kCompose + QStringLiteral(".body")).toString().startsWith(QStringLiteral("Добрый день")));

  EXPECT_EQ(program.launchAgain({}), 0) << program.errors().toStdString();
  EXPECT_TRUE(program.running());
  // Still one page: the launch without a link added none.
  EXPECT_EQ(program.eval(composePages()).toInt(), 1);

  // URI schemes are case-insensitive, so the upper-case form has to work too.
  EXPECT_EQ(program.launchAgain({QStringLiteral("MAILTO:second@b.ru?subject=Второе")}), 0);
  ASSERT_TRUE(program.waitFor(composePages() + QStringLiteral(" === 2"), 15'000));
  // The newest page is the last row of the stack, and its fields are read from there because
  // kCompose still finds the first page, as the check below relies on.
  EXPECT_EQ(program
                .eval(QStringLiteral("Router.pages.data(Router.pages.index(Router.pages.count - 1, 0), %1).subject")
                          .arg(int(PageStackModel::ExtraRole)))
                .toString(),
            QStringLiteral("Второе"));
  EXPECT_EQ(program.eval(kCompose + QStringLiteral(".subject")).toString(), QStringLiteral("Привет"))
      << "the first page keeps what it had";
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

// A link the program is started with before any mailbox exists waits in the
// host; once the user adds a mailbox through the window, it opens.
TEST(EndToEndMailto, aLinkGivenBeforeAnyAccountWaitsUntilOneIsAdded) {
  const TestServers &servers = TestServers::get();
  const QString user = TestServers::uniqueUser(QStringLiteral("mailto-first"));
  ScriptedHttpServer autoconfig;
  // Answers the server lookup with the test servers' host and ports. arg() replaces only a percent
  // sign followed by digits, so %1 is filled in both places while %EMAILADDRESS% reaches the
  // program untouched.
  autoconfig.serve("/mail/config-v1.1.xml", FakeAnswer::json(200, QStringLiteral(R"(<?xml version="1.0"?>
<clientConfig version="1.1"><emailProvider id="olvik.test"><domain>olvik.test</domain>
<incomingServer type="imap"><hostname>%1</hostname><port>%2</port><socketType>SSL</socketType>
<username>%EMAILADDRESS%</username><authentication>password-cleartext</authentication></incomingServer>
<outgoingServer type="smtp"><hostname>%1</hostname><port>%3</port><socketType>SSL</socketType>
<username>%EMAILADDRESS%</username><authentication>password-cleartext</authentication></outgoingServer>
</emailProvider></clientConfig>)")
                                                                      .arg(servers.host)
                                                                      .arg(servers.imapTlsPort)
                                                                      .arg(servers.smtpTlsPort)
                                                                      .toStdString()));

  HostProgram program;
  program.setEnvironment(
      QStringLiteral("OLVIK_E2E_AUTOCONFIG"),
      QStringLiteral("http://127.0.0.1:%1/mail/config-v1.1.xml?emailaddress={address}").arg(autoconfig.port()));
  program.setArguments({QStringLiteral("mailto:friend@example.org?subject=Встреча")});
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_EQ(program.eval(QStringLiteral("Router.location")).toString(), QStringLiteral("/welcome"));
  // The link must not open a page while there is no account to write from.
  EXPECT_EQ(program.eval(kCompose + QStringLiteral(" === null")).toBool(), true);

  ASSERT_TRUE(program.click(QStringLiteral("providerCard-custom")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('emailField') !== null && driver.find('emailField').visible"),
                              10'000));
  // Typed text needs a focused field, so each field is clicked first.
  ASSERT_TRUE(program.click(QStringLiteral("emailField")));
  ASSERT_TRUE(program.typeText(user));
  ASSERT_TRUE(program.click(QStringLiteral("passwordField")));
  ASSERT_TRUE(program.typeText(servers.sharedPassword));
  ASSERT_TRUE(program.click(QStringLiteral("connectButton")));

  // Covers the whole way from the lookup and sign-in to the waiting link being opened. On failure
  // the form's own error text is printed, if the form is still there.
  ASSERT_TRUE(program.waitFor(kCompose + QStringLiteral(" !== null"), 45'000))
      << program.eval(QStringLiteral("driver.find('addAccount') && driver.find('addAccount').errorText"))
             .toString()
             .toStdString();
  EXPECT_EQ(program.eval(firstAddress(QStringLiteral("to"))).toString(), QStringLiteral("friend@example.org"));
  EXPECT_EQ(program.eval(kCompose + QStringLiteral(".subject")).toString(), QStringLiteral("Встреча"));
  // The waiting link is opened once, not again for a later step of the sign-in.
  EXPECT_EQ(program.eval(composePages()).toInt(), 1);
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
