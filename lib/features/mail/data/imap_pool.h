#pragma once

#include "account/mail_credentials.h"
#include "features/mail/data/mail_gateway.h"
#include "util/clock.h"
#include "util/serial_queue.h"

#include <QCoroTask>
#include <QHash>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace olvik {

class ImapClient;

// One logged-in connection of the pool with the MailRemote that works over it.
// Owned by the pool (shared with the operation that runs on it, so it outlives
// a command still unwinding). Event-loop thread.
class ImapSession {
public:
  virtual ~ImapSession() = default;
  virtual MailRemote &remote() = 0;
  virtual bool isConnected() const = 0;
  // Drops the connection at once; a command in flight fails with a lost connection.
  virtual void abort() = 0;
  // LOGOUT allowed at most 5 s, then disconnect; every error swallowed.
  virtual QCoro::Task<> close() = 0;

  // A session over a logged-in client (an ImapMailRemote with the provider's
  // Gmail flag); the session owns the client.
  static std::unique_ptr<ImapSession> over(std::unique_ptr<ImapClient> client, bool gmailExtensions);
};

// Whether a failure means the connection cannot be trusted any more, so the
// operation deserves a new connection and a second run: a network error, a
// time-out, or an IMAP error whose text speaks of a closed connection.
bool isConnectionProblem(std::exception_ptr error);

// The IMAP connections of the user's own accounts: one logged-in connection per
// account, reused across operations and closed 90 s after the last one. The
// operations of one account run strictly one after another, in the order of
// their run() calls (a failure does not hold up the ones behind it); different
// accounts run in parallel. Each run, connecting and logging in included, is
// bounded by the operation's time limit; a connection problem or the time
// limit during the operation costs one reconnect and one more run, while a
// failure to connect (its time running out included) is final. A timed-out
// run is ended before the rerun starts: its socket is aborted, every later
// remote call of it fails, and the pool waits up to kUnwindLimit for its
// coroutine to unwind, so a stale run does not write after its rerun began,
// and one stuck elsewhere cannot hold the account's queue. A rerun stores no
// message twice: an APPEND whose Message-ID the folder holds already is skipped.
// endAccount() stops the running operation the same way, without a rerun.
// Event-loop thread; lives as long as the service container, which calls
// closeAll() when disposing of it.
class ImapPool final : public MailGateway {
public:
  static constexpr std::chrono::milliseconds kIdleTimeout{90'000};
  static constexpr std::chrono::milliseconds kUnwindLimit{5'000};

  // Opens a logged-in session for the account. A failure is passed on as it is.
  using Connect = std::function<QCoro::Task<std::unique_ptr<ImapSession>>(EmailAccount)>;
  // The account's current login data; forceRefresh asks for a freshly renewed OAuth token.
  using CredentialsFor = std::function<QCoro::Task<MailCredentialsPtr>(EmailAccount, bool forceRefresh)>;

  explicit ImapPool(Connect connect, Clock &clock = Clock::system());
  ~ImapPool() override;

  // The production connect function: credentials, connectImap, and one retry
  // with refreshed credentials when an OAuth login is refused.
  static Connect connectWith(CredentialsFor credentialsFor,
                             QSslConfiguration ssl = QSslConfiguration::defaultConfiguration());

  QCoro::Task<> run(EmailAccount account, Operation operation,
                    std::chrono::milliseconds timeout = kDefaultTimeout) override;
  QCoro::Task<> close(QString accountId) override;
  QCoro::Task<> closeAll() override;
  QCoro::Task<> endAccount(QString accountId) override;
  // The next run of the account connects anew; the kept connection is logged
  // out in the background once that run has its own, or has failed to get one.
  void renewConnection(const QString &accountId) override;

  // Whether the account has a pooled session (connected or not).
  bool hasSession(const QString &accountId) const;

private:
  struct State;
  struct Attempt;

  static QCoro::Task<> runNow(std::shared_ptr<State> state, EmailAccount account, Operation operation,
                              std::chrono::milliseconds timeout, quint64 ending);
  // One run within the limit: the account's session (connecting when it has
  // none alive), then the operation; *connected tells whether it got a session.
  static QCoro::Task<> attempt(std::shared_ptr<State> state, EmailAccount account, Operation operation,
                               std::chrono::milliseconds timeout, bool rerun, bool *connected);
  static QCoro::Task<> drive(std::shared_ptr<State> state, std::shared_ptr<Attempt> run, EmailAccount account,
                             Operation operation, bool rerun);
  // Ends the wait for a run still going, as its time limit does.
  static void cutShort(const std::weak_ptr<Attempt> &weak);
  // Marks the run timed out once its limit has passed.
  static QCoro::Task<> limit(std::weak_ptr<Attempt> weak, Clock *clock, std::chrono::milliseconds timeout);
  static QCoro::Task<> drop(std::shared_ptr<State> state, QString accountId);
  static void cancelIdleTimer(State &state, const QString &accountId);
  static void startIdleTimer(const std::shared_ptr<State> &state, const QString &accountId);
  static QCoro::Task<> idleExpiry(std::weak_ptr<State> weak, Clock *clock, QString accountId, quint64 number);

  std::shared_ptr<State> m_state;
  SerialQueue<QString> m_queue;
};

} // namespace olvik
