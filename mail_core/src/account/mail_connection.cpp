/*
 * Opens a mail connection and signs in on it, with one coroutine shared by IMAP and SMTP.
 * connectImap and connectSmtp create their client and pass it, with a matching login function, to
 * connectAndLogIn, which connects, logs in and hands the client back. The login functions choose
 * the command by the dynamic type of the credentials and turn a refused command into
 * MailAuthException.
 */
#include "account/mail_connection.h"

#include "account/mail_auth_exception.h"
#include "imap/imap_error.h"
#include "relay/relay_config.h"
#include "smtp/smtp_error.h"

namespace olvik {

namespace {

const QString kLoginRefused = QStringLiteral("Сервер не принял вход");

// The credentials are only borrowed: connectAndLogIn holds the shared pointer until the login
// ends. A null pointer matches neither cast, so no login is sent and the call succeeds.
QCoro::Task<> loginImap(ImapClient &client, const MailCredentials *credentials) {
  try {
    if (const auto *password = dynamic_cast<const PasswordCredentials *>(credentials))
      co_await client.login(password->username, password->password);
    else if (const auto *oauth = dynamic_cast<const OAuthCredentials *>(credentials))
      co_await client.authenticateXOAuth2(oauth->username, oauth->accessToken);
  } catch (const ImapCommandError &error) {
    throw MailAuthException(error.serverText().trimmed().isEmpty() ? kLoginRefused : error.serverText().trimmed());
  }
}

QCoro::Task<> loginSmtp(SmtpClient &client, const MailCredentials *credentials) {
  try {
    if (const auto *password = dynamic_cast<const PasswordCredentials *>(credentials))
      co_await client.loginWithPassword(password->username, password->password);
    else if (const auto *oauth = dynamic_cast<const OAuthCredentials *>(credentials))
      co_await client.loginWithOAuth(oauth->username, oauth->accessToken);
  } catch (const SmtpReplyError &error) {
    const QString text = error.serverText().trimmed();
    // A reply without text falls back to the error's own message, not to the fixed text loginImap
    // uses.
    throw MailAuthException(text.isEmpty() ? error.message() : text);
  }
}

// Connects client to the endpoint and logs in with logIn(client, credentials).
// Whatever fails, the half-open client is disconnected first, so no connection
// leaks.
template <typename Client, typename LogIn>
QCoro::Task<std::unique_ptr<Client>> connectAndLogIn(std::unique_ptr<Client> client, ServerEndpoint endpoint,
                                                     MailCredentialsPtr credentials, QSslConfiguration ssl,
                                                     std::optional<std::chrono::milliseconds> timeout, LogIn logIn) {
  // Set before connecting, so the limit already holds while the connection is made.
  if (timeout) client->setResponseTimeout(*timeout);
  std::exception_ptr failure;
  try {
    // The cast needs a port of 0 to 65535, the range ServerEndpoint::fromJson enforces; 65536
    // would become 0.
    co_await client->connectToServer(
        endpoint.host, quint16(endpoint.port),
        endpoint.security == ConnectionSecurity::starttls ? TransportSecurity::StartTls : TransportSecurity::Tls, ssl);
    co_await logIn(*client, credentials.get());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    client->disconnectFromServer();
    std::rethrow_exception(failure);
  }
  co_return client;
}

} // namespace

QString smtpClientDomain() { return relayHostName(); }

QCoro::Task<std::unique_ptr<ImapClient>> connectImap(ServerEndpoint endpoint, MailCredentialsPtr credentials,
                                                     QSslConfiguration ssl,
                                                     std::optional<std::chrono::milliseconds> timeout) {
  // Not a coroutine itself: the arguments move into the by-value parameters of connectAndLogIn,
  // whose frame keeps them alive while it is suspended.
  return connectAndLogIn(std::make_unique<ImapClient>(), std::move(endpoint), std::move(credentials), std::move(ssl),
                         timeout, loginImap);
}

QCoro::Task<std::unique_ptr<SmtpClient>> connectSmtp(ServerEndpoint endpoint, MailCredentialsPtr credentials,
                                                     QSslConfiguration ssl,
                                                     std::optional<std::chrono::milliseconds> timeout) {
  return connectAndLogIn(std::make_unique<SmtpClient>(smtpClientDomain()), std::move(endpoint), std::move(credentials),
                         std::move(ssl), timeout, loginSmtp);
}

} // namespace olvik
