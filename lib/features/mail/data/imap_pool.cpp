#include "features/mail/data/imap_pool.h"

#include "account/mail_auth_exception.h"
#include "account/mail_connection.h"
#include "imap/imap_client.h"
#include "imap/imap_error.h"
#include "remote/imap_mail_remote.h"
#include "remote/message_lookup.h"
#include "util/detached.h"
#include "util/log_categories.h"
#include "util/operation_timeout.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QSet>

#include <vector>

namespace olvik {

namespace {

bool speaksOfConnection(const QString &text) {
  const QString lower = text.toLower();
  return lower.contains(u"not connected") || lower.contains(u"connection") || lower.contains(u"closed");
}

// Hands the operation the session's remote until the pool revokes it: after a
// time-out every call fails at once, before or after it reaches the server, so
// the abandoned run cannot go on to write what it fetched.
class GuardedRemote final : public MailRemote {
public:
  GuardedRemote(std::shared_ptr<ImapSession> session, bool rerun) : m_session(std::move(session)), m_rerun(rerun) {}

  void revoke() { m_revoked = true; }

  QCoro::Task<QList<RemoteFolder>> folders() override {
    return guard<QList<RemoteFolder>>([](MailRemote &r) { return r.folders(); });
  }
  QCoro::Task<FolderStatus> status(QString path) override {
    return guard<FolderStatus>([path](MailRemote &r) { return r.status(path); });
  }
  std::optional<FolderStatus> heldStatus(const QString &path) const override {
    if (m_revoked) return std::nullopt;
    return m_session->remote().heldStatus(path);
  }
  QCoro::Task<> setFlag(QString path, QList<qint64> uids, MailFlag flag, bool value) override {
    return guardVoid([path, uids, flag, value](MailRemote &r) { return r.setFlag(path, uids, flag, value); });
  }
  QCoro::Task<QList<qint64>> uidsSince(QString path, qint64 firstUid) override {
    return guard<QList<qint64>>([path, firstUid](MailRemote &r) { return r.uidsSince(path, firstUid); });
  }
  QCoro::Task<QList<qint64>> latestUids(QString path, int count) override {
    return guard<QList<qint64>>([path, count](MailRemote &r) { return r.latestUids(path, count); });
  }
  QCoro::Task<QList<SentEnvelope>> recentRecipients(QString path, int count) override {
    return guard<QList<SentEnvelope>>([path, count](MailRemote &r) { return r.recentRecipients(path, count); });
  }
  QCoro::Task<bool> containsMessageId(QString path, QString messageId) override {
    return guard<bool>([path, messageId](MailRemote &r) { return r.containsMessageId(path, messageId); });
  }
  // In a rerun the first run's APPEND may have been stored by a server that
  // dropped the connection before its OK; a message the folder holds already
  // by its Message-ID is not stored twice.
  QCoro::Task<> append(QString path, QByteArray rawMessage) override {
    return guardVoid(
        [path, rawMessage, rerun = m_rerun](MailRemote &r) { return appendOnce(r, path, rawMessage, rerun); });
  }
  QCoro::Task<QByteArray> attachment(QString path, qint64 uid, QString fetchId) override {
    return guard<QByteArray>([path, uid, fetchId](MailRemote &r) { return r.attachment(path, uid, fetchId); });
  }
  QCoro::Task<MailBody> body(QString path, qint64 uid, qint64 knownSize) override {
    return guard<MailBody>([path, uid, knownSize](MailRemote &r) { return r.body(path, uid, knownSize); });
  }
  QCoro::Task<> deleteForever(QString path, QList<qint64> uids) override {
    return guardVoid([path, uids](MailRemote &r) { return r.deleteForever(path, uids); });
  }
  QCoro::Task<> move(QString path, QList<qint64> uids, QString targetPath) override {
    return guardVoid([path, uids, targetPath](MailRemote &r) { return r.move(path, uids, targetPath); });
  }
  QCoro::Task<QMap<qint64, FlagState>> flags(QString path, qint64 firstUid) override {
    return guard<QMap<qint64, FlagState>>([path, firstUid](MailRemote &r) { return r.flags(path, firstUid); });
  }
  QCoro::Task<QList<MailSummary>> summaries(QString path, QList<qint64> uids) override {
    return guard<QList<MailSummary>>([path, uids](MailRemote &r) { return r.summaries(path, uids); });
  }
  QCoro::Task<QList<qint64>> searchText(QString path, QString query) override {
    return guard<QList<qint64>>([path, query](MailRemote &r) { return r.searchText(path, query); });
  }
  QCoro::Task<QList<qint64>> uidsBefore(QString path, qint64 uid) override {
    return guard<QList<qint64>>([path, uid](MailRemote &r) { return r.uidsBefore(path, uid); });
  }

private:
  static QCoro::Task<> appendOnce(MailRemote &remote, QString path, QByteArray rawMessage, bool rerun) {
    if (rerun) {
      auto looking = folderHoldsMessage(remote, path, messageIdOf(rawMessage));
      if (co_await looking) co_return;
    }
    auto appending = remote.append(path, rawMessage);
    co_await appending;
  }

