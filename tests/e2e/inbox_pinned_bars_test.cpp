#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/test_servers.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

constexpr int kMessages = 40;

// The inbox scrolled deep, so that rows lie beneath its pinned app bar and
// tab strip, takes clicks on the title and a tab and drags of the strip with
// the real mouse: the bars act (the strip scrolls, the tab opens), and no
// message beneath is opened, marked read or archived, on screen or on the
// server. A plain mouse wheel over the strip reaches its last tab.
TEST(EndToEndInbox, pointerInputOnThePinnedBarsNeverReachesTheRowsBeneath) {
  const QString user = TestServers::uniqueUser(QStringLiteral("pinned"));
  const std::unique_ptr<ImapClient> other = otherImapClient(user);
  for (int n = 1; n <= kMessages; ++n) await(other->append(QStringLiteral("INBOX"), plainMessage(n)));

  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox' && driver.find('inboxViewModel') !== null"),
                              10'000));
  const QString shown = QStringLiteral("driver.find('inboxViewModel').shownCount");
  ASSERT_TRUE(program.waitFor(shown + QStringLiteral(" === %1").arg(kMessages), 30'000)) << "the first synchronisation";
  ASSERT_TRUE(program.waitFor(QStringLiteral("!MailLists.syncing"), 30'000));
  const QString location = program.eval(QStringLiteral("Router.location")).toString();

  // The mouse wheel over the list scrolls it, as a real wheel mouse does.
  const QString scrolled = QStringLiteral("(l => l.contentY - l.originY)(driver.find('inboxList'))");
  const double top = program.eval(scrolled).toDouble();
  for (int notch = 0; notch < 3; ++notch) ASSERT_TRUE(program.wheel(QStringLiteral("inboxList"), -120));
  ASSERT_TRUE(program.waitFor(
      QStringLiteral("!driver.find('inboxList').moving && %1 > %2 + 100").arg(scrolled).arg(top), 5'000));

  // Scroll deep by dragging the list up, as a user would.
  for (int pull = 0; pull < 3; ++pull)
    program.input({{"op", "drag"}, {"objectName", "inboxList"}, {"byY", -300}, {"steps", 15}});
  ASSERT_TRUE(program.waitFor(
      QStringLiteral("(l => !l.moving && l.contentY - l.originY > 600)(driver.find('inboxList'))"), 10'000));

  const QJsonObject bar = program.geometry(QStringLiteral("inboxAppBar"));
  const QJsonObject strip = program.geometry(QStringLiteral("inboxTabs"));
  const double barY = bar[u"y"].toDouble() + bar[u"height"].toDouble() / 2;
  const double stripY = strip[u"y"].toDouble() + strip[u"height"].toDouble() / 2;
  ASSERT_TRUE(program.clickAt(bar[u"x"].toDouble() + 50, barY)) << "the title «Входящие»";
  ASSERT_TRUE(program.clickAt(bar[u"x"].toDouble() + bar[u"width"].toDouble() / 2, barY));
  program.input({{"op", "drag"}, {"x", strip[u"x"].toDouble() + 40}, {"y", stripY}, {"byX", 260}, {"steps", 20}});
  program.input({{"op", "drag"},
                 {"x", strip[u"x"].toDouble() + strip[u"width"].toDouble() - 40},
                 {"y", stripY},
                 {"byX", -260},
                 {"steps", 20}});
  ASSERT_TRUE(program.click(QStringLiteral("inboxTab_newsletters")));
  ASSERT_TRUE(
      program.waitFor(QStringLiteral("driver.find('inboxViewModel').selectedCategory === 'newsletters'"), 5'000));

  // The last tab, «Спам», comes into reach with the plain wheel alone.
  for (int notch = 0; notch < 8; ++notch) ASSERT_TRUE(program.wheel(QStringLiteral("inboxTabs"), -120));
  ASSERT_TRUE(program.waitFor(QStringLiteral("(t => t.visible && t.mapToItem(null, t.width, 0).x <= "
                                             "(s => s.mapToItem(null, s.width, 0).x)(driver.find('inboxTabs')))"
                                             "(driver.find('inboxTab_spam'))"),
                              5'000));
  ASSERT_TRUE(program.click(QStringLiteral("inboxTab_spam")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('inboxViewModel').selectedCategory === 'spam'"), 5'000));

  // Nothing beneath was touched: no message opened, none selected, no action
  // offered to undo, and once the program is idle the server still holds every
  // message in the inbox, unread.
  EXPECT_EQ(program.eval(QStringLiteral("Router.location")).toString(), location);
  EXPECT_FALSE(program.eval(QStringLiteral("MessageSelection.active")).toBool());
  EXPECT_FALSE(program.eval(QStringLiteral("SnackBarHost.text")).toString().contains(QStringLiteral("архив")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("!MailLists.syncing"), 30'000));
  await(other->select(QStringLiteral("INBOX")));
  EXPECT_EQ(await(other->uidSearch(QStringLiteral("ALL"))).size(), kMessages);
  EXPECT_EQ(await(other->uidSearch(QStringLiteral("SEEN"))).size(), 0);
  await(other->select(QStringLiteral("Archive")));
  EXPECT_TRUE(await(other->uidSearch(QStringLiteral("ALL"))).isEmpty());

  await(other->closeQuietly());
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
