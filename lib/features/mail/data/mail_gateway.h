#pragma once

#include "features/accounts/domain/email_account.h"
#include "remote/mail_remote.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace olvik {

// An operation that did not run, or was stopped, because its account's
// operations were ended for the account's removal.
class AccountRemoved : public std::runtime_error {
public:
  AccountRemoved() : std::runtime_error("Ящик удалён") {}
};

// Runs remote mail operations against an account's server. An operation is an
// asynchronous function of the account's MailRemote; it may make many remote
// calls (a whole synchronisation of an account is one operation). Where the
// remote comes from, how operations of one account are ordered and how the time
// limit is applied is the implementation's: a pooled IMAP connection, or the
// relay's mail call. Event-loop thread; lives as long as the service container.
class MailGateway {
public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{90'000};

  // An operation without a result; use() wraps operations with one.
  using Operation = std::function<QCoro::Task<>(MailRemote &)>;

  virtual ~MailGateway() = default;

  // Runs the operation for the account and completes with its result or error.
  // `operation` is called again for a rerun, so it must be safe to repeat.
  template <typename F>
  auto use(EmailAccount account, F operation, std::chrono::milliseconds timeout = kDefaultTimeout)
      -> QCoro::Task<typename QCoro::detail::awaitable_return_type_t<std::invoke_result_t<F &, MailRemote &>>>;

  // The same for an operation without a result.
  virtual QCoro::Task<> run(EmailAccount account, Operation operation,
                            std::chrono::milliseconds timeout = kDefaultTimeout) = 0;
  // Closes the account's connection, if any. Never fails.
  virtual QCoro::Task<> close(QString accountId) = 0;
  // Closes every connection. Never fails.
  virtual QCoro::Task<> closeAll() = 0;
  // Ends the account's operations before it is removed: the one running is
  // stopped without a second run, those queued before this call fail with
  // AccountRemoved, and its connection closes; completes when the stopped
  // operation has unwound. Operations started after the call run as usual.
  // Never fails. Without a queue of its own a gateway only closes.
  virtual QCoro::Task<> endAccount(QString accountId) { return close(std::move(accountId)); }
  // The account's next operation does not trust a connection kept from
  // earlier: a server that was stopped may still serve the connections it had
  // while it refuses every new one. Without kept connections, nothing to do.
  virtual void renewConnection(const QString &accountId) { Q_UNUSED(accountId) }

private:
  template <typename T>
  static QCoro::Task<> store(std::function<QCoro::Task<T>(MailRemote &)> operation,
                             std::shared_ptr<std::optional<T>> slot, MailRemote *remote) {
    auto task = operation(*remote);
    slot->emplace(co_await task);
  }
  template <typename T>
  static QCoro::Task<T> withResult(MailGateway *gateway, EmailAccount account,
                                   std::function<QCoro::Task<T>(MailRemote &)> operation,
                                   std::chrono::milliseconds timeout);
};

template <typename T>
QCoro::Task<T> MailGateway::withResult(MailGateway *gateway, EmailAccount account,
                                       std::function<QCoro::Task<T>(MailRemote &)> operation,
                                       std::chrono::milliseconds timeout) {
  // Each run overwrites the slot, so a rerun's result is the one returned.
  auto slot = std::make_shared<std::optional<T>>();
  Operation wrapped = [operation, slot](MailRemote &remote) { return store<T>(operation, slot, &remote); };
  auto task = gateway->run(std::move(account), std::move(wrapped), timeout);
  co_await task;
  co_return std::move(**slot);
}

template <typename F>
auto MailGateway::use(EmailAccount account, F operation, std::chrono::milliseconds timeout)
    -> QCoro::Task<typename QCoro::detail::awaitable_return_type_t<std::invoke_result_t<F &, MailRemote &>>> {
  using T = typename QCoro::detail::awaitable_return_type_t<std::invoke_result_t<F &, MailRemote &>>;
  if constexpr (std::is_void_v<T>) {
    return run(std::move(account), Operation(std::move(operation)), timeout);
  } else {
    return withResult<T>(this, std::move(account), std::function<QCoro::Task<T>(MailRemote &)>(std::move(operation)),
                         timeout);
  }
}

} // namespace olvik
