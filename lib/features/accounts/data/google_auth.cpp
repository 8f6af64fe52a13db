/*
 * Runs the Google OAuth sign-in with PKCE and renews access tokens. runSignIn opens the consent
 * page through the web session, checks the redirect, trades its code for tokens and takes the
 * address from the ID token; runRefresh trades a refresh token for a new access token. Both send
 * their form through tokenRequest, which adds the client's identity and turns OAuth error answers
 * into exceptions. signIn and refresh are the entry points and pass these operations to one shared
 * chain under the same key.
 */
#include "features/accounts/data/google_auth.h"

#include "account/mail_auth_exception.h"
#include "features/accounts/data/sign_in_errors.h"
#include "features/accounts/data/web_auth_session.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrlQuery>

#include <stdexcept>

namespace olvik {

namespace {

// 50 minutes, used when an answer gives no numeric lifetime.
constexpr qint64 defaultLifetimeMs = 3000 * 1000;

// count must be a multiple of 4, because the generator fills whole 32-bit words: 24 bytes are 6
// words, 64 bytes are 16.
QByteArray randomBytes(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                       reinterpret_cast<quint32 *>(bytes.data() + count));
  return bytes;
}

// The URL alphabet without "=" padding is the form PKCE asks for; 24 bytes give 32 characters.
QString base64Url(const QByteArray &bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A missing field and one of another type look the same to callers, so a null or a number counts
// as absent.
std::optional<QString> textField(const json::Json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

QDateTime expiryOf(const json::Json &answer, qint64 nowMs) {
  const auto it = answer.find("expires_in");
  // Seconds become milliseconds: 3599 gives 3,599,000. A lifetime sent as a string is not a number
  // and falls back to the default.
  const qint64 lifetime = it != answer.end() && it->is_number() ? qint64(it->get<double>() * 1000) : defaultLifetimeMs;
  return QDateTime::fromMSecsSinceEpoch(nowMs + lifetime);
}

// Looks in both the code and the message, in any letter case, so "Canceled" and "CANCELLED" both
// match.
bool isCancellation(const WebAuthError &error) {
  return (error.code() + u' ' + error.message()).toLower().contains(QStringLiteral("cancel"));
}

} // namespace

GoogleAuth::GoogleAuth(GoogleOAuthConfig config, WebAuthSession &session, Clock &clock)
    : m_config(std::move(config)), m_session(session), m_clock(clock) {}

// Operations go into the chain as named functions (GCC 12 coroutine rule, docs/development.md).
QCoro::Task<GoogleSignInResult> GoogleAuth::signIn() {
  const std::function<QCoro::Task<GoogleSignInResult>()> operation = [this] { return runSignIn(); };
  co_return co_await m_chain.run<GoogleSignInResult>(0, operation);
}

QCoro::Task<GoogleSecret> GoogleAuth::refresh(GoogleSecret secret) {
  // The refresh token is the key under which concurrent calls for one account share a refresh. The
  // shared operation then enters m_chain, so the sharing lies outside the chain and joined calls
  // add just one entry to it.
  const QString key = secret.refreshToken;
  const std::function<QCoro::Task<GoogleSecret>()> chained = [this, secret] {
    const std::function<QCoro::Task<GoogleSecret>()> operation = [this, secret] { return runRefresh(secret); };
    return m_chain.run<GoogleSecret>(0, operation);
  };
  co_return co_await m_refreshes.run(key, chained);
}

QCoro::Task<GoogleSignInResult> GoogleAuth::runSignIn() {
  // Checked first, so that no sign-in page is opened without a client id to send.
  if (m_config.clientId.isEmpty()) throw std::runtime_error("Вход через Google не настроен в этой сборке");

  // The verifier stays in this coroutine until the code exchange; the page address carries just
  // its hash.
  const QString verifier = newCodeVerifier();
  const QString state = base64Url(randomBytes(24));
  const GoogleOAuthConfig config = m_config;

  WebAuthRequest request;
  request.callbackScheme = config.redirectScheme();
  request.redirectPath = QStringLiteral("/oauth2redirect");
  request.preferLoopback = true;
  request.timeout = m_signInTimeout;
  // Filled in by the page callback, since the redirect address is known only once the session
  // supplies it. OAuth requires the same address again in the token exchange. The capture by
  // reference holds because this coroutine's frame stays alive while it awaits the session.
  QUrl redirectUri;
  request.page = [config, verifier, state, &redirectUri](const QUrl &redirect) {
    redirectUri = redirect;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), config.clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirect.toString(QUrl::FullyEncoded));
    query.addQueryItem(QStringLiteral("scope"), config.scopes.join(u' '));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
    QUrl page = config.authorizationEndpoint;
    // Every value fully encoded: a "+" or "&" in a value must reach Google as itself.
    QString encoded;
    // The items are taken out decoded and encoded once each; the space between two scopes, for
    // instance, becomes "%20".
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
      if (!encoded.isEmpty()) encoded += u'&';
      encoded += QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
                 QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    page.setQuery(encoded, QUrl::StrictMode);
    return page;
  };

