/*
 * Drains the event loop by repeating passes until one delivers nothing, using an application-wide
 * event filter to count deliveries. The filter only observes: it returns false, so each event
 * still reaches its receiver.
 */
#include "support/drain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFutureWatcher>

namespace olvik::test {

EventCount::EventCount() { QCoreApplication::instance()->installEventFilter(this); }

EventCount::~EventCount() { QCoreApplication::instance()->removeEventFilter(this); }

bool EventCount::eventFilter(QObject *watched, QEvent *event) {
  ++m_value;
  // Must precede the insert below, which marks the receiver as seen. Descriptions stop at 20
  // receivers to keep the failure message short; the count does not.
  if (!m_receivers.contains(watched) && m_described.size() < 20)
    m_described << QStringLiteral("%1 \"%2\" (event %3)")
                       .arg(QString::fromLatin1(watched->metaObject()->className()), watched->objectName())
                       .arg(int(event->type()));
  m_receivers.insert(watched);
  if (!qobject_cast<QFutureWatcherBase *>(watched)) m_onlyFutureWatchers = false;
  return false;
}

QString EventCount::receivers() const { return m_described.join(QStringLiteral(", ")); }

void drainEvents() {
  constexpr int kMaxPasses = 1000;
  QString lastReceivers;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    EventCount count;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Outside any event loop, objects given to deleteLater() wait for this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Tested after both calls, so a deletion that posts new events leads to another pass.
    if (count.value() == 0) return;
    lastReceivers = count.receivers();
  }
  ADD_FAILURE() << "the event loop never fell quiet; the last pass delivered to " << lastReceivers.toStdString();
}

} // namespace olvik::test
