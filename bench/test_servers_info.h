#pragma once

// The test servers that scripts/test-servers started, as their servers.json
// in $OLVIK_TEST_SERVERS_DIR (default /tmp/olvik-test-servers) describes them.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace olvik::bench {

struct TestServersInfo {
  QString host;
  int port = 0; // IMAP over implicit TLS
  QString password;
  QString mailDir;
  QSslConfiguration ssl; // trusts the servers' CA only
};

// None when the servers are not running.
inline std::optional<TestServersInfo> loadTestServers() {
  const QString dir = qEnvironmentVariable("OLVIK_TEST_SERVERS_DIR", QStringLiteral("/tmp/olvik-test-servers"));
  QFile file(QDir(dir).filePath(QStringLiteral("servers.json")));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
  TestServersInfo servers;
  servers.host = o.value(QStringLiteral("host")).toString();
  servers.port = o.value(QStringLiteral("imap_tls_port")).toInt();
  servers.password = o.value(QStringLiteral("shared_password")).toString();
  servers.mailDir = o.value(QStringLiteral("mail_dir")).toString();
  servers.ssl = QSslConfiguration::defaultConfiguration();
  servers.ssl.setCaCertificates(QSslCertificate::fromPath(o.value(QStringLiteral("ca")).toString()));
  return servers;
}

} // namespace olvik::bench
