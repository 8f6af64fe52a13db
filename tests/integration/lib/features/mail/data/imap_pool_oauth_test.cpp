/*
 * Checks how the pool's connect function reacts to refused credentials, using a small IMAP server
 * that records each secret it is offered. For each row of a table the test starts a server and a
 * pool, whose credentials function hands out "stale" first and "fresh" when a refresh is forced.
 * The order of those requests and of the logins seen by the server then shows whether a second
 * attempt was made.
 */
#include "account/mail_auth_exception.h"
#include "features/mail/data/imap_pool.h"
#include "support/coro_test.h"
#include "support/test_servers.h"

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// An IMAP server over TLS that speaks just enough for a login and a folder
// listing, with XOAUTH2, which the test Dovecot does not offer. It accepts the
// access tokens and passwords it is given and refuses every other one the way
// Gmail does, with [AUTHENTICATIONFAILED].
class XOAuthImapServer : public QObject {
public:
  QSet<QByteArray> acceptedTokens;
  QByteArray acceptedPassword;
  QList<QByteArray> logins; // each token or password tried, in order

  XOAuthImapServer() {
    const QString tls = TestServers::get().dir + QStringLiteral("/tls/");
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificateChain(QSslCertificate::fromPath(tls + QStringLiteral("server.pem")));
    QFile key(tls + QStringLiteral("server.key"));
    key.open(QIODevice::ReadOnly);
    ssl.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(ssl);
    // For a QSslServer this signal comes when an encrypted connection is ready to be taken,
    // whereas newConnection can come before the handshake has ended. The loop empties the queue,
    // as several may be waiting.
    QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
      while (auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection())) serve(socket);
    });
    m_server.listen(QHostAddress::LocalHost, 0);
  }

  quint16 port() const { return m_server.serverPort(); }

private:
  static constexpr const char *kCapabilities = "IMAP4rev1 SASL-IR AUTH=XOAUTH2";

  void serve(QSslSocket *socket) {
    socket->setParent(this);
    socket->write(QByteArray("* OK [CAPABILITY ") + kCapabilities + "] ready\r\n");
    // One readyRead may bring half a line or several lines. Complete ones are answered in order,
    // and a partial one stays buffered until the rest arrives.
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
      while (socket->canReadLine()) answer(socket, socket->readLine().trimmed());
    });
  }

  void answer(QSslSocket *socket, const QByteArray &line) {
    const QList<QByteArray> words = line.split(' ');
    if (words.size() < 2) return;
    const QByteArray &tag = words[0];
    const QByteArray command = words[1].toUpper();
    const auto reply = [&](const QByteArray &text) { socket->write(tag + ' ' + text + "\r\n"); };
    // With SASL-IR the client puts its first response on the command line, which gives four words:
    // tag, AUTHENTICATE, the mechanism and the base64 text.
    if (command == "AUTHENTICATE" && words.size() == 4) {
      const QByteArray initial = QByteArray::fromBase64(words[3]);
      // The decoded text has the form user=u, \x01, auth=Bearer fresh, \x01, \x01. The marker is
      // 12 characters long and begins at 7 here, so the token starts at 19, and the next \x01 at
      // 24 gives it a length of 5.
      const qsizetype start = initial.indexOf("auth=Bearer ") + 12;
      const QByteArray token = initial.mid(start, initial.indexOf('\x01', start) - start);
      logins.append(token);
      reply(acceptedTokens.contains(token) ? "OK Logged in"
                                           : "NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)");
    } else if (command == "LOGIN" && words.size() == 4) {
      QByteArray password = words[3]; // an ASCII word, an atom or quoted
      // Dropping the two quotes turns the 7 characters of "stale" in quotes into the 5 of the
      // password.
      if (password.startsWith('"')) password = password.mid(1, password.size() - 2);
      logins.append(password);
      reply(password == acceptedPassword ? "OK Logged in" : "NO [AUTHENTICATIONFAILED] Invalid credentials");
    } else if (command == "CAPABILITY") {
      socket->write(QByteArray("* CAPABILITY ") + kCapabilities + "\r\n");
      reply("OK done");
    } else if (command == "LIST") {
      socket->write("* LIST (\\HasNoChildren) \"/\" INBOX\r\n");
      reply("OK done");
    } else if (command == "LOGOUT") {
      socket->write("* BYE bye\r\n");
      reply("OK done");
      socket->disconnectFromHost();
    } else {
      // Even an unknown command gets a tagged reply, so the client isn't left waiting for one.
      reply("BAD not scripted");
    }
  }

  QSslServer m_server;
};

