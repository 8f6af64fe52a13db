#pragma once

#include "features/accounts/domain/email_account.h"
#include "relay/relay_oauth.h"
#include "util/single_flight.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace olvik {

class RelayClient;
class RelayRegistrar;
class WebAuthSession;

struct RelaySignInResult {
  QString accountId;
  OAuthAccess access;
};

// The relay's sign-ins as the add-account screen starts them. RelayOAuth is the real one.
class RelaySignInFlow {
public:
  virtual ~RelaySignInFlow() = default;
  // accountId: the account being signed in again, or none for a new one.
  virtual QCoro::Task<RelaySignInResult> signIn(RelayOAuthProvider provider, std::optional<QString> accountId) = 0;
  // The providers whose sign-in the relay offers; the empty set on any failure.
  virtual QCoro::Task<RelayOAuthProviders> offeredProviders() = 0;
};

// Sign-in through the relay's OAuth (Yandex, Mail.ru): the relay starts it,
// the browser step ends at the "ru.nurel.olvik.auth" callback, and the relay
// then hands out access tokens for the account. Sign-ins are not serialised;
// each waits for its own browser step, at most 10 minutes. Also the list of
// relay sign-ins the relay offers, fetched once when first asked for. Lives as
// long as the container; event-loop thread.
class RelayOAuth : public RelaySignInFlow {
public:
  static constexpr const char *callbackScheme = "ru.nurel.olvik.auth";

  RelayOAuth(RelayClient &client, RelayRegistrar &registrar, WebAuthSession &session);

  // accountId: the account being signed in again, or none for a new one.
  // Fails with SignInCancelled, SignInFailed, or the relay's own failure.
  QCoro::Task<RelaySignInResult> signIn(RelayOAuthProvider provider, std::optional<QString> accountId) override;
  QCoro::Task<RelaySignInResult> signIn(RelayOAuthProvider provider) { return signIn(provider, std::nullopt); }
  // A fresh access token; "reauth_required" and "not_found" arrive as MailAuthException.
  QCoro::Task<OAuthAccess> accessToken(EmailAccount account);
  // The providers whose sign-in the relay offers; the empty set on any failure.
  QCoro::Task<RelayOAuthProviders> offeredProviders() override;

  void setSignInTimeout(std::chrono::milliseconds timeout) { m_signInTimeout = timeout; }

private:
  QCoro::Task<RelayOAuthProviders> fetchProviders();

  RelayClient &m_client;
  RelayRegistrar &m_registrar;
  WebAuthSession &m_session;
  std::chrono::milliseconds m_signInTimeout{std::chrono::minutes(10)};
  std::optional<RelayOAuthProviders> m_providers;
  SingleFlight<int, RelayOAuthProviders> m_providersFlight;
};

// None when the relay's callback says the sign-in went through ("status" is
// "ok"), else the message to show.
std::optional<QString> parseRelayCallback(const QString &callback);

} // namespace olvik
