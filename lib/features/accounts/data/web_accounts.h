#pragma once

#include "features/accounts/domain/email_account.h"
#include "relay/relay_account_info.h"
#include "util/clock.h"
#include "util/single_flight.h"

#include <QCoroTask>
#include <QDateTime>

namespace olvik {

class AccountManager;
class AccountsController;
class RelayClient;
class RelayRegistrar;

// Keeps the local account list in step with the accounts that live on the
// relay for this installation (the mailboxes a phone handed over): adds the
// relay's accounts missing here and removes the local relay-held accounts the
// relay no longer lists. One refresh runs at a time; callers that come while it
// runs share its result. Never fails to its callers. Event-loop thread; lives
// as long as the service container.
class WebAccounts {
public:
  WebAccounts(AccountsController &accounts, AccountManager &manager, RelayRegistrar &registrar, RelayClient &client,
              Clock &clock = Clock::system());

  // Brings the local list in step with the relay's; the number of accounts
  // added, 0 when anything fails (a failed relay call changes nothing).
  QCoro::Task<int> refresh();

  // The local account made of a relay account, created at `now`: the relay's
  // id, the provider preset's SMTP server (else the IMAP server) when the relay
  // gives none, notifications on, living on the relay.
  static EmailAccount accountFrom(const RelayAccountInfo &info, QDateTime now);

private:
  QCoro::Task<int> refreshNow();

  AccountsController &m_accounts;
  AccountManager &m_manager;
  RelayRegistrar &m_registrar;
  RelayClient &m_client;
  Clock &m_clock;
  SingleFlight<int, int> m_running;
};

} // namespace olvik
