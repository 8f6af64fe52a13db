#pragma once

#include "support/test_servers.h"

#include <string>

namespace olvik::test {

// The automatic configuration a mail domain publishes, naming the test servers.
inline std::string autoconfigFor(const TestServers &servers) {
  return QStringLiteral(R"(<?xml version="1.0"?>
<clientConfig version="1.1">
  <emailProvider id="olvik.test">
    <domain>olvik.test</domain>
    <incomingServer type="imap">
      <hostname>%1</hostname><port>%2</port><socketType>SSL</socketType>
      <username>%EMAILADDRESS%</username><authentication>password-cleartext</authentication>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>%1</hostname><port>%3</port><socketType>SSL</socketType>
      <username>%EMAILADDRESS%</username><authentication>password-cleartext</authentication>
    </outgoingServer>
  </emailProvider>
</clientConfig>)")
      .arg(servers.host)
      .arg(servers.imapTlsPort)
      .arg(servers.smtpTlsPort)
      .toStdString();
}

} // namespace olvik::test
