/*
 * Carries a change to one account through the services that each hold a part of it. Additions meet
 * in store, which saves the account before it closes the pooled connection and starts a background
 * sync; replace takes the same path and then calls remove. Removals are counted in m_removing,
 * which isLive reads together with the account list. The cache asks isLive through the check set
 * in the constructor, so the count must go up before the first removal step and come down after
 * the last.
 */
#include "features/accounts/data/account_manager.h"

#include "core/analytics/analytics.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"
#include "core/storage/mail_cache.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/mail/data/mail_gateway.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/notifications/data/relay_registrar.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <exception>

namespace olvik {

namespace {

// The sign-in method as analytics names it: the value's name, not its wire name.
QString analyticsName(AuthMethod auth) {
  switch (auth) {
  case AuthMethod::password: return QStringLiteral("password");
  case AuthMethod::oauthGoogle: return QStringLiteral("oauthGoogle");
  case AuthMethod::oauthRelay: return QStringLiteral("oauthRelay");
  }
  return QStringLiteral("password");
}

} // namespace

AccountManager::AccountManager(AccountsController &accounts, MailGateway &gateway, MailSync &sync, MailCache &cache,
                               SyncStatusController &status, PreferencesStore &preferences, RelayRegistrar &registrar)
    : m_accounts(accounts), m_gateway(gateway), m_sync(sync), m_cache(cache), m_status(status),
      m_preferences(preferences), m_registrar(registrar) {
  // The check captures this, so the destructor has to take it out again before the manager is
  // gone.
  m_cache.setAccountCheck([this](const QString &accountId) { return isLive(accountId); });
}

// The cache outlives the manager.
AccountManager::~AccountManager() { m_cache.setAccountCheck({}); }

bool AccountManager::isLive(const QString &accountId) const {
  // Both tests are needed: an account stays in the list until the last removal step, so the list
  // alone would call it live while its mail is being deleted.
  return !m_removing.contains(accountId) && m_accounts.byId(accountId).has_value();
}

// The detached task holds its own copy of the account and a pointer to the sync service, not to
// the manager, as nobody awaits it.
void AccountManager::startSync(const EmailAccount &account) {
  // MailSync::syncAccount never fails; its outcome goes to the account's status.
  runDetached(logSync(), "account sync", [sync = &m_sync, account] { return sync->syncAccount(account); });
}

QCoro::Task<EmailAccount> AccountManager::add(EmailAccount account, AccountSecretPtr secret) {
  auto storing = store(std::move(account), std::move(secret), AccountsController::SameAddress::merge);
  co_return co_await storing;
}

QCoro::Task<EmailAccount> AccountManager::replace(QString replacedId, EmailAccount account, AccountSecretPtr secret) {
  // With merge the new account would take over the old id, and the old entry would be overwritten
  // instead of standing beside the new one.
  auto storing = store(std::move(account), std::move(secret), AccountsController::SameAddress::keepBoth);
  const EmailAccount stored = co_await storing;
  // Equal ids mean that storing has already overwritten the old entry; a removal would then delete
  // the account just added.
  if (replacedId != stored.id) {
    auto removing = remove(replacedId);
    co_await removing;
  }
  co_return stored;
}

QCoro::Task<EmailAccount> AccountManager::store(EmailAccount account, AccountSecretPtr secret,
                                                AccountsController::SameAddress sameAddress) {
  auto adding = m_accounts.add(std::move(account), std::move(secret), sameAddress);
  const EmailAccount stored = co_await adding;
  // Closes by the stored id, since a merge may have changed it: an account passed in as "b" but
  // merged into "a" has its old connection pooled under "a". The close follows the write of the
  // secret, so a login made afterwards finds the new one.
  co_await m_gateway.close(stored.id);
  startSync(stored);
  Analytics::event(QStringLiteral("account_added"), {{QStringLiteral("provider"), stored.provider.id()},
                                                     {QStringLiteral("auth"), analyticsName(stored.auth)}});
  co_return stored;
}

QCoro::Task<EmailAccount> AccountManager::addKnown(EmailAccount account) {
  // No secret is passed, so one already stored under a merged id stays as it is, and the pooled
  // connection need not be closed.
  const EmailAccount stored = co_await m_accounts.add(std::move(account));
  startSync(stored);
  co_return stored;
}

QCoro::Task<> AccountManager::update(EmailAccount account) { co_await m_accounts.update(std::move(account)); }

QCoro::Task<> AccountManager::remove(QString accountId) {
  // A count, not a flag, because removals of one account can overlap: when the first of two ends,
  // 2 becomes 1 and the account stays blocked until the second ends.
  ++m_removing[accountId];
  std::exception_ptr failure;
  try {
    auto removing = removeSteps(accountId);
    co_await removing;
  } catch (...) {
    // The exception is kept so that the count is lowered on both paths, then thrown on to the
    // caller.
    failure = std::current_exception();
  }
  if (--m_removing[accountId] == 0) m_removing.remove(accountId);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AccountManager::removeSteps(QString accountId) {
  auto forgetting = m_registrar.removeAccount(accountId);
  co_await forgetting;
  // Its synchronisation must not outlive this step: rerun on a new connection,
  // it would fetch the mail again after the deletion below.
  auto ending = m_gateway.endAccount(accountId);
  co_await ending;
  auto deleting = m_cache.deleteAccount(accountId);
  co_await deleting;
  m_status.forget(accountId);
  auto unsetting = m_preferences.remove(PreferenceKeys::contactsImported(accountId));
  co_await unsetting;
  // The list comes last, so a failure in an earlier awaited step leaves the account visible and
  // its removal can be tried again.
  auto leaving = m_accounts.remove(accountId);
  co_await leaving;
}

} // namespace olvik