  QString callback;
  try {
    callback = co_await m_session.authenticate(request);
  } catch (const WebAuthError &error) {
    // Cancellation is tested before the timeout, and an error that is neither passes on unchanged.
    if (isCancellation(error)) throw SignInCancelled();
    if (error.code() == QLatin1String(WebAuthError::timedOut))
      throw SignInFailed(QStringLiteral("Время на вход истекло. Попробуйте ещё раз."));
    throw;
  }

  const QUrlQuery answer{QUrl(callback, QUrl::StrictMode)};
  // The state ties the answer to this sign-in; anything else is a forged or stale redirect.
  if (answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state)
    throw SignInFailed(QStringLiteral("Google вернул ответ не на этот вход. Попробуйте ещё раз."));
  // Read only once the state has matched, so a stray redirect cannot cancel or fail this sign-in
  // with an error of its own. A redirect without a state gives an empty text, which does not equal
  // the 32-character one.
  const QString error = answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
  // Refusing consent on Google's page is the user's choice, so it ends like closing the page
  // rather than as a failure.
  if (error == QLatin1String("access_denied")) throw SignInCancelled();
  // The text comes from the redirect, so at most 64 characters of it reach the message.
  if (!error.isEmpty()) throw SignInFailed(QStringLiteral("Google не разрешил вход (%1).").arg(error.left(64)));
  const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  if (code.isEmpty()) throw SignInFailed(QStringLiteral("Google не вернул код входа. Попробуйте ещё раз."));

  // The verifier goes with the code: Google hashes it and compares the result with the challenge
  // from the page address. tokenRequest adds the client fields.
  const QList<QPair<QString, QString>> exchange{
      {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
      {QStringLiteral("code"), code},
      {QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded)},
      {QStringLiteral("code_verifier"), verifier},
  };
  const json::Json tokens = co_await tokenRequest(exchange, m_refreshTimeout);

  const std::optional<QString> accessToken = textField(tokens, "access_token");
  const std::optional<QString> refreshToken = textField(tokens, "refresh_token");
  // Both tokens are required: with no refresh token, runRefresh would have nothing to send when
  // the access token expires.
  if (!accessToken || accessToken->isEmpty() || !refreshToken || refreshToken->isEmpty())
    throw std::runtime_error("Google не выдал токены");

  const std::optional<QString> idToken = textField(tokens, "id_token");
  // A missing ID token becomes an empty text, which has fewer than two parts and so gives no
  // claims; the sign-in then ends at the address check below.
  const std::optional<json::Json> claims = idTokenClaims(idToken.value_or(QString()));
  const std::optional<QString> email = claims ? textField(*claims, "email") : std::nullopt;
  if (!email) throw std::runtime_error("Google не сообщил адрес");

  // The address is put in lower case, while the name is optional and stays empty when Google sends
  // none.
  co_return GoogleSignInResult{
      email->toLower(),
      claims ? textField(*claims, "name") : std::nullopt,
      GoogleSecret(*accessToken, *refreshToken, expiryOf(tokens, m_clock.nowMs())),
  };
}

