#include "account/mail_connection.h"

#include "imap/imap_error.h"
#include "account/mail_auth_exception.h"
#include "relay/relay_config.h"
#include "smtp/smtp_error.h"

namespace olvik {

namespace {

const QString kLoginRefused = QStringLiteral("Сервер не принял вход");

void disconnectQuietly(ImapClient &client) noexcept {
  try {
    client.disconnectFromServer();
  } catch (...) {
  }
}

void disconnectQuietly(SmtpClient &client) noexcept {
  try {
    client.disconnectFromServer();
  } catch (...) {
  }
}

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
    throw MailAuthException(text.isEmpty() ? error.message() : text);
  }
}

} // namespace

QString smtpClientDomain() { return relayHostName(); }

QCoro::Task<std::unique_ptr<ImapClient>> connectImap(ServerEndpoint endpoint, MailCredentialsPtr credentials,
                                                     QSslConfiguration ssl) {
  auto client = std::make_unique<ImapClient>();
  std::exception_ptr failure;
  try {
    co_await client->connectToServer(endpoint.host, quint16(endpoint.port),
                                     endpoint.security == ConnectionSecurity::starttls ? ImapClient::Security::StartTls
                                                                                       : ImapClient::Security::Tls,
                                     ssl);
    co_await loginImap(*client, credentials.get());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    disconnectQuietly(*client);
    std::rethrow_exception(failure);
  }
  co_return client;
}

QCoro::Task<std::unique_ptr<SmtpClient>> connectSmtp(ServerEndpoint endpoint, MailCredentialsPtr credentials,
                                                     QSslConfiguration ssl) {
  auto client = std::make_unique<SmtpClient>(smtpClientDomain());
  std::exception_ptr failure;
  try {
    co_await client->connectToServer(endpoint.host, quint16(endpoint.port),
                                     endpoint.security == ConnectionSecurity::starttls ? SmtpClient::Security::StartTls
                                                                                       : SmtpClient::Security::Tls,
                                     ssl);
    co_await loginSmtp(*client, credentials.get());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    disconnectQuietly(*client);
    std::rethrow_exception(failure);
  }
  co_return client;
}

} // namespace olvik
