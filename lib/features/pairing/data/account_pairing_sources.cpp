/*
 * Adapts the application's account, credential, classification, preference and web-account
 * services to the two interfaces pairing works with. Calls are forwarded to the service concerned
 * and nothing is cached here, so an approval sees the state at the time it asks. The services are
 * held by reference and must outlive this object.
 */
#include "features/pairing/data/account_pairing_sources.h"

#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/credentials_service.h"
#include "features/accounts/data/web_accounts.h"
#include "features/mail/data/classification_service.h"
#include "features/notifications/data/notification_preferences.h"

#include <algorithm>

namespace olvik {

AccountPairingSources::AccountPairingSources(AccountsController &accounts, CredentialsService &credentials,
                                             ClassificationService &classification, PreferencesStore &preferences,
                                             WebAccounts &web, QString googleClientId)
    : m_accounts(accounts), m_credentials(credentials), m_classification(classification), m_preferences(preferences),
      m_web(web), m_googleClientId(std::move(googleClientId)) {}

QCoro::Task<AccountSecretPtr> AccountPairingSources::secretFor(EmailAccount account) {
  co_return co_await m_credentials.secretFor(std::move(account));
}

QCoro::Task<QStringList> AccountPairingSources::knownCorrespondents() {
  const QSet<QString> known = co_await m_classification.knownCorrespondents();
  // The set is kept in a local so that both iterators come from the same container.
  QStringList addresses(known.begin(), known.end());
  // A set has no order of its own; sorted, the same addresses always go alike.
  std::sort(addresses.begin(), addresses.end());
  co_return addresses;
}

// Reads the stored choices on each call, so a changed preference counts from the next approval on.
QList<MailCategory> AccountPairingSources::notifiedCategories() const {
  return storedNotificationChoices(m_preferences).categories;
}

QCoro::Task<QList<SenderRule>> AccountPairingSources::senderRules() {
  // The book stays alive in this coroutine until its rules have been handed to the result.
  const SenderRuleBook book = co_await m_classification.rules();
  co_return book.rules();
}

QList<EmailAccount> AccountPairingSources::accounts() const { return m_accounts.accounts(); }

// Refreshing the web accounts is what takes the mailboxes over; its number is passed on unchanged.
QCoro::Task<int> AccountPairingSources::takeOver() { co_return co_await m_web.refresh(); }

} // namespace olvik
