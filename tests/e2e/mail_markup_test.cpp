#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/test_servers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace olvik::test {
namespace {

// A header value as RFC 2047 UTF-8 words, so any text survives the header.
QByteArray encodedWord(const QString &text) { return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?="; }

// Markup that, drawn as rich text, fetches from `origin` (a loopback server
// that counts), draws a local file, or restyles the text.
QString markup(const QString &origin, const QString &where) {
  return QStringLiteral("<img src=\"%1/%2\"><font size=6 color=red>%2</font><img src=\"file:///etc/hostname\">")
      .arg(origin, where);
}

struct HostileMail {
  QString fromName, ccName, subject, body, attachment, htmlSubject;

  explicit HostileMail(const QString &origin)
      : fromName(markup(origin, QStringLiteral("from"))), ccName(markup(origin, QStringLiteral("cc"))),
        subject(markup(origin, QStringLiteral("subject"))), body(markup(origin, QStringLiteral("preview"))),
        attachment(markup(origin, QStringLiteral("attachment")).remove(u'/') + QStringLiteral(".pdf")),
        htmlSubject(markup(origin, QStringLiteral("html-subject"))) {}

  QByteArray plain(const QString &user) const {
    return "From: " + encodedWord(fromName) + " <bank@example.org>\r\nTo: " + user.toUtf8() +
           "\r\nCc: " + encodedWord(ccName) + " <cc@example.org>\r\nSubject: " + encodedWord(subject) +
           "\r\nMessage-ID: <plain@example.org>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           body.toUtf8().toBase64() +
           "\r\n--b1\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename*=UTF-8''" +
           QUrl::toPercentEncoding(attachment) + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           QByteArray("%PDF-1.7").toBase64() + "\r\n--b1--\r\n";
  }

  QByteArray html(const QString &user) const {
    return "From: " + encodedWord(fromName) + " <bank@example.org>\r\nTo: " + user.toUtf8() +
           "\r\nSubject: " + encodedWord(htmlSubject) +
           "\r\nMessage-ID: <html@example.org>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           ("<p>" + body.toHtmlEscaped() + "</p>").toUtf8().toBase64() + "\r\n";
  }
};

// Counts the connections a loopback HTTP origin gets; nothing may ever come.
class CountingOrigin {
public:
  CountingOrigin() {
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->waitForReadyRead(1000);
        m_requests << QString::fromLatin1(socket->readAll().simplified());
        socket->deleteLater();
      }
    });
  }
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
  // Those still in the listen queue count too.
  int connections() {
    while (m_server.waitForNewConnection(0)) {
    }
    return m_connections;
  }
  // The first line of each request, for the failure message.
  QStringList requests() const { return m_requests; }

private:
  QTcpServer m_server;
  int m_connections = 0;
  QStringList m_requests;
};

// Every visible text of the window that holds markup of the mail must be drawn
// as plain text; the mail's texts show up literally somewhere.
void expectLiteral(HostProgram &program, const QStringList &literals, const char *screen) {
  const QJsonArray items = program.eval(QStringLiteral("driver.textItems()")).toArray();
  ASSERT_FALSE(items.isEmpty()) << screen;
  QStringList shown;
  for (const QJsonValue &value : items) {
    const QJsonObject item = value.toObject();
    const QString text = item.value(QStringLiteral("text")).toString();
    shown << text;
    if (text.contains(QStringLiteral("<img")) || text.contains(QStringLiteral("<font"))) {
      EXPECT_EQ(item.value(QStringLiteral("textFormat")).toInt(), 0)
          << screen << ": " << item.value(QStringLiteral("type")).toString().toStdString() << " "
          << item.value(QStringLiteral("objectName")).toString().toStdString() << " draws «" << text.toStdString()
          << "» as markup";
    }
  }
  for (const QString &literal : literals) {
    const bool found =
        std::any_of(shown.begin(), shown.end(), [&](const QString &text) { return text.contains(literal); });
    EXPECT_TRUE(found) << screen << ": «" << literal.toStdString() << "» is not shown as written";
  }
}

// A message whose every field is markup, walked with real clicks through the
// inbox, the message and a reply to all, with pictures off: no text is drawn
// as markup, each shows as written, and nothing is fetched.
TEST(EndToEndMailMarkup, everyFieldOfAMessageShowsLiterallyAndFetchesNothing) {
  CountingOrigin origin;
  const HostileMail mail(origin.origin());
  const QString user = TestServers::uniqueUser(QStringLiteral("markup"));
  {
    const std::unique_ptr<ImapClient> other = otherImapClient(user);
    await(other->append(QStringLiteral("INBOX"), mail.html(user)));
    await(other->append(QStringLiteral("INBOX"), mail.plain(user)));
    await(other->closeQuietly());
  }
  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  // Pictures off, as a careful user keeps them: then nothing of the mail may
  // reach the network. (A plain body that is HTML is shown as HTML.)
  ASSERT_TRUE(QDir().mkpath(program.dataDir()));
  QFile preferences(QDir(program.dataDir()).filePath(QStringLiteral("preferences.json")));
  ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
  preferences.write("{\n  \"load_remote_images\": false\n}\n");
  preferences.close();
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 2"), 30'000));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('tileSubject') !== null"), 10'000));
  expectLiteral(program, {mail.fromName, mail.subject, mail.htmlSubject, mail.body}, "inbox");

  ASSERT_TRUE(program.click(QStringLiteral("messageTile")));
  const QString vm = QStringLiteral("driver.find('messageViewModel')");
  ASSERT_TRUE(program.waitFor(vm + QStringLiteral(" !== null && ") + vm +
                                  QStringLiteral(".state === MessageViewModel.Loaded && ") + vm +
                                  QStringLiteral(".body.loaded"),
                              30'000));
  expectLiteral(program, {mail.fromName, mail.subject, mail.attachment}, "message");

  ASSERT_TRUE(program.click(QStringLiteral("replyAllButton")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/compose'"), 10'000));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('recipientChip') !== null"), 10'000));
  expectLiteral(program, {mail.fromName, mail.ccName}, "reply to all");

  EXPECT_EQ(origin.connections(), 0) << origin.requests().join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
