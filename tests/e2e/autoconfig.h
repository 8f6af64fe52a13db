#pragma once

#include "fakes/fake_http_server.h"
#include "support/host_program.h"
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

// Serves the test servers' configuration from `server` and points the program's
// discovery of server settings at it.
inline void serveAutoconfig(ScriptedHttpServer &server, HostProgram &program) {
  server.serve("/mail/config-v1.1.xml", FakeAnswer::json(200, autoconfigFor(TestServers::get())));
  program.setEnvironment(
      QStringLiteral("OLVIK_E2E_AUTOCONFIG"),
      QStringLiteral("http://127.0.0.1:%1/mail/config-v1.1.xml?emailaddress={address}").arg(server.port()));
}

} // namespace olvik::test
