/*
 * Reads the description of the running test servers from a JSON file once per process and gives
 * callers the same object. An empty host means no usable description was read, and get() turns
 * that into a test failure.
 */
#include "support/test_servers.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QUuid>

#include <gtest/gtest.h>

namespace olvik::test {

namespace {

TestServers load() {
  const QString dir = qEnvironmentVariable("OLVIK_TEST_SERVERS_DIR", QStringLiteral("/tmp/olvik-test-servers"));
  QFile file(QDir(dir).filePath(QStringLiteral("servers.json")));
  TestServers servers;
  // JSON that does not parse ends the same way as a missing file: host stays empty and the ports
  // 0.
  if (!file.open(QIODevice::ReadOnly)) return servers;
  const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
  servers.dir = o.value(QStringLiteral("dir")).toString();
  servers.host = o.value(QStringLiteral("host")).toString();
  servers.imapStartTlsPort = o.value(QStringLiteral("imap_starttls_port")).toInt();
  servers.imapTlsPort = o.value(QStringLiteral("imap_tls_port")).toInt();
  servers.smtpStartTlsPort = o.value(QStringLiteral("smtp_starttls_port")).toInt();
  servers.smtpTlsPort = o.value(QStringLiteral("smtp_tls_port")).toInt();
  servers.sharedPassword = o.value(QStringLiteral("shared_password")).toString();
  servers.smtpMailDir = o.value(QStringLiteral("smtp_mail_dir")).toString();
  servers.mailDir = o.value(QStringLiteral("mail_dir")).toString();
  servers.dovecotConfig = o.value(QStringLiteral("dovecot_config")).toString();
  servers.caFile = o.value(QStringLiteral("ca")).toString();
  return servers;
}

} // namespace

const TestServers &TestServers::get() {
  // Servers started after the first call go unnoticed by this process. The check below runs on
  // each call and does not stop the caller.
  static const TestServers servers = load();
  if (servers.host.isEmpty())
    ADD_FAILURE() << "The test servers are not running: start them with scripts/test-servers start";
  return servers;
}

QSslConfiguration TestServers::sslConfiguration() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // Replaces the CA list in this copy; the process-wide default stays unchanged.
  config.setCaCertificates(QSslCertificate::fromPath(caFile));
  return config;
}

QString TestServers::uniqueUser(const QString &prefix) {
  static QAtomicInt counter;
  // The process id separates parallel processes, the counter calls within one, the random part
  // runs that reuse an id: sync-4321-0- plus eight hex digits.
  return QStringLiteral("%1-%2-%3-%4@olvik.test")
      .arg(prefix)
      .arg(QCoreApplication::applicationPid())
      .arg(counter.fetchAndAddRelaxed(1))
      .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
}

} // namespace olvik::test
