#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/test_servers.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

// A newsletter whose only picture lives at `imageUrl`.
QByteArray newsletter(const QString &user, const QString &imageUrl) {
  const QByteArray html = "<p>Скидки недели</p><img src=\"" + imageUrl.toUtf8() + "\" width=\"600\" height=\"200\">";
  return "From: Магазин <news@shop.example.org>\r\nTo: " + user.toUtf8() + "\r\nSubject: =?UTF-8?B?" +
         QStringLiteral("Скидки недели").toUtf8().toBase64() +
         "?=\r\nMessage-ID: <weekly@shop.example.org>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
         "List-Unsubscribe: <https://shop.example.org/unsubscribe>\r\nPrecedence: bulk\r\n"
         "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         html.toBase64() + "\r\n";
}

class EndToEndSettings : public ::testing::Test {
protected:
  // Back to the hub the way a user gets there: the "Настройки" destination.
  void openHub() {
    ASSERT_FALSE(program.input({{"op", "click"}, {"buttonText", "Настройки"}}).isUndefined());
    ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/settings' && driver.find('settingsScreen') "
                                               "!== null && driver.find('settingsScreen').visible"),
                                10'000))
        << program.eval(QStringLiteral("Router.location")).toString().toStdString();
  }
  // Whether `js` turns true within `timeoutMs`; unlike waitFor, not a failure when it does not.
  bool poll(const QString &js, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!program.eval(js).toBool()) {
      if (elapsed.elapsed() > timeoutMs) return false;
      QTest::qWait(20);
    }
    return true;
  }
  // Wheels the hub's list, as a user scrolls, until the item lies whole in the window.
  void reveal(const QString &item) {
    const double windowHeight = program.eval(QStringLiteral("driver.find('settingsScreen').height")).toDouble();
    for (int turn = 0; turn < 40; ++turn) {
      const QJsonObject at = program.geometry(item);
      const double top = at.value(QStringLiteral("y")).toDouble();
      const double bottom = top + at.value(QStringLiteral("height")).toDouble();
      if (top >= 0 && bottom <= windowHeight) {
        // Let the list come to rest, so that a click lands where the item was found.
        for (double last = -1, now = program.eval(QStringLiteral("driver.find('settingsList').contentY")).toDouble();
             now != last; QTest::qWait(100)) {
          last = now;
          now = program.eval(QStringLiteral("driver.find('settingsList').contentY")).toDouble();
        }
        if (program.geometry(item).value(QStringLiteral("y")).toDouble() == top) return;
        continue;
      }
      // One notch at a time, each waited out: the list glides to its new place.
      const QString contentY = QStringLiteral("driver.find('settingsList').contentY");
      const double before = program.eval(contentY).toDouble();
      const bool down = bottom > windowHeight;
      program.wheel(QStringLiteral("settingsScreen"), down ? -120 : 120);
      poll(QStringLiteral("Math.abs(%1 - %2) > 60 || driver.find('settingsList').%3")
               .arg(contentY)
               .arg(before)
               .arg(down ? QStringLiteral("atYEnd") : QStringLiteral("atYBeginning")),
           2'000);
    }
    ADD_FAILURE() << item.toStdString() << " never came into view";
  }
  // Wheels the inbox's tab strip, as a user scrolls it, until `tab` lies
  // wholly within it: in the two-pane layout the later tabs start past its end.
  void revealTab(const QString &tab) {
    const QJsonObject strip = program.geometry(QStringLiteral("inboxTabs"));
    const double left = strip.value(QStringLiteral("x")).toDouble();
    const double right = left + strip.value(QStringLiteral("width")).toDouble();
    for (int notch = 0; notch < 20; ++notch) {
      const QJsonObject at = program.geometry(tab);
      const double start = at.value(QStringLiteral("x")).toDouble();
      const double end = start + at.value(QStringLiteral("width")).toDouble();
      if (start >= left && end <= right) return;
      ASSERT_TRUE(program.wheel(QStringLiteral("inboxTabs"), end > right ? -120 : 120));
    }
    ADD_FAILURE() << tab.toStdString() << " never came into the tab strip";
  }
  // Taps the card and waits for its page.
  void openCard(const QString &card, const QString &location) {
    reveal(card);
    ASSERT_TRUE(program.click(card)) << card.toStdString();
    ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '%1'").arg(location), 10'000))
        << card.toStdString() << " led to " << program.eval(QStringLiteral("Router.location")).toString().toStdString();
  }

  // A mailbox with one newsletter whose picture lives on `images`, and the
  // program started on it.
  void startWithNewsletter() {
    ASSERT_TRUE(images.listen(QHostAddress::LocalHost));
    const QString user = TestServers::uniqueUser(QStringLiteral("settings"));
    {
      const std::unique_ptr<ImapClient> other = otherImapClient(user);
      await(other->append(QStringLiteral("INBOX"),
                          newsletter(user, QStringLiteral("http://127.0.0.1:%1/pixel.png").arg(images.serverPort()))));
      await(other->closeQuietly());
    }
    account = testServerAccount(user);
    program.seedAccount(account, std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
    ASSERT_TRUE(program.start()) << program.errors().toStdString();
    ASSERT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 1"), 30'000));
  }

  QTcpServer images;
  EmailAccount account;
  HostProgram program;
};

TEST_F(EndToEndSettings, theHubLeadsToEveryPage) {
  startWithNewsletter();
  if (HasFatalFailure()) return;
  openHub();
  EXPECT_EQ(program.eval(QStringLiteral("driver.find('versionLine').text")).toString().left(6),
            QStringLiteral("Olvik "));
  openCard(QStringLiteral("agentCard"), QStringLiteral("/settings/agent"));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('agentAccess') !== null"), 10'000));
  openHub();
  openCard(QStringLiteral("storageCard"), QStringLiteral("/settings/storage"));
  openHub();
  openCard(QStringLiteral("rulesCard"), QStringLiteral("/settings/rules"));
  openHub();
  openCard(QStringLiteral("accountRow-0"),
           QStringLiteral("/settings/account/") + QString::fromLatin1(QUrl::toPercentEncoding(account.id)));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('accountSettings') !== null"), 10'000));
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

TEST_F(EndToEndSettings, picturesStayAwayWithTheHubsSwitchOff) {
  startWithNewsletter();
  if (HasFatalFailure()) return;
  openHub();
  // Pictures off from the hub; the newsletter then offers them and fetches nothing.
  reveal(QStringLiteral("remoteImages"));
  ASSERT_TRUE(program.click(QStringLiteral("remoteImages")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('settingsViewModel').remoteImages === false"), 10'000));
  ASSERT_FALSE(program.input({{"op", "click"}, {"buttonText", "Почта"}}).isUndefined());
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox'"), 10'000));
  // The newsletter's tab, wherever the classifier put it.
  bool found = false;
  for (const char *tab : {"inboxTab_newsletters", "inboxTab_notifications", "inboxTab_important", "inboxTab_all"}) {
    // The strip brings the chosen tab back into sight whenever its tabs are
    // laid out again (as their counts arrive), which can move the tab away
    // between finding it and the click: then it is found and clicked again.
    const QString chosen = QStringLiteral("driver.find('%1').selected").arg(QString::fromLatin1(tab));
    bool selected = false;
    for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
      ASSERT_NO_FATAL_FAILURE(revealTab(QString::fromLatin1(tab)));
      ASSERT_TRUE(program.click(QString::fromLatin1(tab)));
      selected = poll(chosen, 3'000);
    }
    ASSERT_TRUE(selected) << tab << " was not chosen";
    found = poll(QStringLiteral("driver.find('messageTile') !== null && driver.find('messageTile').visible"), 3'000);
    if (found) break;
  }
  ASSERT_TRUE(found) << "the newsletter is in no tab";
  ASSERT_TRUE(program.click(QStringLiteral("messageTile")));
  const QString vm = QStringLiteral("driver.find('messageViewModel')");
  ASSERT_TRUE(program.waitFor(vm + QStringLiteral(" !== null && ") + vm + QStringLiteral(".body.loaded"), 30'000));
  ASSERT_TRUE(program.waitFor(
      QStringLiteral("driver.find('showImagesButton') !== null && driver.find('showImagesButton').visible"), 10'000));
  EXPECT_FALSE(images.waitForNewConnection(0)) << "a picture was fetched with pictures off";

  // The same picture does come once asked for: the origin was reachable all along.
  ASSERT_TRUE(program.click(QStringLiteral("showImagesButton")));
  EXPECT_TRUE(waitUntil([&] { return images.hasPendingConnections() || images.waitForNewConnection(0); }, 30'000));
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
