/*
 * Replaces the browser part of a sign-in with a queue of steps that the test adds beforehand. Each
 * authenticate() builds the page address, records it with the request, and runs the oldest step,
 * which returns a callback address, throws, waits for a timeout or cancel(), or follows real HTTP
 * redirects. Waiting steps are listed in m_waiting so that cancel() can reach them.
 */
#include "fakes/scripted_web_auth_session.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace olvik::test {

void ScriptedWebAuthSession::returnCallback(QString callback) {
  addStep([callback](QUrl, QUrl, WebAuthRequest) -> QCoro::Task<QString> { co_return callback; });
}

void ScriptedWebAuthSession::fail(QString code, QString message) {
  addStep([code, message](QUrl, QUrl, WebAuthRequest) -> QCoro::Task<QString> {
    throw WebAuthError(code, message);
    // Never reached, but it makes the lambda a coroutine, so the error travels through the task
    // instead of leaving the plain call.
    co_return QString();
  });
}

// A browser step that only the clock or cancel() ends.
struct ScriptedWebAuthSession::Waiting {
  QPromise<QString> promise;
  // The deadline and cancel() can both fire; the first one wins, and the promise is finished just
  // once.
  bool done = false;

  void fail(const char *code, const QString &message) {
    if (done) return;
    done = true;
    promise.setException(std::make_exception_ptr(WebAuthError(QString::fromLatin1(code), message)));
    promise.finish();
  }
};

void ScriptedWebAuthSession::neverReturn() {
  addStep([this](QUrl, QUrl, WebAuthRequest request) -> QCoro::Task<QString> {
    auto waiting = std::make_shared<Waiting>();
    waiting->promise.start();
    m_waiting.push_back(waiting);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout,
                     [waiting] { waiting->fail(WebAuthError::timedOut, QStringLiteral("Время на вход истекло")); });
    deadline.start(request.timeout);
    // Takes the entry off the list on every way out, including the exception that ends the wait.
    struct Leave {
      std::vector<std::shared_ptr<Waiting>> &list;
      std::shared_ptr<Waiting> waiting;
      ~Leave() { std::erase(list, waiting); }
    } leave{m_waiting, waiting};
    co_return co_await waiting->promise.future();
  });
}

void ScriptedWebAuthSession::cancel() {
  // Walks a copy, because failing a promise can resume its step, whose Leave then erases from
  // m_waiting.
  for (const auto &waiting : std::vector(m_waiting))
    waiting->fail(WebAuthError::canceled, QStringLiteral("Вход отменён"));
}

void ScriptedWebAuthSession::followRedirects() {
  addStep([](QUrl page, QUrl redirectUri, WebAuthRequest request) -> QCoro::Task<QString> {
    QNetworkAccessManager network;
    QUrl url = page;
    for (int hop = 0; hop < 10; ++hop) {
      QNetworkRequest netRequest(url);
      // Redirects are followed by hand so that each target can be compared with the callback
      // before it is requested.
      netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
      std::unique_ptr<QNetworkReply> reply(network.get(netRequest));
      co_await reply.get();
      const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
      if (location.isEmpty())
        throw WebAuthError(QStringLiteral("BROWSER"),
                           QStringLiteral("страница не отправила браузер обратно: %1").arg(reply->errorString()));
      // Location may be relative, so it is resolved against the current page.
      const QUrl next = url.resolved(location);
      const bool toScheme = next.scheme().compare(request.callbackScheme, Qt::CaseInsensitive) == 0;
      // The query is ignored, since the callback carries parameters that redirectUri does not
      // have.
      const bool toRedirect = next.toString(QUrl::RemoveQuery) == redirectUri.toString(QUrl::RemoveQuery);
      if (toScheme || toRedirect) co_return next.toString(QUrl::FullyEncoded);
      url = next;
    }
    throw WebAuthError(QStringLiteral("BROWSER"), QStringLiteral("слишком много перенаправлений"));
  });
}

void ScriptedWebAuthSession::addStep(Step step) { m_steps.push_back(std::move(step)); }

QCoro::Task<QString> ScriptedWebAuthSession::authenticate(WebAuthRequest request) {
  const QUrl redirect(request.callbackScheme + u':' + request.redirectPath);
  const QUrl page = request.page(redirect);
  m_pages.append(page);
  m_requests.append(request);
  // Checked after recording, so an unexpected sign-in still shows among the pages and requests.
  if (m_steps.empty()) throw WebAuthError(QStringLiteral("SCRIPT"), QStringLiteral("no scripted step left"));
  // The step is moved into this frame because its coroutine reads the lambda's captures, which
  // must live until the await ends.
  Step step = std::move(m_steps.front());
  m_steps.pop_front();
  co_return co_await step(page, redirect, request);
}

} // namespace olvik::test
