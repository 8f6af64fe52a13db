#pragma once

#include "support/coro_test.h"

#include <QObject>
#include <QSet>

#include <gtest/gtest.h>

namespace olvik::test {

// Counts the events delivered to objects of the event-loop thread while it
// lives, and tells whether they all went to one future watcher (the one an
// await on a database job sets up, and nothing else).
class EventCount : public QObject {
public:
  EventCount();
  ~EventCount() override;

  int value() const { return m_value; }
  bool onlyOneFutureWatcher() const { return m_receivers.size() <= 1 && m_onlyFutureWatchers; }
  // The classes and names of the objects that received events, for a failure message.
  QString receivers() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  int m_value = 0;
  QSet<const QObject *> m_receivers;
  QStringList m_described;
  bool m_onlyFutureWatchers = true;
};

// Runs what is already due on the event loop — posted events, coroutines
// resumed from them, timers whose time has come, deferred deletions — pass
// after pass until a pass delivers nothing. For checks that nothing (more)
// happens: after it, whatever was going to happen without a clock moving,
// a server answering or a thread finishing has happened. Fails the test when
// the loop never falls quiet.
void drainEvents();

// drainEvents() and the queue of `database` (a MailDatabase, whose jobs run in
// the order given): a no-op job waits out every job given before it, and the
// events their results post are run. Done when two rounds in a row delivered
// no event but to the no-op's own future watcher: nothing resumed, so nothing
// gave the database another job.
template <typename Database>
void drain(Database &database) {
  constexpr int kMaxRounds = 200;
  drainEvents();
  int quietRounds = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    EventCount count;
    await(database.run([](auto &) {}));
    drainEvents();
    quietRounds = count.onlyOneFutureWatcher() ? quietRounds + 1 : 0;
    if (quietRounds == 2) return;
  }
  ADD_FAILURE() << "the database queue never fell quiet";
}

} // namespace olvik::test
