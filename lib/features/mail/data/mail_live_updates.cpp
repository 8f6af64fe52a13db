/*
 * Runs one coroutine per watched account: it connects, idles on a mailbox session, calls the
 * change handler when the mailbox grows, and after a failure waits and connects again. These
 * coroutines are static and share only their Watcher with the object, so they can finish after it
 * is gone; the Clock they point to must outlive them. Stopping is cooperative: stop() sets a flag
 * and wakes what the watcher is waiting for, and the loop checks the flag after its waits.
 */
#include "features/mail/data/mail_live_updates.h"

#include "account/mail_auth_exception.h"
#include "account/mail_connection.h"
#include "features/mail/data/mail_sync.h"
#include "imap/imap_client.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace olvik {

// Shared by the loop and stop(). Both run on the event loop, so the fields can change only while
// the other is suspended and need no lock.
struct MailLiveUpdates::Watcher {
  EmailAccount account;
  bool stopped = false;
  bool ended = false;                          // its login was refused; it tries no more
  std::shared_ptr<ImapMailboxSession> session; // while idling
  int attempt = 0;                             // failed connections in a row
  std::shared_ptr<QPromise<void>> waiter;      // the back-off wait in progress
};

namespace {

// The back-off timer and stop() can both reach the same promise, in either order; the later one
// must find it finished and leave it alone.
void finishOnce(const std::shared_ptr<QPromise<void>> &promise) {
  if (!promise->future().isFinished()) promise->finish();
}

QCoro::Task<> wakeAfter(Clock *clock, std::chrono::milliseconds delay, std::shared_ptr<QPromise<void>> waiter) {
  co_await clock->sleep(delay);
  finishOnce(waiter);
}

QCoro::Task<std::unique_ptr<ImapClient>> connectOwn(MailLiveUpdates::CredentialsFor credentialsFor,
                                                    QSslConfiguration ssl, EmailAccount account) {
  MailCredentialsPtr credentials = co_await credentialsFor(account);
  co_return co_await connectImap(account.imap, std::move(credentials), std::move(ssl));
}

} // namespace

MailLiveUpdates::MailLiveUpdates(Connect connect, OnChange onChange, Clock &clock, ImapMailboxSession::Timings timings)
    : m_connect(std::move(connect)), m_onChange(std::move(onChange)), m_clock(clock), m_timings(timings) {}

MailLiveUpdates::~MailLiveUpdates() {
  // A destructor cannot wait, so each stop runs detached; its lambda owns the watcher and stop()
  // is static, so it needs nothing from this object.
  for (const WatcherPtr &watcher : std::as_const(m_watchers))
    runDetached(logImap(), "live updates stop", [watcher] { return stop(watcher); });
}

MailLiveUpdates::Connect MailLiveUpdates::connectWith(CredentialsFor credentialsFor, QSslConfiguration ssl) {
  // connectOwn takes both values into its own coroutine frame, so a connection under way does not
  // depend on this lambda staying alive.
  return [credentialsFor = std::move(credentialsFor), ssl = std::move(ssl)](EmailAccount account) {
    return connectOwn(credentialsFor, ssl, std::move(account));
  };
}

MailLiveUpdates::OnChange MailLiveUpdates::syncWith(MailSync &sync) {
  // Holds a reference, so the MailSync must outlive the handler and every watcher that copied it.
  return [&sync](EmailAccount account) {
    runDetached(logSync(), "account sync on new mail", [&sync, account] { return sync.syncAccount(account); });
  };
}

std::chrono::milliseconds MailLiveUpdates::backOff(int attempt) {
  // Attempt 0 waits 5 s, 1 waits 10 s, 5 waits 160 s; 6 gives 320 s, which the cap cuts to 300 s.
  // The clamp keeps the shift valid however long the failures go on.
  const std::chrono::milliseconds wait = kFirstBackOff * (qint64(1) << std::clamp(attempt, 0, 6));
  return std::min(wait, kLongestBackOff);
}

