/*
 * Runs a sign-in whose OAuth exchange is held by the relay. The relay supplies the authorisation
 * page, the browser session returns a callback address, and only a callback reporting success
 * leads to a token request. One account id links the start request to the token request. The
 * provider list is fetched separately and then answered from memory.
 */
#include "features/accounts/data/relay_oauth_sign_in.h"

#include "features/accounts/data/sign_in_errors.h"
#include "features/accounts/data/web_auth_session.h"
#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"

#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace olvik {

RelayOAuth::RelayOAuth(RelayClient &client, RelayRegistrar &registrar, WebAuthSession &session)
    : m_client(client), m_registrar(registrar), m_session(session) {}

QCoro::Task<RelaySignInResult> RelayOAuth::signIn(RelayOAuthProvider provider, std::optional<QString> accountId) {
  // A repeated sign-in keeps its account id; a new one gets a random UUID without braces, which is
  // returned with the token.
  const QString id = accountId.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));

  const std::function<QCoro::Task<OAuthStartResponse>(QString)> start = [this, provider, id](QString secret) {
    return m_client.oauthStart(std::move(secret), provider, OAuthStartRequest{id});
  };
  const OAuthStartResponse started = co_await m_registrar.withSecret<OAuthStartResponse>(start);

  WebAuthRequest request;
  request.callbackScheme = QString::fromLatin1(callbackScheme);
  request.timeout = m_signInTimeout;
  const QUrl page(started.authorizeUrl, QUrl::StrictMode);
  // The argument is ignored because the relay has already built the complete page address.
  request.page = [page](const QUrl &) { return page; };

  QString callback;
  std::optional<WebAuthError> failure;
  try {
    callback = co_await m_session.authenticate(request);
  } catch (const WebAuthError &error) {
    failure = error;
  }
  if (failure) {
    // Upper-casing makes the match case-insensitive and accepts both spellings of cancellation;
    // the timedOut constant must therefore be upper case to match. Other codes are passed on
    // unchanged.
    const QString code = failure->code().toUpper();
    if (code == QLatin1String("CANCELED") || code == QLatin1String("CANCELLED")) throw SignInCancelled();
    if (code == QLatin1String(WebAuthError::timedOut))
      throw SignInFailed(QStringLiteral("Время на вход истекло. Попробуйте ещё раз."));
    throw *failure;
  }
  if (const std::optional<QString> message = parseRelayCallback(callback)) throw SignInFailed(*message);

  const std::function<QCoro::Task<OAuthAccess>(QString)> token = [this, id](QString secret) {
    return m_client.accessToken(std::move(secret), id);
  };
  const OAuthAccess access = co_await m_registrar.withSecret<OAuthAccess>(token);
  co_return RelaySignInResult{id, access};
}

QCoro::Task<OAuthAccess> RelayOAuth::accessToken(EmailAccount account) {
  const QString id = account.id;
  const std::function<QCoro::Task<OAuthAccess>(QString)> token = [this, id](QString secret) {
    return m_client.accessToken(std::move(secret), id);
  };
  co_return co_await m_registrar.withSecret<OAuthAccess>(token);
}

QCoro::Task<RelayOAuthProviders> RelayOAuth::offeredProviders() {
  if (m_providers) co_return RelayOAuthProviders(*m_providers);
  // The constant key makes callers that arrive during a fetch share it.
  co_return co_await m_providersFlight.run(0, [this] { return fetchProviders(); });
}

QCoro::Task<RelayOAuthProviders> RelayOAuth::fetchProviders() {
  RelayOAuthProviders providers;
  try {
    providers = co_await m_client.oauthProviders();
  } catch (...) {
    // Nothing is shown or logged: the screen then offers no relay sign-in.
  }
  // A failed fetch is remembered too, as the empty set, so later calls do not ask the relay again.
  m_providers = providers;
  co_return providers;
}

std::optional<QString> parseRelayCallback(const QString &callback) {
  // Form encoding, as the relay writes it: "+" is a blank.
  QString encoded = QUrl(callback).query(QUrl::FullyEncoded);
  // Done on the still encoded query, so a real plus, sent as %2B, survives: "message=Try+a%2Bb"
  // yields "Try a+b".
  encoded.replace(u'+', QStringLiteral("%20"));
  const QUrlQuery query(encoded);
  // A missing status counts as failure, like any value other than "ok".
  if (query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded) == QLatin1String("ok")) return std::nullopt;
  const QString message = query.queryItemValue(QStringLiteral("message"), QUrl::FullyDecoded);
  if (!message.isEmpty()) return message.left(500); // shown as plain text; bounded
  return QStringLiteral("Не удалось войти. Попробуйте ещё раз.");
}

} // namespace olvik
