#pragma once

#include <QDeadlineTimer>
#include <QTest>

namespace olvik::test {

// Spins the event loop until `done` holds or `ms` pass; gives whether it held.
template <typename Predicate>
bool waitUntil(Predicate done, int ms = 3000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

} // namespace olvik::test
