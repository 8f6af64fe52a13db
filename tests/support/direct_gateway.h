#pragma once

#include "features/mail/data/mail_gateway.h"
#include "support/fake_mail_remote.h"

namespace olvik::test {

// A gateway that runs every operation at once on one fake remote: no queue, no
// time limit, no connection to close.
class DirectGateway final : public MailGateway {
public:
  explicit DirectGateway(FakeMailRemote &remote) : m_remote(remote) {}
  QCoro::Task<> run(EmailAccount, Operation operation, std::chrono::milliseconds) override {
    auto task = operation(m_remote);
    co_await task;
  }
  QCoro::Task<> close(QString) override { co_return; }
  QCoro::Task<> closeAll() override { co_return; }

private:
  FakeMailRemote &m_remote;
};

} // namespace olvik::test
