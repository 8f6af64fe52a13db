#pragma once

#include "features/notifications/data/relay_registrar.h"
#include "features/pairing/domain/pairing_service.h"

namespace olvik {

class AccountsController;
class ClassificationService;
class CredentialsService;
class PreferencesStore;
class WebAccounts;

// The application's side of pairing: the stored secrets, known
// correspondents, notified categories and sender rules an approval's records
// are made of, the account list, and the taking over of relay-held mailboxes.
// Lives as long as the service container; event-loop thread.
class AccountPairingSources final : public PairingRecordSources, public PairingAccounts {
public:
  AccountPairingSources(AccountsController &accounts, CredentialsService &credentials,
                        ClassificationService &classification, PreferencesStore &preferences, WebAccounts &web,
                        QString googleClientId);

  QCoro::Task<AccountSecretPtr> secretFor(EmailAccount account) override;
  QCoro::Task<QStringList> knownCorrespondents() override;
  QList<MailCategory> notifiedCategories() const override;
  QCoro::Task<QList<SenderRule>> senderRules() override;
  QString googleClientId() const override { return m_googleClientId; }

  QList<EmailAccount> accounts() const override;
  QCoro::Task<int> takeOver() override;

private:
  AccountsController &m_accounts;
  CredentialsService &m_credentials;
  ClassificationService &m_classification;
  PreferencesStore &m_preferences;
  WebAccounts &m_web;
  QString m_googleClientId;
};

} // namespace olvik
