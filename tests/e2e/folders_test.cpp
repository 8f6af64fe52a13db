#include "e2e/autoconfig.h"
#include "fakes/fake_http_server.h"
#include "imap/imap_utf7.h"
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/test_servers.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

// Creates `path` (raw, as sent to the server) in the user's mailbox and fills
// it with `count` messages, the newest `unseen` of them unread. The program's
// IMAP client has no CREATE, so Python's IMAP library does it over TLS.
bool seedFolder(const QString &user, const QByteArray &path, int count, int unseen) {
  const TestServers &servers = TestServers::get();
  static const char *const script = R"(
import imaplib, ssl, sys
host, port, ca, user, password, path, count, unseen = sys.argv[1:9]
context = ssl.create_default_context(cafile=ca)
imap = imaplib.IMAP4_SSL(host, int(port), ssl_context=context)
imap.login(user, password)
quoted = '"' + path + '"'
assert imap.create(quoted)[0] == 'OK'
for n in range(int(count)):
    flags = '' if n >= int(count) - int(unseen) else '(\\Seen)'
    body = ('From: Friend <friend@example.org>\r\nTo: me@olvik.test\r\nSubject: Отчёт %d\r\n'
            'Message-ID: <r%d@example.org>\r\nDate: Mon, 14 Dec 2026 %02d:%02d:00 +0000\r\n'
            'Content-Type: text/plain; charset=utf-8\r\n\r\nОтчёт номер %d.\r\n'
            % (n, n, n // 60, n % 60, n)).encode('utf-8')
    assert imap.append(quoted, flags, None, body)[0] == 'OK'
imap.logout()
)";
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromUtf8(script), servers.host, QString::number(servers.imapTlsPort),
                servers.caFile, user, servers.sharedPassword, QString::fromLatin1(path), QString::number(count),
                QString::number(unseen)});
  if (!python.waitForFinished(60'000)) return false;
  if (python.exitCode() != 0) ADD_FAILURE() << python.readAllStandardError().toStdString();
  return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// Opens "Ящики" from the navigation, then the settings of the account `email`
// from its row.
bool openSettingsFromMailboxes(HostProgram &program, const QString &accountRow, const QString &email) {
  return !program.input({{"op", "click"}, {"buttonText", "Ящики"}}).isUndefined() &&
         program.waitFor(QStringLiteral("driver.find(%1) !== null && driver.find(%1).visible").arg(quoted(accountRow)),
                         10'000) &&
         program.click(accountRow) &&
         program.waitFor(QStringLiteral("driver.find('accountSettings') !== null && "
                                        "driver.find('accountSettings').email === %1")
                             .arg(quoted(email)),
                         10'000);
}

// "Ящики" lists a nested folder with a Cyrillic name under its own name; a tap
// opens it, the folder synchronises, scrolling pages through its older mail
// to the end, and back on "Ящики" its row counts its unread mail.
TEST(EndToEndFolders, aNestedCyrillicFolderIsListedOpenedSynchronisedAndPagedToItsEnd) {
  const QString user = TestServers::uniqueUser(QStringLiteral("e2e-folders"));
  constexpr int kMessages = 130;
  constexpr int kUnseen = 4;
  {
    // The first login makes the user's mailbox.
    const std::unique_ptr<ImapClient> other = otherImapClient(user);
    await(other->append(QStringLiteral("INBOX"), plainMessage(1)));
    await(other->closeQuietly());
  }
  const QByteArray path = encodeImapUtf7(QStringLiteral("Работа/Отчёты"));
  ASSERT_TRUE(seedFolder(user, path, kMessages, kUnseen));

  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox'"), 10'000));

  ASSERT_FALSE(program.input({{"op", "click"}, {"buttonText", "Ящики"}}).isUndefined());
  const QString row = QStringLiteral("folderRow-") + QString::fromLatin1(path);
  ASSERT_TRUE(
      program.waitFor(QStringLiteral("driver.find(%1) !== null && driver.find(%1).visible").arg(quoted(row)), 30'000))
      << program.eval(QStringLiteral("Router.location")).toString().toStdString();
  EXPECT_EQ(program.eval(QStringLiteral("driver.find(%1).text").arg(quoted(row))).toString(), QStringLiteral("Отчёты"));

  ASSERT_TRUE(program.click(row));
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location.startsWith('/folders/folder')"), 10'000));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('folderScreen') !== null && "
                                             "driver.find('folderScreen').visible"),
                              10'000));
  EXPECT_EQ(program.eval(QStringLiteral("driver.find('folderTitle').text")).toString(), QStringLiteral("Отчёты"));
  // Opening synchronised the folder: its newest messages are listed.
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('folderViewModel').shownCount > 0"), 30'000));
  EXPECT_TRUE(program.eval(QStringLiteral("driver.find('folderViewModel').errorText")).toString().isEmpty());

  // Scrolling down pages to the end: more cached rows, then older mail from the server.
  for (int turn = 0; turn < 200; ++turn) {
    if (program
            .eval(QStringLiteral("driver.find('folderViewModel').shownCount === %1 && "
                                 "!driver.find('folderViewModel').canLoadMore")
                      .arg(kMessages))
            .toBool())
      break;
    ASSERT_TRUE(program.wheel(QStringLiteral("folderList"), -1200));
    // Each turn of the wheel is let come to rest, as a hand's would, before
    // the next: a wheel event during the list's motion starts it anew.
    program.waitFor(QStringLiteral("!driver.find('folderList').moving && !driver.find('folderViewModel').loadingMore"),
                    30'000);
  }
  EXPECT_EQ(program.eval(QStringLiteral("driver.find('folderViewModel').shownCount")).toInt(), kMessages);
  // The hidden inbox has an end line of its own: the folder's is the one shown.
  EXPECT_TRUE(program.waitFor(QStringLiteral("driver.textItems().some(t => t.objectName === 'loadMoreEnd')"), 10'000))
      << "the end of the list says these are all";

  // The unread count is that of the folder's cached unseen mail: there once
  // the folder has been synchronised.
  ASSERT_TRUE(program.click(QStringLiteral("folderBack")));
  ASSERT_TRUE(
      program.waitFor(QStringLiteral("driver.find(%1) !== null && driver.find(%1).visible").arg(quoted(row)), 10'000));
  EXPECT_TRUE(program.waitFor(QStringLiteral("driver.find(%1).unread === %2").arg(quoted(row)).arg(kUnseen), 30'000));
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

// A user with one mailbox adds a second through "Добавить ящик" and the sheet;
// the inbox then offers its account filter; the new mailbox's name and
// signature, changed in its settings reached from "Ящики", outlive a restart;
// and it is removed again from the same place.
TEST(EndToEndFolders, aSecondMailboxIsAddedEditedKeptAcrossARestartAndRemoved) {
  const TestServers &servers = TestServers::get();
  const QString first = TestServers::uniqueUser(QStringLiteral("e2e-first"));
  const QString second = TestServers::uniqueUser(QStringLiteral("e2e-second"));
  for (const QString &user : {first, second}) {
    const std::unique_ptr<ImapClient> other = otherImapClient(user);
    await(other->append(QStringLiteral("INBOX"), plainMessage(1)));
    await(other->closeQuietly());
  }
  ScriptedHttpServer autoconfig;
  HostProgram program;
  serveAutoconfig(autoconfig, program);
  program.seedAccount(testServerAccount(first), std::make_shared<PasswordSecret>(servers.sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox'"), 10'000));
  EXPECT_FALSE(program.eval(QStringLiteral("driver.find('accountFilterButton').visible")).toBool());

  ASSERT_FALSE(program.input({{"op", "click"}, {"buttonText", "Ящики"}}).isUndefined());
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('addMailboxButton') !== null && "
                                             "driver.find('addMailboxButton').visible"),
                              10'000));
  ASSERT_TRUE(program.click(QStringLiteral("addMailboxButton")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('addAccountSheet').opened"), 5'000));
  ASSERT_TRUE(program.click(QStringLiteral("addAccountRow-custom")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('emailField') !== null && driver.find('emailField').visible"),
                              10'000));
  ASSERT_TRUE(program.click(QStringLiteral("emailField")));
  ASSERT_TRUE(program.typeText(second));
  ASSERT_TRUE(program.click(QStringLiteral("passwordField")));
  ASSERT_TRUE(program.typeText(servers.sharedPassword));
  ASSERT_TRUE(program.click(QStringLiteral("connectButton")));
  program.waitFor(QStringLiteral("Router.location === '/inbox' || driver.find('addAccount').errorText !== ''"), 30'000);
  ASSERT_EQ(program.eval(QStringLiteral("Router.location")).toString(), QStringLiteral("/inbox"))
      << program.eval(QStringLiteral("driver.find('addAccount') && driver.find('addAccount').errorText"))
             .toString()
             .toStdString();

  // Two accounts: the inbox's account filter shows and narrows the list.
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('accountFilterButton').visible"), 10'000));
  ASSERT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 2"), 30'000));
  ASSERT_TRUE(program.click(QStringLiteral("accountFilterButton")));
  // The menu lays its items out a frame after it opens: until then they lie
  // on one another and a click lands on the top one, not the one aimed at.
  ASSERT_TRUE(
      program.waitFor(QStringLiteral("(menu => { const last = menu.itemAt(menu.count - 1); return menu.opened "
                                     "&& last.y > 0 && menu.contentItem.contentHeight >= last.y + last.height; })"
                                     "(driver.find('accountFilterMenu'))"),
                      5'000));
  ASSERT_FALSE(program.input({{"op", "click"}, {"buttonText", second}}).isUndefined());
  ASSERT_TRUE(program.waitFor(
      QStringLiteral("driver.find('inboxViewModel').filterAccount.email === %1").arg(quoted(second)), 5'000));
  EXPECT_TRUE(program.waitFor(QStringLiteral("driver.find('inboxViewModel').shownCount === 1"), 10'000));

  // Its settings, from its row on "Ящики".
  const QString accountRow = QStringLiteral("accountRow-") + second;
  ASSERT_TRUE(openSettingsFromMailboxes(program, accountRow, second));
  // Both fields come filled (a name, the default signature): their text is
  // selected and typed over.
  ASSERT_TRUE(program.click(QStringLiteral("senderNameField")));
  ASSERT_TRUE(program.pressKey(QStringLiteral("Ctrl+A")));
  ASSERT_TRUE(program.typeText(QStringLiteral("Вторая Почта")));
  ASSERT_TRUE(program.click(QStringLiteral("signatureField")));
  ASSERT_TRUE(program.pressKey(QStringLiteral("Ctrl+A")));
  ASSERT_TRUE(program.typeText(QStringLiteral("С уважением")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('accountSettings').signature === 'С уважением'"), 5'000));
  ASSERT_TRUE(program.pressKey(QStringLiteral("Escape")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("!Router.location.startsWith('/settings/account')"), 5'000))
      << program.eval(QStringLiteral("Router.location")).toString().toStdString();
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();

  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox'"), 10'000));
  ASSERT_TRUE(openSettingsFromMailboxes(program, accountRow, second));
  EXPECT_EQ(program.eval(QStringLiteral("driver.find('accountSettings').senderName")).toString(),
            QStringLiteral("Вторая Почта"));
  EXPECT_EQ(program.eval(QStringLiteral("driver.find('accountSettings').signature")).toString(),
            QStringLiteral("С уважением"));

  ASSERT_FALSE(program.input({{"op", "click"}, {"buttonText", "Удалить ящик из Olvik"}}).isUndefined());
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('removalDialog').opened"), 5'000));
  ASSERT_FALSE(program.input({{"op", "click"}, {"buttonText", "Удалить"}}).isUndefined());
  ASSERT_TRUE(program.waitFor(QStringLiteral("!Router.location.startsWith('/settings/account')"), 30'000));
  ASSERT_FALSE(program.input({{"op", "click"}, {"buttonText", "Ящики"}}).isUndefined());
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find(%1) === null && driver.find(%2) !== null")
                                  .arg(quoted(accountRow), quoted(QStringLiteral("accountRow-") + first)),
                              10'000));
  EXPECT_FALSE(program.eval(QStringLiteral("driver.find('accountFilterButton').visible")).toBool());
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