// Only the IMAP endpoint is used here; the SMTP part just completes the account's JSON.
EmailAccount accountOn(quint16 port) {
  json::Json json = {{"id", "oauth"},
                     {"email", "user@olvik.test"},
                     {"username", "user@olvik.test"},
                     {"imap", {{"host", "127.0.0.1"}, {"port", port}, {"security", "tls"}}},
                     {"smtp", {{"host", "127.0.0.1"}, {"port", 1}, {"security", "tls"}}}};
  return EmailAccount::fromJson(json);
}

// The work handed to the pool: a listing that succeeds proves that the session is usable after the
// login.
QCoro::Task<QList<RemoteFolder>> listFolders(MailRemote &remote) {
  auto listing = remote.folders();
  co_return co_await listing;
}

// The pool's connect function asks for fresh credentials once when the server
// refuses an OAuth token (it may only have expired early); a refused password
// is final.
TEST(ImapPoolOAuthTest, aRefusedTokenIsRefreshedOnceAndARefusedPasswordIsNot) {
  // The last two fields are what the test expects: the forceRefresh value of each request for
  // credentials, and the secrets that reached the server, both in order.
  struct Row {
    const char *name;
    bool oauth;
    QSet<QByteArray> accepted;
    bool succeeds;
    QList<bool> forcedRefreshes;
    QList<QByteArray> logins;
  };
  // In the first row "stale" is refused, a forced refresh yields "fresh" and the login succeeds.
  // The second row refuses both and must stop after two attempts; the password row must stop after
  // one.
  const QList<Row> rows{
      {"token renewed", true, {"fresh"}, true, {false, true}, {"stale", "fresh"}},
      {"renewed token refused too", true, {}, false, {false, true}, {"stale", "fresh"}},
      {"password refused", false, {}, false, {false}, {"stale"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    XOAuthImapServer server;
    server.acceptedTokens = row.accepted;
    ASSERT_NE(server.port(), 0);
    // Declared before the pool, whose credentials function keeps a reference to it.
    QList<bool> forcedRefreshes;
    const bool oauth = row.oauth;
    ImapPool pool(ImapPool::connectWith(
        [&forcedRefreshes, oauth](EmailAccount account, bool forceRefresh) -> QCoro::Task<MailCredentialsPtr> {
          forcedRefreshes.append(forceRefresh);
          const QString secret = forceRefresh ? QStringLiteral("fresh") : QStringLiteral("stale");
          if (oauth) co_return std::make_shared<OAuthCredentials>(account.username, secret);
          co_return std::make_shared<PasswordCredentials>(account.username, secret);
        },
        TestServers::get().sslConfiguration()));

    const EmailAccount account = accountOn(server.port());
    if (row.succeeds) {
      const QList<RemoteFolder> folders = await(pool.use(account, listFolders));
      ASSERT_EQ(folders.size(), 1);
      EXPECT_EQ(folders[0].path, "INBOX");
    } else {
      EXPECT_THROW(await(pool.use(account, listFolders)), MailAuthException);
      // A failed login must not leave a session behind for later calls to pick up.
      EXPECT_FALSE(pool.hasSession(account.id));
    }
    EXPECT_EQ(forcedRefreshes, row.forcedRefreshes);
    EXPECT_EQ(server.logins, row.logins);
    // Each row closes its sessions while its own server is still alive.
    await(pool.closeAll());
  }
}

} // namespace
} // namespace olvik::test
