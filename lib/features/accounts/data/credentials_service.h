#pragma once

#include "account/mail_credentials.h"
#include "features/accounts/domain/account_secret.h"
#include "features/accounts/domain/email_account.h"
#include "util/clock.h"

#include <QCoroTask>

namespace olvik {

class AccountRepository;
class GoogleAuth;
class RelayOAuth;

// Turns an account's stored secret into the credentials of an IMAP or SMTP
// login, renewing an OAuth access token first when it is about to run out (or
// when asked to, after a server refused it) and storing the renewed secret.
// Concurrent calls for one Google account share one refresh. Lives as long as
// the container; event-loop thread.
class CredentialsService {
public:
  CredentialsService(AccountRepository &accounts, GoogleAuth &google, RelayOAuth &relayOAuth,
                     Clock &clock = Clock::system());

  // Fails with MailAuthException "Нет пароля для ящика — войдите снова" when
  // nothing is stored, and with the refresh's own failure when a renewal
  // fails (the stored secret is then left as it was).
  QCoro::Task<MailCredentialsPtr> credentialsFor(EmailAccount account, bool forceRefresh = false);
  // The stored secret as it is, without any renewal; null when none is stored.
  QCoro::Task<AccountSecretPtr> secretFor(EmailAccount account);

private:
  AccountRepository &m_accounts;
  GoogleAuth &m_google;
  RelayOAuth &m_relayOAuth;
  Clock &m_clock;
};

} // namespace olvik