  void check() const {
    if (m_revoked) throw OperationTimeout();
  }

  template <typename T>
  QCoro::Task<T> guard(std::function<QCoro::Task<T>(MailRemote &)> call) {
    check();
    auto task = call(m_session->remote());
    T result = co_await task;
    check();
    co_return result;
  }

  QCoro::Task<> guardVoid(std::function<QCoro::Task<>(MailRemote &)> call) {
    check();
    auto task = call(m_session->remote());
    co_await task;
    check();
  }

  std::shared_ptr<ImapSession> m_session;
  bool m_rerun;
  bool m_revoked = false;
};

// Completes when the future does or the limit passes, whichever comes first.
QCoro::Task<> awaitAtMost(QFuture<void> future, Clock *clock, std::chrono::milliseconds limit) {
  struct Race {
    QPromise<void> done;
    bool over = false;
    void finish() {
      if (over) return;
      over = true;
      done.finish();
    }
  };
  auto race = std::make_shared<Race>();
  race->done.start();
  runDetached(logImap(), "bounded wait", [race, future]() -> QCoro::Task<> {
    co_await QFuture<void>(future);
    race->finish();
  });
  if (!race->over) {
    runDetached(logImap(), "bounded wait limit", [race, clock, limit]() -> QCoro::Task<> {
      auto sleep = clock->sleep(limit);
      co_await sleep;
      race->finish();
    });
  }
  const QFuture<void> done = race->done.future();
  co_await done;
}

// A pooled connection: the logged-in client and the remote over it.
class ClientSession final : public ImapSession {
public:
  ClientSession(std::unique_ptr<ImapClient> client, bool gmailExtensions)
      : m_client(std::move(client)), m_remote(m_client.get(), gmailExtensions) {}

  MailRemote &remote() override { return m_remote; }
  bool isConnected() const override { return m_client->isConnected(); }
  void abort() override { m_client->disconnectFromServer(); }
  QCoro::Task<> close() override {
    auto closing = m_client->closeQuietly(std::chrono::seconds(5));
    co_await closing;
  }

private:
  std::unique_ptr<ImapClient> m_client;
  ImapMailRemote m_remote;
};

QCoro::Task<std::unique_ptr<ImapSession>> connectSession(ImapPool::CredentialsFor credentialsFor, QSslConfiguration ssl,
                                                         EmailAccount account) {
  auto asking = credentialsFor(account, false);
  MailCredentialsPtr credentials = co_await asking;
  std::unique_ptr<ImapClient> client;
  bool refusedToken = false;
  try {
    auto connecting = connectImap(account.imap, credentials, ssl);
    client = co_await connecting;
  } catch (const MailAuthException &) {
    // A refused password is final; a refused OAuth token may only have expired early.
    if (!dynamic_cast<const OAuthCredentials *>(credentials.get())) throw;
    refusedToken = true;
  }
  if (refusedToken) {
    auto refreshing = credentialsFor(account, true);
    credentials = co_await refreshing;
    auto connecting = connectImap(account.imap, credentials, ssl);
    client = co_await connecting;
  }
  co_return ImapSession::over(std::move(client), account.provider.gmailExtensions());
}

} // namespace

std::unique_ptr<ImapSession> ImapSession::over(std::unique_ptr<ImapClient> client, bool gmailExtensions) {
  return std::make_unique<ClientSession>(std::move(client), gmailExtensions);
}

ImapPool::Connect ImapPool::connectWith(CredentialsFor credentialsFor, QSslConfiguration ssl) {
  return [credentialsFor, ssl](EmailAccount account) { return connectSession(credentialsFor, ssl, account); };
}

bool isConnectionProblem(std::exception_ptr error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const ImapConnectionLost &) {
    return true;
  } catch (const ImapTimeout &) {
    return true;
  } catch (const OperationTimeout &) {
    return true;
  } catch (const ImapConnectError &) {
    return true;
  } catch (const ImapAuthenticationError &) {
    return false;
  } catch (const ImapCommandError &e) {
    return speaksOfConnection(e.message()) || speaksOfConnection(e.serverText());
  } catch (const ImapError &e) {
    return speaksOfConnection(e.message());
  } catch (...) {
    return false;
  }
}

