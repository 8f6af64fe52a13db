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
