/*
 * Produces login credentials from whatever kind of secret is stored for an account. The secret is
 * read afresh on each call and its type picks the path: a password is used as it is, while an
 * OAuth token is first renewed through Google or the relay if it has expired or the caller
 * insists. A renewed secret is stored before credentials are returned, so the next call can use
 * it.
 */
#include "features/accounts/data/credentials_service.h"

#include "account/mail_auth_exception.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/google_auth.h"
#include "features/accounts/data/relay_oauth_sign_in.h"

namespace olvik {

CredentialsService::CredentialsService(AccountRepository &accounts, GoogleAuth &google, RelayOAuth &relayOAuth,
                                       Clock &clock)
    : m_accounts(accounts), m_google(google), m_relayOAuth(relayOAuth), m_clock(clock) {}

QCoro::Task<AccountSecretPtr> CredentialsService::secretFor(EmailAccount account) {
  co_return co_await m_accounts.readSecret(account.id);
}

QCoro::Task<MailCredentialsPtr> CredentialsService::credentialsFor(EmailAccount account, bool forceRefresh) {
  const AccountSecretPtr secret = co_await m_accounts.readSecret(account.id);
  if (!secret) throw MailAuthException(QStringLiteral("Нет пароля для ящика — войдите снова"));

  // forceRefresh has no effect here, as a password cannot be renewed.
  if (const auto *password = dynamic_cast<const PasswordSecret *>(secret.get()))
    co_return std::make_shared<PasswordCredentials>(account.username, password->password);

  if (const auto *google = dynamic_cast<const GoogleSecret *>(secret.get())) {
    if (!forceRefresh && !google->isExpired(m_clock))
      co_return std::make_shared<OAuthCredentials>(account.username, google->accessToken);
    const GoogleSecret renewed = co_await m_google.refresh(*google);
    const AccountSecretPtr stored = std::make_shared<GoogleSecret>(renewed);
    // The whole secret is written, not just the access token, because Google may also have sent a
    // new refresh token. If the write fails, the call fails too and the new token is not handed
    // out.
    co_await m_accounts.writeSecret(account.id, stored);
    co_return std::make_shared<OAuthCredentials>(account.username, renewed.accessToken);
  }

  if (const auto *relay = dynamic_cast<const RelayOAuthSecret *>(secret.get())) {
    if (!forceRefresh && !relay->isExpired(m_clock))
      co_return std::make_shared<OAuthCredentials>(account.username, relay->accessToken);
    // The relay is asked by account, not by secret: what is stored here is just the access token
    // and its expiry. toLocalTime changes how that expiry is expressed, not the moment it names.
    const OAuthAccess access = co_await m_relayOAuth.accessToken(account);
    const AccountSecretPtr stored =
        std::make_shared<RelayOAuthSecret>(access.accessToken, access.expiresAt.toLocalTime());
    co_await m_accounts.writeSecret(account.id, stored);
    co_return std::make_shared<OAuthCredentials>(account.username, access.accessToken);
  }

  // Reached for a secret of another type, which is treated like a missing one.
  throw MailAuthException(QStringLiteral("Нет пароля для ящика — войдите снова"));
}

} // namespace olvik