void MailLiveUpdates::watch(const QList<EmailAccount> &accounts) {
  QSet<QString> own;
  for (const EmailAccount &account : accounts)
    if (!account.onRelay) own.insert(account.id);

  for (auto it = m_watchers.begin(); it != m_watchers.end();) {
    if (own.contains(it.key())) {
      ++it;
      continue;
    }
    runDetached(logImap(), "live updates stop", [watcher = *it] { return stop(watcher); });
    it = m_watchers.erase(it);
  }

  for (const EmailAccount &account : accounts) {
    if (account.onRelay) continue;
    // A login refused once may succeed now: the user may have signed in again under the same id.
    if (const WatcherPtr existing = m_watchers.value(account.id); existing && !existing->ended) continue;
    auto watcher = std::make_shared<Watcher>();
    watcher->account = account;
    // Overwrites the entry of an ended watcher; its loop takes no further attempt, so it needs no
    // stop.
    m_watchers.insert(account.id, watcher);
    runDetached(logImap(), "live updates watcher",
                [watcher, connect = m_connect, onChange = m_onChange, clock = &m_clock, timings = m_timings] {
                  return loop(watcher, connect, onChange, clock, timings);
                });
  }
}

QCoro::Task<> MailLiveUpdates::stopAll() {
  // The map is emptied before the first wait, so a watch() that arrives meanwhile starts fresh
  // watchers which this call does not touch.
  const QHash<QString, WatcherPtr> watchers = std::exchange(m_watchers, {});
  // Tasks start at once, so all watchers stop together; then wait for each.
  std::vector<QCoro::Task<>> stopping;
  for (const WatcherPtr &watcher : watchers) stopping.push_back(stop(watcher));
  for (QCoro::Task<> &task : stopping) co_await task;
}

QCoro::Task<> MailLiveUpdates::stop(WatcherPtr watcher) {
  // The flag goes first, so the loop sees it once woken below. While the loop is still connecting
  // there is no waiter or session to wake; it then closes the new session itself.
  watcher->stopped = true;
  if (std::shared_ptr<QPromise<void>> waiter = std::exchange(watcher->waiter, nullptr)) finishOnce(waiter);
  // Closing wakes a pending wait for changes, which then reports no change.
  if (std::shared_ptr<ImapMailboxSession> session = std::exchange(watcher->session, nullptr)) co_await session->close();
}

QCoro::Task<> MailLiveUpdates::loop(WatcherPtr watcher, Connect connect, OnChange onChange, Clock *clock,
                                    ImapMailboxSession::Timings timings) {
  while (!watcher->stopped) {
    std::shared_ptr<ImapMailboxSession> session;
    // Carries the error out of the handlers, because a coroutine may not co_await inside a catch
    // block.
    std::exception_ptr failure;
    try {
      std::unique_ptr<ImapClient> client = co_await connect(watcher->account);
      session = co_await ImapMailboxSession::open(std::move(client), timings);
    } catch (...) {
      failure = std::current_exception();
    }

    if (!failure) {
      if (watcher->stopped) {
        co_await session->close();
        co_return;
      }
      watcher->session = session;
      watcher->attempt = 0;
      try {
        co_await idle(watcher, session, onChange);
      } catch (...) {
        failure = std::current_exception();
      }
      if (watcher->session == session) watcher->session.reset();
      co_await session->close();
      if (!failure) co_return; // idling ends without a failure only when stopped
    }

    // A refused login is not retried: the next synchronisation shows the account's problem.
    if (watcher->stopped) co_return;
    if (isRefusedLogin(failure)) {
      watcher->ended = true;
      co_return;
    }
    // Read before the count is raised, so the first failure waits backOff(0), 5 s.
    const std::chrono::milliseconds delay = backOff(watcher->attempt);
    ++watcher->attempt;
    co_await waitBackOff(watcher, clock, delay);
  }
}

QCoro::Task<> MailLiveUpdates::idle(WatcherPtr watcher, std::shared_ptr<ImapMailboxSession> session,
                                    OnChange onChange) {
  while (!watcher->stopped) {
    const bool grew = co_await session->waitForChanges();
    if (grew && !watcher->stopped) onChange(watcher->account);
  }
}

QCoro::Task<> MailLiveUpdates::waitBackOff(WatcherPtr watcher, Clock *clock, std::chrono::milliseconds delay) {
  auto waiter = std::make_shared<QPromise<void>>();
  waiter->start();
  const QFuture<void> woken = waiter->future();
  // Published before the sleep starts, so stop() can cut the wait short. Each wait has its own
  // promise, so a late timer from an earlier wait cannot end this one.
  watcher->waiter = waiter;
  // The sleep is not cancelled; a stop finishes the waiter first and the late wake-up finds it done.
  runDetached(logImap(), "live updates back-off", [clock, delay, waiter] { return wakeAfter(clock, delay, waiter); });
  co_await woken;
  if (watcher->waiter == waiter) watcher->waiter.reset();
}

} // namespace olvik
