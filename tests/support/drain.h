#pragma once

#include "support/coro_test.h"

#include <QObject>

#include <gtest/gtest.h>

namespace olvik::test {

// Counts the events delivered to objects of the event-loop thread while it lives.
class EventCount : public QObject {
public:
  EventCount();
  ~EventCount() override;

  int value() const { return m_value; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  int m_value = 0;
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
// events their results post are run. Repeated until a round runs no more than
// the no-op's own events, i.e. two rounds in a row cost the same.
template <typename Database>
void drain(Database &database) {
  constexpr int kMaxRounds = 100;
  drainEvents();
  int previous = -1;
  for (int round = 0; round < kMaxRounds; ++round) {
    EventCount count;
    await(database.run([](auto &) {}));
    drainEvents();
    if (count.value() == previous) return;
    previous = count.value();
  }
  ADD_FAILURE() << "the database queue never fell quiet";
}

} // namespace olvik::test
