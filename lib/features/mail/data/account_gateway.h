#pragma once

#include "features/mail/data/mail_gateway.h"

namespace olvik {

// The gateway the application uses: an account that lives on the relay goes to
// the relay gateway, every other account to the IMAP pool, with the time limit
// passed through. Closing, renewing and ending concern pooled connections only (a
// relay-held account has no queue here). Event-loop thread;
// does not own the two gateways, which outlive it.
class AccountGateway final : public MailGateway {
public:
  AccountGateway(MailGateway &pool, MailGateway &relay) : m_pool(pool), m_relay(relay) {}

  QCoro::Task<> run(EmailAccount account, Operation operation,
                    std::chrono::milliseconds timeout = kDefaultTimeout) override {
    MailGateway &target = account.onRelay ? m_relay : m_pool;
    return target.run(std::move(account), std::move(operation), timeout);
  }
  QCoro::Task<> close(QString accountId) override { return m_pool.close(std::move(accountId)); }
  QCoro::Task<> closeAll() override { return m_pool.closeAll(); }
  QCoro::Task<> endAccount(QString accountId) override { return m_pool.endAccount(std::move(accountId)); }
  void renewConnection(const QString &accountId) override { m_pool.renewConnection(accountId); }

private:
  MailGateway &m_pool;
  MailGateway &m_relay;
};

} // namespace olvik
