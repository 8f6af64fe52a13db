#include "support/drain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFutureWatcher>

namespace olvik::test {

EventCount::EventCount() { QCoreApplication::instance()->installEventFilter(this); }

EventCount::~EventCount() { QCoreApplication::instance()->removeEventFilter(this); }

bool EventCount::eventFilter(QObject *watched, QEvent *) {
  ++m_value;
  m_receivers.insert(watched);
  if (!qobject_cast<QFutureWatcherBase *>(watched)) m_onlyFutureWatchers = false;
  return false;
}

void drainEvents() {
  constexpr int kMaxPasses = 1000;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    EventCount count;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Outside any event loop, objects given to deleteLater() wait for this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (count.value() == 0) return;
  }
  ADD_FAILURE() << "the event loop never fell quiet";
}

} // namespace olvik::test
