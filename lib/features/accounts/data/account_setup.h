#pragma once

#include "account/mail_credentials.h"
#include "account/mail_provider.h"
#include "account/server_endpoint.h"
#include "core/network/http_client.h"

#include <QCoroTask>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace olvik {

// The servers and login name of a mailbox.
struct ServerSettings {
  MailProvider provider;
  ServerEndpoint imap;
  ServerEndpoint smtp;
  QString username;

  bool operator==(const ServerSettings &) const = default;
};

// One server of an automatic configuration file.
struct DiscoveredServer {
  enum class Socket { ssl, starttls, plain };
  QString host;
  int port = 0;
  Socket socket = Socket::ssl;
  bool usernameIsAddress = false; // "%EMAILADDRESS%", else the local part
};

// The preferred IMAP and SMTP servers of a configuration file: the first of
// each kind that is encrypted, else the first of each kind.
struct DiscoveredConfig {
  std::optional<DiscoveredServer> imap;
  std::optional<DiscoveredServer> smtp;
};

// Reads an automatic configuration file (the "clientConfig" XML served at
// autoconfig.<domain>/mail/config-v1.1.xml). None when it is not one or names
// no server; servers with an empty host or a port outside 1..65535 are skipped.
std::optional<DiscoveredConfig> parseAutoconfig(const QByteArray &xml, const QString &address);

// The servers side of a password sign-in: where a mailbox's servers are, and
// whether both take a login. AccountSetup is the real one; tests script it.
class MailServerCheck {
public:
  virtual ~MailServerCheck() = default;
  // The settings for the address, or none when nothing was found.
  virtual QCoro::Task<std::optional<ServerSettings>> discover(QString address) = 0;
  // Fails with the login's failure (MailAuthException when refused).
  virtual QCoro::Task<> verify(ServerSettings settings, MailCredentialsPtr credentials) = 0;
};

// The server settings for an address, and the check that both servers accept a
// login, for the add-account screen. Discovery uses the provider presets first,
// then the automatic configuration files that the address's domain publishes
// over HTTPS, within 20 s. Keeps no state between calls; event-loop thread.
class AccountSetup : public MailServerCheck {
public:
  struct Options {
    // Where configuration files are looked for, in order; "{domain}" and
    // "{address}" are filled in (percent-encoded). Only https addresses are
    // used outside tests: a file fetched in clear could send the password anywhere.
    QStringList sources{
        QStringLiteral("https://autoconfig.{domain}/mail/config-v1.1.xml?emailaddress={address}"),
        QStringLiteral("https://{domain}/.well-known/autoconfig/mail/config-v1.1.xml?emailaddress={address}")};
    std::chrono::milliseconds discoveryTimeout{20'000};
    // Every wait for either server during the login check. The user is
    // watching a spinner: a server silent this long, as long as discovery may
    // take, is not going to answer.
    std::chrono::milliseconds serverTimeout{20'000};
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  };

  AccountSetup();
  explicit AccountSetup(Options options);

  // Where configuration files are looked for from now on (see Options::sources).
  void setSources(QStringList sources) { m_options.sources = std::move(sources); }

  // The settings for the address, or none when nothing was found in time.
  QCoro::Task<std::optional<ServerSettings>> discover(QString address) override;
  // Logs in to the IMAP server, then to the SMTP server (not tried after an
  // IMAP failure); the login's failure (MailAuthException when refused) is the
  // caller's. Logout and QUIT failures are ignored.
  QCoro::Task<> verify(ServerSettings settings, MailCredentialsPtr credentials) override;

private:
  QCoro::Task<std::optional<DiscoveredConfig>> fetchConfig(QString address, QString domain);

  Options m_options;
};

} // namespace olvik
