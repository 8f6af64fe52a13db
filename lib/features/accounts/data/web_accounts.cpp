#include "features/accounts/data/web_accounts.h"

#include "features/accounts/data/account_manager.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"

#include <QSet>

#include <optional>

namespace olvik {

WebAccounts::WebAccounts(AccountsController &accounts, AccountManager &manager, RelayRegistrar &registrar,
                         RelayClient &client, Clock &clock)
    : m_accounts(accounts), m_manager(manager), m_registrar(registrar), m_client(client), m_clock(clock) {}

EmailAccount WebAccounts::accountFrom(const RelayAccountInfo &info, QDateTime now) {
  EmailAccount account;
  account.id = info.accountId;
  account.email = info.email;
  account.provider = info.provider;
  account.auth = AuthMethod::parse(info.authType.value_or(QString()));
  account.username = info.username.value_or(info.email);
  account.imap = info.imap;
  account.smtp = info.smtp ? *info.smtp : info.provider.smtp().value_or(info.imap);
  account.createdAt = QDateTime::fromMSecsSinceEpoch(now.toMSecsSinceEpoch());
  account.senderName = info.senderName;
  account.notificationsEnabled = true;
  account.onRelay = true;
  return account;
}

QCoro::Task<int> WebAccounts::refresh() {
  co_return co_await m_running.run(0, [this] { return refreshNow(); });
}

QCoro::Task<int> WebAccounts::refreshNow() {
  std::optional<QList<RelayAccountInfo>> listed;
  try {
    listed = co_await m_registrar.withSecret<QList<RelayAccountInfo>>(
        [client = &m_client](QString secret) { return client->accounts(std::move(secret)); });
  } catch (...) {
    // Background relay work never fails to its caller, and a failed call changes nothing.
  }
  if (!listed) co_return 0;

  QSet<QString> relayIds;
  QSet<QString> relayEmails;
  for (const RelayAccountInfo &info : *listed) {
    relayIds.insert(info.accountId);
    relayEmails.insert(info.email);
  }

  int added = 0;
  bool failed = false;
  try {
    // A relay account added while a local account had its address was merged into
    // that account, which kept its own id: it is still the relay's account, and
    // removing it would throw away its cached mail and settings only to add it again.
    const QList<EmailAccount> snapshot = m_accounts.accounts();
    for (const EmailAccount &local : snapshot) {
      if (!local.onRelay || relayIds.contains(local.id) || relayEmails.contains(local.email)) continue;
      co_await m_manager.remove(local.id);
    }

    QSet<QString> localIds;
    QSet<QString> relayHeldEmails;
    for (const EmailAccount &local : m_accounts.accounts()) {
      localIds.insert(local.id);
      if (local.onRelay) relayHeldEmails.insert(local.email);
    }
    for (const RelayAccountInfo &info : *listed) {
      if (localIds.contains(info.accountId) || relayHeldEmails.contains(info.email)) continue;
      const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs());
      const EmailAccount stored = co_await m_manager.addKnown(accountFrom(info, now));
      localIds.insert(stored.id);
      relayHeldEmails.insert(stored.email);
      ++added;
    }
  } catch (...) {
    failed = true;
  }
  co_return failed ? 0 : added;
}

} // namespace olvik
