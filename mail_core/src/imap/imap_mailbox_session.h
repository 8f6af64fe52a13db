#pragma once

#include "imap/imap_client.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace olvik {

// The IMAP connection dropped while a session was waiting for new mail.
class MailboxConnectionLost : public std::runtime_error {
public:
  MailboxConnectionLost() : std::runtime_error("IMAP-соединение потеряно") {}
};

// A connection with INBOX selected that waits for new mail: by IDLE where the
// server has it, else by NOOP every two minutes. Used by the live-update
// watchers, which call waitForChanges in a loop and reconnect when it fails.
//
// Lifecycle: open() selects INBOX and hands back the session, which owns the
// client; close() ends it (a wait in progress then returns false) and every
// later wait fails at once. Event-loop thread only; at most one wait at a time.
// The session may be destroyed while a wait is suspended only after close().
class ImapMailboxSession {
public:
  // Limits of the waits; tests shorten them.
  struct Timings {
    std::chrono::milliseconds noopInterval{std::chrono::seconds(120)};
    std::chrono::milliseconds idleLimit{std::chrono::minutes(25)};
    std::chrono::milliseconds idleAccept{std::chrono::seconds(30)};
    // For the answers to NOOP and DONE; silence beyond it counts as a lost connection.
    std::chrono::milliseconds answerLimit{std::chrono::seconds(30)};
    std::chrono::milliseconds logoutLimit{std::chrono::seconds(5)};
  };

  ~ImapMailboxSession();
  ImapMailboxSession(const ImapMailboxSession &) = delete;
  ImapMailboxSession &operator=(const ImapMailboxSession &) = delete;

  // Selects INBOX on a logged-in client. On failure the client is closed and the error raised.
  static QCoro::Task<std::unique_ptr<ImapMailboxSession>> open(std::unique_ptr<ImapClient> client);
  static QCoro::Task<std::unique_ptr<ImapMailboxSession>> open(std::unique_ptr<ImapClient> client, Timings timings);

  // True when the INBOX's message count grew; false when the wait ended without
  // that (its time limit, or close()). Raises MailboxConnectionLost when the
  // connection drops, the client's failure when IDLE is not accepted in time,
  // and std::logic_error("Соединение закрыто") after close().
  QCoro::Task<bool> waitForChanges();

  // Ends the session: a waiting waitForChanges returns false; LOGOUT (after
  // DONE when idling) within its limit, then disconnect. Never fails; a second
  // call does nothing.
  QCoro::Task<> close();

  bool isClosed() const;

private:
  struct State;
  explicit ImapMailboxSession(std::shared_ptr<State> state);

  std::shared_ptr<State> m_state;
};

} // namespace olvik
