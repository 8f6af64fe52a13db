#pragma once

#include <QSslConfiguration>
#include <QString>

namespace olvik::test {

// The real Dovecot and SMTP servers that scripts/test-servers started, as
// described in its servers.json. Tests trust the generated CA through the
// configuration returned here; nothing touches the system trust store.
struct TestServers {
  QString dir;
  QString host;
  int imapStartTlsPort = 0;
  int imapTlsPort = 0;
  int smtpStartTlsPort = 0;
  int smtpTlsPort = 0;
  QString sharedPassword; // every user not named below logs in with it
  QString smtpMailDir;    // accepted messages land here as NNNNNN.eml (+ .json)
  QString mailDir;        // Dovecot's Maildirs, one per user
  QString dovecotConfig;
  QString caFile;

  // Fails the current test (and returns an empty description) when the servers are not running.
  static const TestServers &get();

  // A TLS configuration that trusts the test CA (and only it).
  QSslConfiguration sslConfiguration() const;

  // A fresh user name for one test, so tests running in parallel never share a mailbox.
  static QString uniqueUser(const QString &prefix);

  // Named users with fixed passwords.
  static QString aliceUser() { return QStringLiteral("alice@olvik.test"); }
  static QString alicePassword() { return QStringLiteral("alice-secret-1"); }
  static QString borisUser() { return QStringLiteral("boris@olvik.test"); }
  static QString borisPassword() { return QStringLiteral("Пароль-Бориса-2"); }
};

} // namespace olvik::test
