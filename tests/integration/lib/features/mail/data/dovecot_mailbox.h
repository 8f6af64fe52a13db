#pragma once

#include "account/mail_connection.h"
#include "features/accounts/domain/email_account.h"
#include "imap/imap_client.h"
#include "support/coro_test.h"
#include "support/test_servers.h"
#include "util/json_fields.h"

#include <QByteArray>
#include <QString>

#include <memory>

// What the Dovecot tests of synchronisation, actions and live updates share:
// a plain Russian test message, an account on the test servers and a second
// mail program working on the same mailbox.
namespace olvik::test {

inline QByteArray plainMessage(int n) {
  return QStringLiteral("From: Friend %1 <friend%1@example.org>\r\nTo: me@olvik.test\r\nSubject: Письмо %1\r\n"
                        "Message-ID: <m%1@example.org>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\n\r\nТекст письма номер %1.\r\n")
      .arg(n)
      .toUtf8();
}

inline EmailAccount testServerAccount(const QString &user) {
  const TestServers &servers = TestServers::get();
  json::Json json = {
      {"id", json::utf8(user)},
      {"email", json::utf8(user)},
      {"username", json::utf8(user)},
      {"imap", {{"host", json::utf8(servers.host)}, {"port", servers.imapTlsPort}, {"security", "tls"}}},
      {"smtp", {{"host", json::utf8(servers.host)}, {"port", servers.smtpTlsPort}, {"security", "tls"}}}};
  return EmailAccount::fromJson(json);
}

inline std::unique_ptr<ImapClient> otherImapClient(const QString &user) {
  const TestServers &servers = TestServers::get();
  return await(connectImap(ServerEndpoint{servers.host, servers.imapTlsPort, ConnectionSecurity::tls},
                           std::make_shared<PasswordCredentials>(user, servers.sharedPassword),
                           servers.sslConfiguration()));
}

} // namespace olvik::test
