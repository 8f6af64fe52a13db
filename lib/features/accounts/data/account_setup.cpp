/*
 * Finds the mail servers for an address and tries a login on them. discover answers from the
 * provider presets when they name both servers; otherwise fetchConfig downloads configuration
 * files source by source and parseAutoconfig reduces the first usable one to a preferred IMAP and
 * SMTP server. File contents are treated as untrusted input, so readServer checks each host and
 * port before a server is kept. verify is a separate step that takes finished settings and
 * credentials.
 */
#include "features/accounts/data/account_setup.h"

#include "account/mail_connection.h"

#include <QDeadlineTimer>
#include <QUrl>
#include <QXmlStreamReader>

namespace olvik {

namespace {

constexpr qint64 maxConfigBytes = 512 * 1024;

// Cuts at the first "@"; without one, indexOf gives -1 and left(-1) returns the whole text.
QString localPart(const QString &address) { return address.left(address.indexOf(u'@')); }

// Expects the reader on the server's start tag and reads to its end tag even when a value is bad,
// so the caller's loop goes on with the next sibling.
std::optional<DiscoveredServer> readServer(QXmlStreamReader &xml, const QString &address) {
  DiscoveredServer server;
  bool valid = true;
  const QString domain = address.mid(address.lastIndexOf(u'@') + 1);
  while (xml.readNextStartElement()) {
    const auto name = xml.name();
    if (name == u"hostname") {
      QString host = xml.readElementText().trimmed();
      host.replace(QStringLiteral("%EMAILDOMAIN%"), domain);
      server.host = host;
    } else if (name == u"port") {
      bool ok = false;
      server.port = xml.readElementText().trimmed().toInt(&ok);
      // Once a port fails to parse, valid stays false, and a later port element cannot bring the
      // server back.
      valid = valid && ok;
    } else if (name == u"socketType") {
      const QString socket = xml.readElementText().trimmed().toUpper();
      // An unknown socket type counts as plain, which ranks it behind encrypted servers in
      // preferred and makes endpointOf require STARTTLS. The ssl default holds only when the
      // element is absent.
      server.socket = socket == u"SSL"        ? DiscoveredServer::Socket::ssl
                      : socket == u"STARTTLS" ? DiscoveredServer::Socket::starttls
                                              : DiscoveredServer::Socket::plain;
    } else if (name == u"username") {
      server.usernameIsAddress = xml.readElementText().trimmed() == u"%EMAILADDRESS%";
    } else {
      xml.skipCurrentElement();
    }
  }
  // A host must be a host: no blanks, slashes or user parts from a hostile file.
  const QUrl check(QStringLiteral("imap://") + server.host);
  // The host must come back from QUrl unchanged but for case. "imap.example.org:143" fails because
  // the URL's host is "imap.example.org", and "mail.example.org/x" because the rest becomes a
  // path.
  if (!valid || server.host.isEmpty() || server.port < 1 || server.port > 65535 || !check.isValid() ||
      check.host() != server.host.toLower() || !check.userInfo().isEmpty() || !check.path().isEmpty())
    return std::nullopt;
  // Keeps the form QUrl normalised, so "IMAP.Example.org" is stored in lower case.
  server.host = check.host();
  return server;
}

// The first encrypted server of the kind, else the first.
std::optional<DiscoveredServer> preferred(const QList<DiscoveredServer> &servers) {
  for (const DiscoveredServer &server : servers)
    if (server.socket != DiscoveredServer::Socket::plain) return server;
  if (servers.isEmpty()) return std::nullopt;
  return servers.first();
}

ServerEndpoint endpointOf(const DiscoveredServer &server) {
  // A server offered without TLS is used with STARTTLS required, never in clear text.
  return ServerEndpoint{server.host, server.port,
                        server.socket == DiscoveredServer::Socket::ssl ? ConnectionSecurity::tls
                                                                       : ConnectionSecurity::starttls};
}

} // namespace

std::optional<DiscoveredConfig> parseAutoconfig(const QByteArray &xml, const QString &address) {
  QXmlStreamReader reader(xml);
  QList<DiscoveredServer> imap;
  QList<DiscoveredServer> smtp;
  if (!reader.readNextStartElement() || reader.name() != u"clientConfig") return std::nullopt;
  while (reader.readNextStartElement()) {
    // Servers of several emailProvider elements are gathered in the same two lists, in document
    // order.
    if (reader.name() != u"emailProvider") {
      reader.skipCurrentElement();
      continue;
    }
    while (reader.readNextStartElement()) {
      const auto name = reader.name();
      const QString type = reader.attributes().value(QStringLiteral("type")).toString().toLower();
      if (name == u"incomingServer" && type == u"imap") {
        if (auto server = readServer(reader, address)) imap.append(*server);
      } else if (name == u"outgoingServer" && type == u"smtp") {
        if (auto server = readServer(reader, address)) smtp.append(*server);
      } else {
        // Other servers, such as POP3 ones, must be skipped whole; otherwise the loop would step
        // into their child elements.
        reader.skipCurrentElement();
      }
    }
  }
  // An XML error anywhere drops the servers read before it, so a truncated file gives nothing.
  if (reader.hasError() || (imap.isEmpty() && smtp.isEmpty())) return std::nullopt;
  return DiscoveredConfig{preferred(imap), preferred(smtp)};
}

AccountSetup::AccountSetup() : AccountSetup(Options()) {}

AccountSetup::AccountSetup(Options options) : m_options(std::move(options)) {}

QCoro::Task<std::optional<ServerSettings>> AccountSetup::discover(QString address) {
  const MailProvider provider = MailProvider::forEmail(address);
  // A preset with just one of the two servers is not used; the lookup below then runs.
  if (provider.imap() && provider.smtp())
    co_return ServerSettings{provider, *provider.imap(), *provider.smtp(), provider.usernameFor(address)};

  const qsizetype at = address.lastIndexOf(u'@');
  // The domain becomes a host name: only a valid one is looked up (IDN in its ASCII form).
  const QString domain = QString::fromLatin1(QUrl::toAce(address.mid(at + 1).trimmed().toLower()));
  // at < 1 refuses both "ann" (-1) and "@example.org" (0). toAce gives an empty text for an
  // invalid name, a slash would spill into the path of the source address, and a name without a
  // dot, such as "localhost", is not looked up.
  if (at < 1 || domain.isEmpty() || domain.contains(u'/') || !domain.contains(u'.')) co_return std::nullopt;

  const std::optional<DiscoveredConfig> config = co_await fetchConfig(address.trimmed(), domain);
  if (!config || !config->imap || !config->smtp) co_return std::nullopt;
  co_return ServerSettings{MailProvider::custom, endpointOf(*config->imap), endpointOf(*config->smtp),
                           config->imap->usernameIsAddress ? address.trimmed() : localPart(address.trimmed())};
}

QCoro::Task<std::optional<DiscoveredConfig>> AccountSetup::fetchConfig(QString address, QString domain) {
  HttpClient http({}, "Mozilla/5.0 (compatible; Olvik)");
  // One deadline covers all sources together: if the first takes 15 of the 20 seconds, the second
  // gets the remaining 5.
  const QDeadlineTimer deadline(m_options.discoveryTimeout);
  // Each source is copied, so filling in the placeholders leaves the templates in m_options
  // intact.
  for (QString source : m_options.sources) {
    const qint64 left = deadline.remainingTime();
    if (left <= 0) break;
    source.replace(QStringLiteral("{domain}"), domain);
    source.replace(QStringLiteral("{address}"), QString::fromLatin1(QUrl::toPercentEncoding(address)));
    HttpRequest request;
    request.url = QUrl(source, QUrl::StrictMode);
    request.timeout = std::chrono::milliseconds(left);
    request.maxBodyBytes = maxConfigBytes;
    // Redirects are followed, but never from https to http.
    request.redirects = QNetworkRequest::NoLessSafeRedirectPolicy;
    std::optional<QByteArray> body;
    try {
      const HttpResponse response = co_await http.send(request);
      body = response.body;
    } catch (...) {
      // Not published here (or not answering): try the next place.
    }
    if (!body) continue;
    // A page that is not a configuration file, such as an HTML answer, moves on to the next
    // source; the first file with a usable server ends the search.
    if (auto config = parseAutoconfig(*body, address)) co_return config;
  }
  co_return std::nullopt;
}

QCoro::Task<> AccountSetup::verify(ServerSettings settings, MailCredentialsPtr credentials) {
  // settings.username is not read here: the login name comes from the credentials, so the caller
  // must have built them for these settings.
  const std::unique_ptr<ImapClient> imap =
      co_await connectImap(settings.imap, credentials, m_options.ssl, m_options.serverTimeout);
  co_await imap->closeQuietly();
  const std::unique_ptr<SmtpClient> smtp =
      co_await connectSmtp(settings.smtp, credentials, m_options.ssl, m_options.serverTimeout);
  co_await smtp->quit();
}

} // namespace olvik
