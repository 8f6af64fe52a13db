#pragma once

#include "account/mail_credentials.h"
#include "account/server_endpoint.h"
#include "imap/imap_client.h"
#include "smtp/smtp_client.h"

#include <QCoroTask>
#include <QSslConfiguration>

#include <chrono>
#include <memory>
#include <optional>

namespace olvik {

// The host name the SMTP client announces in EHLO: the relay service's own.
QString smtpClientDomain();

// A logged-in IMAP client for the endpoint: implicit TLS or STARTTLS, then LOGIN
// for password credentials or AUTHENTICATE XOAUTH2 for OAuth ones (other kinds
// skip the login). A refused login raises MailAuthException; network, TLS and
// time-out failures keep their own type. Whatever fails, the half-open client is
// disconnected first, so no connection leaks. The caller owns the client and
// logs it out. `ssl` carries the trusted CAs (the system's unless given);
// `timeout`, when given, replaces the client's limit on every wait for the server.
QCoro::Task<std::unique_ptr<ImapClient>> connectImap(ServerEndpoint endpoint, MailCredentialsPtr credentials,
                                                     QSslConfiguration ssl = QSslConfiguration::defaultConfiguration(),
                                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// An authenticated SMTP client for the endpoint: EHLO with smtpClientDomain(),
// STARTTLS where asked, then AUTH (PLAIN, else LOGIN, else PLAIN for passwords;
// XOAUTH2 for OAuth). A refused AUTH raises MailAuthException; other failures
// keep their type; a failed client is disconnected first. The caller owns the
// client and ends it with quit(). `timeout` as for connectImap.
QCoro::Task<std::unique_ptr<SmtpClient>> connectSmtp(ServerEndpoint endpoint, MailCredentialsPtr credentials,
                                                     QSslConfiguration ssl = QSslConfiguration::defaultConfiguration(),
                                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

} // namespace olvik
