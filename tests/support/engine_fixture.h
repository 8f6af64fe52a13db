/*
 * Gives tests their mail fixtures and a logged-in IMAP client on the shared test servers.
 */
#pragma once

#include "account/mail_connection.h"
#include "support/coro_test.h"
#include "support/test_servers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace olvik::test {

inline QByteArray mailFixture(const char *name) {
  QFile file(QStringLiteral(OLVIK_TEST_DATA_DIR "/mail/") + QLatin1String(name));
  // The failure is recorded without stopping, and the caller then gets an empty array.
  if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name;
  return file.readAll();
}

inline ServerEndpoint imapTls() {
  return {TestServers::get().host, TestServers::get().imapTlsPort, ConnectionSecurity::tls};
}

inline std::unique_ptr<ImapClient> connectAs(const QString &user) {
  const TestServers &servers = TestServers::get();
  // Blocks on a nested event loop until connected; a connection error is rethrown to the test.
  return await(connectImap(imapTls(), std::make_shared<PasswordCredentials>(user, servers.sharedPassword),
                           servers.sslConfiguration()));
}

} // namespace olvik::test