QCoro::Task<GoogleSecret> GoogleAuth::runRefresh(GoogleSecret secret) {
  if (m_config.clientId.isEmpty()) throw std::runtime_error("Вход через Google не настроен в этой сборке");
  const QList<QPair<QString, QString>> form{
      {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
      {QStringLiteral("refresh_token"), secret.refreshToken},
  };
  const json::Json tokens = co_await tokenRequest(form, m_refreshTimeout);
  const std::optional<QString> accessToken = textField(tokens, "access_token");
  if (!accessToken || accessToken->isEmpty()) throw std::runtime_error("Google не обновил токен");
  const std::optional<QString> refreshToken = textField(tokens, "refresh_token");
  // An answer may leave out the refresh token, and then the old one stays valid and must be
  // carried over; dropping it would make the next renewal impossible.
  co_return GoogleSecret(*accessToken, refreshToken && !refreshToken->isEmpty() ? *refreshToken : secret.refreshToken,
                         expiryOf(tokens, m_clock.nowMs()));
}

QCoro::Task<json::Json> GoogleAuth::tokenRequest(QList<QPair<QString, QString>> form,
                                                 std::chrono::milliseconds timeout) {
  form.append({QStringLiteral("client_id"), m_config.clientId});
  // A client set up without a secret sends no such field at all, rather than an empty one.
  if (!m_config.clientSecret.isEmpty()) form.append({QStringLiteral("client_secret"), m_config.clientSecret});
  QByteArray body;
  for (const auto &[key, value] : form) {
    if (!body.isEmpty()) body += '&';
    // Keys and values are encoded separately, so the "&" and "=" between them stay separators: a
    // value "a b&c" is sent as "a%20b%26c".
    body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
  }

  HttpRequest request;
  request.method = "POST";
  request.url = m_config.tokenEndpoint;
  request.body = body;
  request.contentType = "application/x-www-form-urlencoded";
  request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
  request.timeout = timeout;
  request.maxBodyBytes = 1024 * 1024;

  HttpResponse response;
  try {
    response = co_await m_http.send(request);
  } catch (const HttpError &error) {
    // Connection failures and the like have no OAuth answer to read and go to the caller as they
    // are.
    if (error.kind() != HttpError::Kind::status) throw;
    // RFC 6749 §5.2: an error object; only its code is kept (descriptions may quote input).
    const json::Json answer = json::Json::parse(error.body().constData(), nullptr, false);
    const std::optional<QString> code = answer.is_object() ? textField(answer, "error") : std::optional<QString>();
    // Google answers this when a refresh token or code is expired or revoked. It becomes
    // MailAuthException, the same type credentialsFor throws for a missing secret, because trying
    // again cannot help and the user has to sign in.
    if (code == QLatin1String("invalid_grant"))
      throw MailAuthException(QStringLiteral("Google больше не принимает вход — войдите через Google снова"));
    // A status failure without an OAuth error code, such as an HTML error page, is thrown on as
    // the original HttpError.
    if (!code) throw;
    throw std::runtime_error(QStringLiteral("Google отказал в токене (%1)").arg(code->left(64)).toStdString());
  }
  json::Json answer = json::Json::parse(response.body.constData(), nullptr, false);
  // Discarded text is not an object either, so one test covers both, and callers can look up
  // fields straight away.
  if (!answer.is_object()) throw std::runtime_error("Google прислал ответ не в формате JSON");
  co_return answer;
}

// Uses the second of the dot-separated parts, the payload. Text that cannot be decoded or parsed
// gives no claims, while valid JSON that is not an object throws.
std::optional<json::Json> idTokenClaims(const QString &idToken) {
  const QStringList parts = idToken.split(u'.');
  if (parts.size() < 2) return std::nullopt;
  QByteArray payload = parts[1].toLatin1();
  // JWT parts come without padding, so it is put back before decoding: a length of 10 gets (4 - 2)
  // % 4 = 2 signs, and a length of 12 gets (4 - 0) % 4 = 0, where the outer % 4 avoids adding
  // four.
  const auto decoded =
      QByteArray::fromBase64Encoding(payload + QByteArray((4 - payload.size() % 4) % 4, '='),
                                     QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const QByteArray &bytes = *decoded;
  // Strict UTF-8: a payload that is not valid UTF-8 gives no claims.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding happens on conversion to QString, so hasError has a meaning only after this line.
  const QString text = utf8(bytes);
  if (utf8.hasError()) return std::nullopt;
  json::Json claims = json::Json::parse(text.toStdString(), nullptr, false);
  if (claims.is_discarded()) return std::nullopt;
  if (!claims.is_object()) throw std::runtime_error("ID-токен Google не является объектом JSON");
  return claims;
}

// 64 bytes give 86 characters, within the 43 to 128 that PKCE allows for a verifier.
QString newCodeVerifier() { return base64Url(randomBytes(64)); }

// Hashes the verifier's characters, not the random bytes behind them, as the S256 method requires.
// The 32-byte digest gives 43 characters.
QString codeChallenge(const QString &verifier) {
  return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

} // namespace olvik
