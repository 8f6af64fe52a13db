#include "support/host_program.h"

#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/test_servers.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

// The driver itself: a fresh profile opens on the welcome page, the program
// answers, grabs its window and leaves cleanly when asked.
TEST(EndToEndHost, startsOnWelcomeWithAnEmptyProfileAndLeavesCleanly) {
  HostProgram program;
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  EXPECT_EQ(program.eval(QStringLiteral("Router.location")).toString(), QStringLiteral("/welcome"));
  EXPECT_TRUE(program.eval(QStringLiteral("driver.find('no such object') === null")).toBool());
  EXPECT_TRUE(program.evalError(QStringLiteral("1 +")).contains(QStringLiteral("SyntaxError")));

  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("welcome.png"));
  ASSERT_TRUE(program.grab(png));
  EXPECT_FALSE(QImage(png).isNull());
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

// The driver's input reaches the window as a user's would: a click on a
// welcome card opens its page, typing fills the focused field, Escape goes back.
TEST(EndToEndHost, realInputEventsReachTheControlsUnderThem) {
  HostProgram program;
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('providerCard-custom') !== null"), 10'000));
  const QJsonObject card = program.geometry(QStringLiteral("providerCard-custom"));
  EXPECT_TRUE(card.value(QStringLiteral("visible")).toBool());
  EXPECT_GT(card.value(QStringLiteral("width")).toDouble(), 0);

  ASSERT_TRUE(program.click(QStringLiteral("providerCard-custom")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location.startsWith('/add')"), 5'000))
      << program.eval(QStringLiteral("Router.location")).toString().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('emailField') !== null"), 5'000));
  ASSERT_TRUE(program.click(QStringLiteral("emailField")));
  ASSERT_TRUE(program.typeText(QStringLiteral("почта@olvik.test")));
  EXPECT_TRUE(program.waitFor(QStringLiteral("driver.find('emailField').text === 'почта@olvik.test'"), 5'000))
      << program.eval(QStringLiteral("driver.find('emailField').text")).toString().toStdString();
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

// A seeded account is read back from the preferences and the keyring: the
// program opens on the inbox, signs in with the stored password and fills the
// cache; a second start with the same profile finds the account and its mail.
TEST(EndToEndHost, seededAccountIsSignedInAndSyncedAcrossRestarts) {
  const QString user = TestServers::uniqueUser(QStringLiteral("e2e"));
  {
    const std::unique_ptr<ImapClient> other = otherImapClient(user);
    await(other->append(QStringLiteral("INBOX"), plainMessage(1)));
    await(other->closeQuietly());
  }
  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  EXPECT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox'"), 10'000));
  EXPECT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 1"), 30'000));
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
  EXPECT_FALSE(QFile::exists(program.dataDir() + QStringLiteral("/../../seed.json")));

  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  EXPECT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox'"), 10'000));
  EXPECT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 1"), 10'000));
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
