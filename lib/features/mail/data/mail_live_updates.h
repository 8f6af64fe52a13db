#pragma once

#include "account/mail_credentials.h"
#include "features/accounts/domain/email_account.h"
#include "imap/imap_mailbox_session.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace olvik {

class ImapClient;
class MailSync;

// Live updates of the user's own accounts: one extra IMAP connection per account
// idles on its Inbox, apart from the pooled connection, and each time the Inbox
// grows the account's synchronisation is started. Accounts on the relay get no
// watcher (polling and pushes serve them).
//
// A watcher lives from watch() until it is stopped (by stopAll or by a watch()
// without its account) or until its login is refused, which ends it without a
// retry; the next watch() that lists the account (the account stored again
// after signing in anew, a resume) puts a new watcher in its place. Every other failure is retried after a back-off of
// 5 s doubling up to 300 s, measured on the injected clock; a connection that opened resets it. Nothing is reported or
// logged. Event-loop thread; lives as long as the service container, whose disposal calls stopAll().
class MailLiveUpdates {
public:
  static constexpr std::chrono::milliseconds kFirstBackOff{5'000};
  static constexpr std::chrono::milliseconds kLongestBackOff{300'000};

  // Opens a new logged-in IMAP connection for the account (not pooled).
  using Connect = std::function<QCoro::Task<std::unique_ptr<ImapClient>>(EmailAccount)>;
  // Starts a synchronisation of the account without waiting for it.
  using OnChange = std::function<void(EmailAccount)>;
  // The account's current login data.
  using CredentialsFor = std::function<QCoro::Task<MailCredentialsPtr>(EmailAccount)>;

  MailLiveUpdates(Connect connect, OnChange onChange, Clock &clock = Clock::system(),
                  ImapMailboxSession::Timings timings = {});
  ~MailLiveUpdates();
  MailLiveUpdates(const MailLiveUpdates &) = delete;
  MailLiveUpdates &operator=(const MailLiveUpdates &) = delete;

  // The production connect function: the credentials, then connectImap to the
  // account's IMAP endpoint. A refused login is not retried with renewed
  // credentials here; the next synchronisation deals with the account.
  static Connect connectWith(CredentialsFor credentialsFor,
                             QSslConfiguration ssl = QSslConfiguration::defaultConfiguration());
  // The production change handler: MailSync::syncAccount, not awaited.
  static OnChange syncWith(MailSync &sync);

  // The wait before the next attempt after `attempt` failed connections in a row.
  static std::chrono::milliseconds backOff(int attempt);

  // Makes the watchers match the accounts not on the relay: the ones of
  // accounts no longer listed are stopped (not awaited), new accounts and those
  // whose watcher ended on a refused login get one. An account whose watcher
  // still runs keeps it, with the record it was made with. Returns at once.
  void watch(const QList<EmailAccount> &accounts);
  // Stops and forgets every watcher; completes when all have stopped.
  QCoro::Task<> stopAll();

  // The ids of the accounts that have a watcher (running or ended), in no order.
  QList<QString> watchedIds() const { return m_watchers.keys(); }

private:
  struct Watcher;
  using WatcherPtr = std::shared_ptr<Watcher>;

  static QCoro::Task<> loop(WatcherPtr watcher, Connect connect, OnChange onChange, Clock *clock,
                            ImapMailboxSession::Timings timings);
  static QCoro::Task<> idle(WatcherPtr watcher, std::shared_ptr<ImapMailboxSession> session, OnChange onChange);
  static QCoro::Task<> waitBackOff(WatcherPtr watcher, Clock *clock, std::chrono::milliseconds delay);
  static QCoro::Task<> stop(WatcherPtr watcher);

  Connect m_connect;
  OnChange m_onChange;
  Clock &m_clock;
  ImapMailboxSession::Timings m_timings;
  QHash<QString, WatcherPtr> m_watchers;
};

} // namespace olvik
