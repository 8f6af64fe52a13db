#pragma once

#include "features/mail/data/mail_gateway.h"
#include "util/json_fields.h"

#include <functional>

namespace olvik {

// The gateway of accounts that live on the relay: an operation runs on a
// CallingMailRemote whose every call is one request to the relay's mail call,
// allowed the operation's limit plus 20 s. There is no queue and no limit on
// the operation as a whole, so operations of one account may overlap. The
// relay's errors are translated: a mailbox that refused the login becomes
// MailAuthException, a mail time-out an OperationTimeout, and an account the
// relay no longer holds starts a refresh of the relay-held accounts. Holds no
// state; close() and closeAll() do nothing. Event-loop thread.
class RelayMailGateway final : public MailGateway {
public:
  static constexpr std::chrono::milliseconds kHttpAllowance{20'000};

  // One authenticated mail call (RelayRegistrar.withSecret around
  // RelayClient.mailCall): the account, the operation, its arguments and the
  // HTTP time limit; answers with the operation's JSON result.
  using MailCall = std::function<QCoro::Task<json::Json>(EmailAccount account, QString operation, json::Json arguments,
                                                         std::chrono::milliseconds httpTimeout)>;

  // refreshAccounts is started, not awaited, when the relay no longer knows an account.
  RelayMailGateway(MailCall mailCall, std::function<void()> refreshAccounts);

  QCoro::Task<> run(EmailAccount account, Operation operation,
                    std::chrono::milliseconds timeout = kDefaultTimeout) override;
  QCoro::Task<> close(QString) override { co_return; }
  QCoro::Task<> closeAll() override { co_return; }

private:
  static QCoro::Task<json::Json> call(MailCall mailCall, std::function<void()> refreshAccounts, EmailAccount account,
                                      QString operation, json::Json arguments, std::chrono::milliseconds httpTimeout);

  MailCall m_mailCall;
  std::function<void()> m_refreshAccounts;
};

} // namespace olvik
