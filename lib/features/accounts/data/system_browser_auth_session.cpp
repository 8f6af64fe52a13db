/*
 * Runs a browser sign-in as a coroutine that waits on a promise held by a shared Waiter.
 * authenticate() prepares the redirect, queues the waiter in m_waiting, opens the page and
 * suspends. The loopback listener, deliverCallback(), cancel() or the deadline then settles the
 * waiter, and whichever comes first wins. When the coroutine resumes, it closes the listener,
 * takes the waiter off the list and returns the callback or throws the WebAuthError.
 */
#include "features/accounts/data/system_browser_auth_session.h"

#include <QCoroFuture>
#include <QDesktopServices>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace olvik {

namespace {

constexpr qsizetype maxRequestBytes = 16 * 1024;

const QByteArray donePage = "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Olvik</title></head>"
                            "<body style=\"font-family:sans-serif;text-align:center;margin-top:20vh\">"
                            "<h2>Вход выполнен</h2><p>Вернитесь в Olvik — эту вкладку можно закрыть.</p></body></html>";

// Content-Length counts the UTF-8 bytes of the body, not its characters, which matters for the
// Cyrillic page.
void answer(QTcpSocket *socket, const QByteArray &status, const QByteArray &body) {
  socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
  // Closes after the bytes queued by write() have gone out.
  socket->disconnectFromHost();
}

} // namespace

// One waiting sign-in: completed once, by the callback, a cancel or the clock.
struct SystemBrowserAuthSession::Waiter {
  // Lower case, because deliverCallback() compares it with a lower-cased scheme.
  QString scheme;
  QPromise<QString> promise;
  bool done = false;
  // Null for a sign-in that returns through the application scheme; deliverCallback() passes over
  // waiters that have a listener.
  std::unique_ptr<QTcpServer> loopback;

  void succeed(const QString &callback) {
    if (done) return;
    done = true;
    promise.addResult(callback);
    promise.finish();
  }
  void fail(const char *code, const QString &message) {
    if (done) return;
    done = true;
    promise.setException(std::make_exception_ptr(WebAuthError(QString::fromLatin1(code), message)));
    promise.finish();
  }
};

SystemBrowserAuthSession::SystemBrowserAuthSession(UrlOpener opener, QObject *parent)
    : QObject(parent), m_opener(std::move(opener)) {
  if (!m_opener) m_opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

// Settles the sign-ins still waiting. Their coroutines may resume after this object is gone, which
// is why Cleanup checks `alive`.
SystemBrowserAuthSession::~SystemBrowserAuthSession() { cancel(); }

QCoro::Task<QString> SystemBrowserAuthSession::authenticate(WebAuthRequest request) {
  auto waiter = std::make_shared<Waiter>();
  waiter->scheme = request.callbackScheme.toLower();
  waiter->promise.start();
  const QFuture<QString> result = waiter->promise.future();

  QUrl redirect;
  if (request.preferLoopback) {
    waiter->loopback = std::make_unique<QTcpServer>();
    if (!waiter->loopback->listen(QHostAddress::LocalHost, 0))
      throw WebAuthError(QStringLiteral("LOOPBACK"),
                         QStringLiteral("Не удалось открыть порт для возврата из браузера"));
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(waiter->loopback->serverPort());
    redirect = QUrl(origin + request.redirectPath);
    QTcpServer *server = waiter->loopback.get();
    const QString path = request.redirectPath;
    // The waiter owns the server and the server's connection owns this lambda, so a shared pointer
    // here would form a cycle and keep the listener open.
    QObject::connect(server, &QTcpServer::newConnection, server, [server, path, origin, weak = std::weak_ptr(waiter)] {
      while (QTcpSocket *socket = server->nextPendingConnection()) {
        // The socket outlives the listener long enough to send its page.
        socket->setParent(nullptr);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Drops a client that connects but does not finish within ten seconds. With the socket as
        // context, the timer does nothing once the socket is deleted.
        QTimer::singleShot(std::chrono::seconds(10), socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, path, origin, weak] {
          if (socket->property("olvikAnswered").toBool()) return;
          // peek() leaves the bytes buffered, so a head that arrives in pieces is searched from
          // its start at each readyRead.
          const qsizetype end = socket->peek(maxRequestBytes).indexOf("\r\n\r\n");
          if (end < 0) {
            if (socket->bytesAvailable() >= maxRequestBytes) {
              socket->setProperty("olvikAnswered", true);
              answer(socket, "431 Request Header Fields Too Large", {});
            }
            return;
          }
          socket->setProperty("olvikAnswered", true);
          const QByteArray head = socket->read(end);
          // "GET /oauth2redirect?code=1 HTTP/1.1" splits into three parts; the second is the
          // target, and its text before '?' is compared with the redirect path.
          const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
          const QByteArray target = requestLine.size() == 3 ? requestLine[1] : QByteArray();
          const QByteArray targetPath = target.left(target.indexOf('?'));
          const auto waiter = weak.lock();
          // A stray request, such as a browser's for /favicon.ico, gets 404 and leaves the sign-in
          // waiting.
          if (requestLine.value(0) != "GET" || targetPath != path.toUtf8() || !waiter || waiter->done) {
            answer(socket, "404 Not Found", {});
            return;
          }
          answer(socket, "200 OK", donePage);
          waiter->succeed(origin + QString::fromLatin1(target));
        });
      }
    });
  } else {
    redirect = QUrl(request.callbackScheme + u':' + request.redirectPath);
  }

  const QUrl page = request.page(redirect);
  // Queued before the page opens, since deliverCallback() and cancel() find a waiter only through
  // this list.
  m_waiting.push_back(waiter);
  // Lives in the coroutine frame, so it cannot fire once the sign-in has ended.
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout,
                   [waiter] { waiter->fail(WebAuthError::timedOut, QStringLiteral("Время на вход истекло")); });
  deadline.start(request.timeout);
  // The failure is kept in the promise and thrown by the co_await below, like a timeout or a
  // cancel.
  if (!m_opener(page)) waiter->fail("BROWSER", QStringLiteral("Не удалось открыть браузер"));

  // The waiter leaves the list and closes its listener whichever way it ends.
  struct Cleanup {
    SystemBrowserAuthSession *self;
    std::shared_ptr<Waiter> waiter;
    QPointer<QObject> alive;
    ~Cleanup() {
      waiter->loopback.reset();
      if (alive) std::erase(self->m_waiting, waiter);
    }
  } cleanup{this, waiter, QPointer<QObject>(this)};

  co_return co_await result;
}

bool SystemBrowserAuthSession::deliverCallback(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  for (const auto &waiter : m_waiting) {
    if (!waiter->done && !waiter->loopback && waiter->scheme == scheme) {
      waiter->succeed(url.toString(QUrl::FullyEncoded));
      return true;
    }
  }
  return false;
}

void SystemBrowserAuthSession::cancel() {
  // Works on a copy, because a coroutine resumed by fail() would erase its waiter from m_waiting
  // during the loop.
  for (const auto &waiter : std::vector(m_waiting))
    waiter->fail(WebAuthError::canceled, QStringLiteral("Вход отменён"));
}

} // namespace olvik