struct ImapPool::State {
  Connect connect;
  Clock *clock = nullptr;
  QHash<QString, std::shared_ptr<ImapSession>> sessions;
  QHash<QString, quint64> idleTimers; // account id → the live timer's number
  quint64 nextTimer = 0;
  QHash<QString, quint64> endings;               // account id → how often endAccount was called
  QHash<QString, std::function<void()>> stopRun; // account id → cuts its running attempt short
  QSet<QString> renew;                           // accounts whose next run connects anew
};

ImapPool::ImapPool(Connect connect, Clock &clock) : m_state(std::make_shared<State>()) {
  m_state->connect = std::move(connect);
  m_state->clock = &clock;
}

ImapPool::~ImapPool() {
  // Sessions still open are logged out in the background; the container calls
  // closeAll() first when it can wait.
  const auto sessions = m_state->sessions;
  m_state->sessions.clear();
  m_state->idleTimers.clear();
  for (const auto &session : sessions)
    runDetached(logImap(), "pooled connection close", [session]() { return session->close(); });
}

bool ImapPool::hasSession(const QString &accountId) const { return m_state->sessions.contains(accountId); }

QCoro::Task<> ImapPool::run(EmailAccount account, Operation operation, std::chrono::milliseconds timeout) {
  const QString id = account.id;
  // A run queued before the account's queue is ended never starts.
  std::function<QCoro::Task<>()> job = [state = m_state, account, operation, timeout,
                                        ending = m_state->endings.value(id)]() {
    return runNow(state, account, operation, timeout, ending);
  };
  auto task = m_queue.run<void>(id, std::move(job));
  co_await task;
}

// What one run of an operation (its connection included) shares with its time limit.
struct ImapPool::Attempt {
  Attempt() {
    settled.start();
    unwound.start();
  }
  QPromise<void> settled; // the operation ended, or its time ran out
  QPromise<void> unwound; // the operation's coroutine has returned
  std::exception_ptr error;
  bool finished = false;
  bool timedOut = false;
  // Set once the run has its session: until then a failure is one to connect.
  std::shared_ptr<ImapSession> session;
  std::shared_ptr<GuardedRemote> remote;

  // The run's coroutine has returned.
  void settle() {
    finished = true;
    if (!timedOut) settled.finish();
    unwound.finish();
  }
};

// Ends the wait for a run still going, as its time limit does.
void ImapPool::cutShort(const std::weak_ptr<Attempt> &weak) {
  const auto attempt = weak.lock();
  if (!attempt || attempt->finished || attempt->timedOut) return;
  attempt->timedOut = true;
  attempt->settled.finish();
}

QCoro::Task<> ImapPool::limit(std::weak_ptr<Attempt> weak, Clock *clock, std::chrono::milliseconds timeout) {
  auto sleep = clock->sleep(timeout);
  co_await sleep;
  cutShort(weak);
}

