/*
 * Turns typed calls into HTTP requests to the relay and its JSON answers back into values. A
 * method packs verb, path, bearer, body and deadline into a Call, and `send` does the exchange,
 * the mapping of errors and the parsing. What happens to a successful body that is no object
 * depends on the route: methods that need data go through `sendExpectingObject` and fail, the
 * others drop the answer or fall back to a default. No state changes between calls, so overlapping
 * ones share just the HTTP client and the default deadline.
 */
#include "features/notifications/data/relay_client.h"

#include "account/mail_auth_exception.h"
#include "relay/relay_paths.h"
#include "shared/domain/relay_error.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace olvik {

namespace {

// Answers above this size are parsed off the event loop.
constexpr qsizetype largeAnswerBytes = 256 * 1024;
// The mail call carries whole messages and attachments.
constexpr qint64 maxAnswerBytes = 256LL * 1024 * 1024;

json::Json parseJson(const QByteArray &body) {
  // The last argument turns exceptions off: malformed or empty text gives a discarded value, for
  // which `is_object()` is false. Callers test that instead of catching, and it lets error bodies
  // that are not JSON pass through the same function.
  return json::Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

std::runtime_error unexpectedAnswer(const QString &path) {
  return std::runtime_error(("Сервер Olvik прислал неожиданный ответ: " + path).toStdString());
}

// The list under key: absent or null is empty, anything but an array fails.
template <typename T>
QList<T> listOf(const json::Json &answer, const char *key) {
  // One item that `fromJson` rejects by throwing fails the whole list, so a caller gets no
  // shortened one.
  QList<T> items;
  if (const json::Json *array = json::optionalArray(answer, key)) {
    for (const json::Json &item : *array) items.append(T::fromJson(item));
  }
  return items;
}

} // namespace

RelayClient::RelayClient(QUrl baseUrl) : m_http(std::move(baseUrl), "Olvik/desktop (macOS)") {}

// Shared by all calls. It throws on failure and returns no value for a successful answer whose
// body is not an object, leaving it to the caller whether that matters.
QCoro::Task<std::optional<json::Json>> RelayClient::send(Call call) {
  HttpRequest request;
  request.method = call.method;
  // The path arrives already percent-encoded, so it is parsed strictly: tolerant parsing could
  // repair, and thereby change, an encoded id.
  request.url = QUrl(call.path, QUrl::StrictMode);
  request.timeout = call.timeout.value_or(m_defaultTimeout);
  request.maxBodyBytes = maxAnswerBytes;
  request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
  if (call.secret) request.headers.append(qMakePair(QByteArray("Authorization"), ("Bearer " + *call.secret).toUtf8()));
  if (call.body) {
    request.body = QByteArray::fromStdString(call.body->dump());
    request.contentType = "application/json";
  }

  HttpResponse response;
  try {
    response = co_await m_http.send(std::move(request));
  } catch (const HttpError &error) {
    // Calls without a bearer keep the HTTP client's failures; so does a failure without an answer.
    if (!call.secret || error.kind() != HttpError::Kind::status) throw;
    // The body may be anything, such as an HTML page from a proxy. Then both optionals stay empty
    // and the original HttpError goes on, unless the status is 401.
    const json::Json answer = parseJson(error.body());
    std::optional<QString> code;
    std::optional<QString> message;
    if (answer.is_object()) {
      if (const auto it = answer.find("error"); it != answer.end() && it->is_string())
        code = QString::fromStdString(it->get<std::string>());
      if (const auto it = answer.find("message"); it != answer.end() && it->is_string())
        message = QString::fromStdString(it->get<std::string>());
    }
    // An empty code also differs from the text, so a 401 without a readable body counts as
    // unauthorized. A 401 with "reauth_required" goes on to RelayError instead, because it
    // concerns the mailbox and not the installation secret. A 404 with "not_found" becomes
    // RelayError("not_found", 404).
    if (error.status() == 401 && code != QLatin1String("reauth_required")) throw RelayUnauthorized();
    if (!code) throw;
    throw RelayError(*code, error.status(), message);
  }

  json::Json answer;
  if (response.body.size() > largeAnswerBytes) {
    // The lambda holds its own reference to the bytes, so the worker thread does not depend on
    // this frame's `response`. A body of exactly 262144 bytes is still parsed in place; one byte
    // more goes to the thread pool.
    answer = co_await QtConcurrent::run([body = response.body] { return parseJson(body); });
  } else {
    answer = parseJson(response.body);
  }
  if (!answer.is_object()) co_return std::nullopt;
  co_return answer;
}

QCoro::Task<json::Json> RelayClient::sendExpectingObject(Call call) {
  // Copied first, because `call` is moved into `send` and the error message needs the path
  // afterwards.
  const QString path = call.path;
  std::optional<json::Json> answer = co_await send(std::move(call));
  if (!answer) throw unexpectedAnswer(path);
  co_return std::move(*answer);
}

QCoro::Task<> RelayClient::sendIgnoringAnswer(Call call) {
  const std::optional<json::Json> ignored = co_await send(std::move(call));
  Q_UNUSED(ignored);
}

QCoro::Task<InstallationCredentials> RelayClient::registerInstallation(InstallationRegistration registration) {
  Call call("POST", RelayPaths::installations(), std::nullopt, registration.toJson());
  const json::Json answer = co_await sendExpectingObject(std::move(call));
  co_return InstallationCredentials::fromJson(answer);
}

QCoro::Task<> RelayClient::updatePushToken(QString secret, InstallationRegistration registration) {
  // Not a coroutine: it returns the inner task directly. Secret and JSON are already inside the
  // Call by then, so nothing refers to these parameters once the function has returned.
  return sendIgnoringAnswer(Call("PUT", RelayPaths::pushToken(), std::move(secret), registration.toJson()));
}

QCoro::Task<QList<RelayAccountInfo>> RelayClient::accounts(QString secret) {
  // Never "no accounts" from an answer that is not an object: callers delete what the list lacks.
  Call call("GET", RelayPaths::installationAccounts(), secret);
  const json::Json answer = co_await sendExpectingObject(std::move(call));
  co_return listOf<RelayAccountInfo>(answer, "accounts");
}

QCoro::Task<QList<RelayBrowser>> RelayClient::browsers(QString secret) {
  Call call("GET", RelayPaths::browsers(), secret);
  const json::Json answer = co_await sendExpectingObject(std::move(call));
  co_return listOf<RelayBrowser>(answer, "browsers");
}

QCoro::Task<> RelayClient::signOutBrowser(QString secret, QString browserId) {
  Call call("DELETE", RelayPaths::browser(browserId), secret);
  const std::optional<json::Json> ignored = co_await send(std::move(call));
  Q_UNUSED(ignored);
}

QCoro::Task<> RelayClient::deleteAccount(QString secret, QString accountId) {
  Call call("DELETE", RelayPaths::account(accountId), secret);
  const std::optional<json::Json> ignored = co_await send(std::move(call));
  Q_UNUSED(ignored);
}

QCoro::Task<OAuthAccess> RelayClient::accessToken(QString secret, QString accountId) {
  // Declared outside the try so that only the exchange is covered by the mapping below; a failure
  // while reading the token fields leaves unchanged.
  json::Json answer;
  try {
    Call call("POST", RelayPaths::accountAccessToken(accountId), secret);
    answer = co_await sendExpectingObject(std::move(call));
  } catch (const RelayError &error) {
    // With either code the relay has no usable sign-in for this mailbox, and repeating the request
    // would not help. Other relay errors are rethrown as they are.
    if (error.error() == QLatin1String("reauth_required") || error.error() == QLatin1String("not_found"))
      throw MailAuthException(QStringLiteral("Войдите в ящик снова"));
    throw;
  }
  co_return OAuthAccess::fromJson(answer);
}

QCoro::Task<> RelayClient::sendMail(QString secret, QString accountId, RelaySendRequest request) {
  // The call's own limit, 180 s, takes the place of the 60 s default, since the request carries
  // the whole message.
  Call call("POST", RelayPaths::accountSend(accountId), secret, request.toJson(), sendMailTimeout);
  const std::optional<json::Json> ignored = co_await send(std::move(call));
  Q_UNUSED(ignored);
}

QCoro::Task<json::Json> RelayClient::mailCall(QString secret, QString accountId, QString operation,
                                              json::Json arguments, std::chrono::milliseconds timeout) {
  // Two pairs that each start with a text make this an object, not an array: {"op": ..., "args":
  // ...}.
  const json::Json body{{"op", json::utf8(operation)}, {"args", std::move(arguments)}};
  Call call("POST", RelayPaths::accountMail(accountId), secret, body, timeout);
  const json::Json answer = co_await sendExpectingObject(std::move(call));
  const auto it = answer.find("result");
  // A missing "result" and an explicit null look the same to the caller; an answer that is no
  // object has already failed above.
  co_return it == answer.end() ? json::Json() : *it;
}

QCoro::Task<RelayPairing> RelayClient::startPairing(QString secret) {
  Call call("POST", RelayPaths::pairings(), secret);
  const json::Json answer = co_await sendExpectingObject(std::move(call));
  co_return RelayPairing::fromJson(answer);
}

QCoro::Task<RelayPairingStatus> RelayClient::pairingStatus(QString secret, QString pairingId) {
  Call call("GET", RelayPaths::pairing(pairingId), secret);
  const json::Json answer = co_await sendExpectingObject(std::move(call));
  const auto it = answer.find("status");
  // A missing status, or one that is not text, is handed to the parser as an empty string, so
  // `get` is not called on a value of another type.
  co_return RelayPairingStatus::parse(
      it != answer.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString());
}

QCoro::Task<RelayBrowser> RelayClient::pairingPreview(QString secret, QString pairingId, QString code) {
  json::Json body = json::Json::object();
  body["code"] = json::utf8(code);
  Call call("POST", RelayPaths::pairingPreview(pairingId), secret, std::move(body));
  // Uses `send` directly, because here an answer without an object is acceptable and must not
  // throw.
  const std::optional<json::Json> answer = co_await send(std::move(call));
  // An answer without an object is a browser that told nothing about itself.
  if (!answer) co_return RelayBrowser();
  co_return RelayBrowser::fromJson(*answer);
}

QCoro::Task<int> RelayClient::approvePairing(QString secret, QString pairingId, RelayPairingApproval approval) {
  Call call("POST", RelayPaths::pairingApprove(pairingId), secret, approval.toJson());
  const json::Json answer = co_await sendExpectingObject(std::move(call));
  // A 0 from here comes out of a real answer object; a broken body has already thrown.
  co_return int(json::integerOr(answer, "accounts", 0));
}

QCoro::Task<RelayOAuthProviders> RelayClient::oauthProviders() {
  Call call("GET", RelayPaths::oauthProviders(), std::nullopt);
  const json::Json answer = co_await sendExpectingObject(std::move(call));
  co_return RelayOAuthProviders::fromJson(answer);
}

QCoro::Task<OAuthStartResponse> RelayClient::oauthStart(QString secret, RelayOAuthProvider provider,
                                                        OAuthStartRequest request) {
  Call call("POST", RelayPaths::oauthStart(provider), secret, request.toJson());
  const json::Json answer = co_await sendExpectingObject(std::move(call));
  co_return OAuthStartResponse::fromJson(answer);
}

} // namespace olvik
