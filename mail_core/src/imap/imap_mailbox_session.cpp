#include "imap/imap_mailbox_session.h"

#include "imap/imap_error.h"

#include <QCoroSignal>
#include <QObject>

#include <optional>

namespace olvik {

namespace {

// The outcome of one waitForChanges, completed once by a client event or by close().
class Completer : public QObject {
  Q_OBJECT

public:
  bool isDone() const { return m_done; }

  void complete(bool value) {
    if (m_done) return;
    m_done = true;
    m_value = value;
    Q_EMIT completed();
  }

  void fail(std::exception_ptr error) {
    if (m_done) return;
    m_done = true;
    m_error = std::move(error);
    Q_EMIT completed();
  }

  // The value, or the failure raised.
  bool result() const {
    if (m_error) std::rethrow_exception(m_error);
    return m_value;
  }

  // Waits until completed or the limit passes; whether it completed.
  QCoro::Task<bool> wait(std::chrono::milliseconds limit) {
    if (!m_done) co_await qCoro(this, &Completer::completed, limit);
    co_return m_done;
  }

Q_SIGNALS:
  void completed();

private:
  bool m_done = false;
  bool m_value = false;
  std::exception_ptr m_error;
};

} // namespace

struct ImapMailboxSession::State {
  std::unique_ptr<ImapClient> client;
  Timings timings;
  std::shared_ptr<Completer> pending;
  bool closed = false;
};

ImapMailboxSession::ImapMailboxSession(std::shared_ptr<State> state) : m_state(std::move(state)) {}

ImapMailboxSession::~ImapMailboxSession() {
  // Never closed: drop the connection rather than leave it to the server's time-out.
  if (!m_state->closed && m_state->client) {
    m_state->closed = true;
    if (m_state->pending) m_state->pending->complete(false);
    m_state->client->disconnectFromServer();
  }
}

bool ImapMailboxSession::isClosed() const { return m_state->closed; }

QCoro::Task<std::unique_ptr<ImapMailboxSession>> ImapMailboxSession::open(std::unique_ptr<ImapClient> client) {
  co_return co_await open(std::move(client), Timings{});
}

QCoro::Task<std::unique_ptr<ImapMailboxSession>> ImapMailboxSession::open(std::unique_ptr<ImapClient> client,
                                                                          Timings timings) {
  auto state = std::make_shared<State>();
  state->client = std::move(client);
  state->timings = timings;
  // Bounds the answers to NOOP and DONE (and SELECT); IDLE itself has its own limits.
  state->client->setResponseTimeout(std::min(state->client->responseTimeout(), timings.answerLimit));
  std::exception_ptr failure;
  try {
    const QString inbox = QStringLiteral("INBOX");
    co_await state->client->select(inbox);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await state->client->closeQuietly(timings.logoutLimit);
    std::rethrow_exception(failure);
  }
  co_return std::unique_ptr<ImapMailboxSession>(new ImapMailboxSession(std::move(state)));
}

QCoro::Task<bool> ImapMailboxSession::waitForChanges() {
  // The state, not `this`: close() may run, and the session go, while we wait.
  const std::shared_ptr<State> state = m_state;
  if (state->closed) throw std::logic_error("Соединение закрыто");
  ImapClient *client = state->client.get();
  const auto completer = std::make_shared<Completer>();
  state->pending = completer;

  const QMetaObject::Connection grown = QObject::connect(client, &ImapClient::messageCountChanged, completer.get(),
                                                         [c = completer.get()](quint32 before, quint32 after) {
                                                           if (after > before) c->complete(true);
                                                         });
  const QMetaObject::Connection lost =
      QObject::connect(client, &ImapClient::connectionLost, completer.get(),
                       [c = completer.get()] { c->fail(std::make_exception_ptr(MailboxConnectionLost())); });

  bool result = false;
  std::exception_ptr failure;
  try {
    if (!client->hasCapability("IDLE")) {
      const bool done = co_await completer->wait(state->timings.noopInterval);
      if (done && completer->result()) {
        result = true;
      } else if (!state->closed) {
        // New messages are reported in NOOP's answer and complete the wait meanwhile.
        co_await client->noop();
        result = completer->isDone() && completer->result();
      }
    } else {
      co_await client->idle(state->timings.idleAccept);
      const bool done = co_await completer->wait(state->timings.idleLimit);
      if (done) result = completer->result(); // raises a lost connection
      if (!state->closed) co_await client->done();
    }
  } catch (const ImapConnectionLost &) {
    failure = std::make_exception_ptr(MailboxConnectionLost());
  } catch (const ImapTimeout &) {
    // NOOP or DONE unanswered in time: the client has closed the connection.
    failure = state->closed ? std::exception_ptr() : std::make_exception_ptr(MailboxConnectionLost());
  } catch (...) {
    failure = std::current_exception();
  }

  QObject::disconnect(grown);
  QObject::disconnect(lost);
  if (state->pending == completer) state->pending.reset();
  // A wait that close() ended returns false, whatever the connection did meanwhile.
  if (failure && state->closed) co_return false;
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

QCoro::Task<> ImapMailboxSession::close() {
  const std::shared_ptr<State> state = m_state;
  if (state->closed) co_return;
  state->closed = true;
  if (const std::shared_ptr<Completer> pending = state->pending) pending->complete(false);
  // The client ends IDLE with DONE before its LOGOUT; both within the limit.
  co_await state->client->closeQuietly(state->timings.logoutLimit);
}

} // namespace olvik

#include "imap_mailbox_session.moc"