QCoro::Task<> ImapPool::runNow(std::shared_ptr<State> state, EmailAccount account, Operation operation,
                               std::chrono::milliseconds timeout, quint64 ending) {
  const auto ended = [&state, &account, ending] { return state->endings.value(account.id) != ending; };
  if (ended()) throw AccountRemoved();
  cancelIdleTimer(*state, account.id);
  std::exception_ptr failure;
  bool connected = false;
  try {
    auto first = attempt(state, account, operation, timeout, false, &connected);
    co_await first;
  } catch (...) {
    failure = std::current_exception();
  }
  // An operation stopped because its account goes is not run again.
  if (failure && ended()) failure = std::make_exception_ptr(AccountRemoved());
  // A failure to connect is final. C++ allows no co_await inside a handler,
  // so the rerun happens here.
  if (failure && connected && isConnectionProblem(failure)) {
    failure = nullptr;
    try {
      auto dropping = drop(state, account.id);
      co_await dropping;
      if (ended()) throw AccountRemoved();
      auto second = attempt(state, account, operation, timeout, true, &connected);
      co_await second;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && ended()) failure = std::make_exception_ptr(AccountRemoved());
  }
  startIdleTimer(state, account.id);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> ImapPool::drive(std::shared_ptr<State> state, std::shared_ptr<Attempt> run, EmailAccount account,
                              Operation operation, bool rerun) {
  std::shared_ptr<ImapSession> current;
  const bool renew = state->renew.remove(account.id);
  try {
    if (const auto it = state->sessions.constFind(account.id);
        !renew && it != state->sessions.cend() && (*it)->isConnected()) {
      current = *it;
    } else {
      auto connecting = state->connect(account);
      current = co_await connecting;
      if (run->timedOut) {
        // Logged in after the time ran out: nobody waits for this connection.
        runDetached(logImap(), "late connection close", [current]() { return current->close(); });
        run->settle();
        co_return;
      }
      // A dead session it replaces is not closed again; a live one it renews is.
      if (const std::shared_ptr<ImapSession> kept = state->sessions.value(account.id); kept && kept->isConnected())
        runDetached(logImap(), "renewed connection close", [kept]() { return kept->close(); });
      state->sessions.insert(account.id, current);
    }
  } catch (...) {
    // A server that refuses the renewal is not answered for by what it kept.
    if (const std::shared_ptr<ImapSession> kept = renew ? state->sessions.take(account.id) : nullptr)
      runDetached(logImap(), "renewed connection close", [kept]() { return kept->close(); });
    run->error = std::current_exception();
    run->settle();
    co_return;
  }
  run->session = current;
  run->remote = std::make_shared<GuardedRemote>(current, rerun);
  try {
    auto task = operation(*run->remote);
    co_await task;
  } catch (...) {
    run->error = std::current_exception();
  }
  run->settle();
}

QCoro::Task<> ImapPool::attempt(std::shared_ptr<State> state, EmailAccount account, Operation operation,
                                std::chrono::milliseconds timeout, bool rerun, bool *connected) {
  auto run = std::make_shared<Attempt>();
  runDetached(logImap(), "pooled operation",
              [state, run, account, operation, rerun]() { return drive(state, run, account, operation, rerun); });
  if (!run->finished) {
    runDetached(
        logImap(), "pooled operation time limit",
        [weak = std::weak_ptr<Attempt>(run), clock = state->clock, timeout]() { return limit(weak, clock, timeout); });
  }
  state->stopRun.insert(account.id, [weak = std::weak_ptr<Attempt>(run)] { cutShort(weak); });
  const QFuture<void> settled = run->settled.future();
  co_await settled;
  state->stopRun.remove(account.id); // one run per account at a time: this one's
  *connected = run->session != nullptr;
  if (run->timedOut) {
    if (run->session) {
      run->remote->revoke();
      run->session->abort();
      // The run is given a while to unwind so that it cannot write after its
      // rerun began; one stuck on something else must not hold the queue.
      auto unwinding = awaitAtMost(run->unwound.future(), state->clock, kUnwindLimit);
      co_await unwinding;
    }
    throw OperationTimeout();
  }
  if (run->error) std::rethrow_exception(run->error);
}

QCoro::Task<> ImapPool::close(QString accountId) {
  auto dropping = drop(m_state, accountId);
  co_await dropping;
}

QCoro::Task<> ImapPool::endAccount(QString accountId) {
  ++m_state->endings[accountId];
  if (const std::function<void()> stop = m_state->stopRun.value(accountId)) stop();
  // Every run queued before this point now fails at once and the stopped one
  // unwinds, so once this no-op's turn comes none of them is left.
  std::function<QCoro::Task<>()> barrier = []() -> QCoro::Task<> { co_return; };
  auto passing = m_queue.run<void>(accountId, std::move(barrier));
  co_await passing;
  auto dropping = drop(m_state, accountId);
  co_await dropping;
}

void ImapPool::renewConnection(const QString &accountId) {
  if (m_state->sessions.contains(accountId)) m_state->renew.insert(accountId);
}

QCoro::Task<> ImapPool::closeAll() {
  std::vector<QCoro::Task<>> drops;
  for (const QString &id : m_state->sessions.keys()) drops.push_back(drop(m_state, id));
  for (auto &dropping : drops) co_await dropping;
}

QCoro::Task<> ImapPool::drop(std::shared_ptr<State> state, QString accountId) {
  cancelIdleTimer(*state, accountId);
  const std::shared_ptr<ImapSession> session = state->sessions.take(accountId);
  if (!session) co_return;
  auto closing = session->close();
  co_await closing;
}

void ImapPool::cancelIdleTimer(State &state, const QString &accountId) { state.idleTimers.remove(accountId); }

void ImapPool::startIdleTimer(const std::shared_ptr<State> &state, const QString &accountId) {
  const quint64 number = ++state->nextTimer;
  state->idleTimers.insert(accountId, number);
  runDetached(logImap(), "pooled connection expiry",
              [weak = std::weak_ptr<State>(state), clock = state->clock, accountId, number]() {
                return idleExpiry(weak, clock, accountId, number);
              });
}

QCoro::Task<> ImapPool::idleExpiry(std::weak_ptr<State> weak, Clock *clock, QString accountId, quint64 number) {
  auto sleep = clock->sleep(kIdleTimeout);
  co_await sleep;
  const auto state = weak.lock();
  if (!state || state->idleTimers.value(accountId) != number) co_return;
  auto dropping = drop(state, accountId);
  co_await dropping;
}

} // namespace olvik
