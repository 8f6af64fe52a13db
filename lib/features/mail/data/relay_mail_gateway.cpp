/*
 * Runs mail operations by handing them a remote whose calls travel through mailCall to the relay.
 * The remote turns each request into a name with JSON arguments, and call() sends it and
 * translates relay error codes into the exceptions that mail code expects. Errors with other codes
 * pass on unchanged.
 */
#include "features/mail/data/relay_mail_gateway.h"

#include "account/mail_auth_exception.h"
#include "remote/calling_mail_remote.h"
#include "shared/domain/relay_error.h"
#include "util/operation_timeout.h"

namespace olvik {

RelayMailGateway::RelayMailGateway(MailCall mailCall, std::function<void()> refreshAccounts)
    : m_mailCall(std::move(mailCall)), m_refreshAccounts(std::move(refreshAccounts)) {}

QCoro::Task<> RelayMailGateway::run(EmailAccount account, Operation operation, std::chrono::milliseconds timeout) {
  // This longer limit is handed to each relay call separately; an operation making three calls
  // gets it three times.
  const std::chrono::milliseconds httpTimeout = timeout + kHttpAllowance;
  CallingMailRemote remote(
      [mailCall = m_mailCall, refresh = m_refreshAccounts, account, httpTimeout](QString name, json::Json arguments) {
        return call(mailCall, refresh, account, name, std::move(arguments), httpTimeout);
      });
  // The operation holds a reference to the local remote, which lives in this coroutine's frame
  // until the task has ended.
  auto task = operation(remote);
  co_await task;
}

QCoro::Task<json::Json> RelayMailGateway::call(MailCall mailCall, std::function<void()> refreshAccounts,
                                               EmailAccount account, QString operation, json::Json arguments,
                                               std::chrono::milliseconds httpTimeout) {
  std::optional<RelayError> relayError;
  try {
    auto calling = mailCall(account, operation, std::move(arguments), httpTimeout);
    json::Json result = co_await calling;
    co_return result;
  } catch (const RelayError &error) {
    relayError = error;
  }
  const QString code = relayError->error();
  // Refreshing doesn't replace the error: this branch falls through to the final throw, so the
  // caller still receives the RelayError.
  if (code == u"account_not_found") {
    // So the local list drops accounts the relay no longer holds.
    if (refreshAccounts) refreshAccounts();
  } else if (code == u"mail_auth_failed") {
    const QString message = relayError->message().value_or(QString());
    throw MailAuthException(message.isEmpty() ? QStringLiteral("Ящик не принял вход") : message);
  } else if (code == u"mail_timeout") {
    const QString message = relayError->message().value_or(QString());
    // A missing and an empty relay message are treated alike, and both give the exception's
    // default text.
    throw message.isEmpty() ? OperationTimeout() : OperationTimeout(message);
  }
  throw *relayError;
}

} // namespace olvik
