/*
 * Mirrors the outbox in the snack bars, with a pinned bar per entry found again by a key made from
 * its id. changed() compares the entries before and after a change and calls show() for those that
 * are new or have another status, while a one-second timer rewrites the countdowns. The bars'
 * buttons lead back to the outbox to cancel, send at once or retry. OutboxListener creates
 * OutboxBars when its QML element is complete, taking the services from the registry.
 */
#include "features/compose/presentation/outbox_listener.h"

#include "core/services/service_registry.h"
#include "features/compose/domain/compose_request.h"
#include "shared/domain/navigator.h"
#include "shared/widgets/snack_bar_host.h"

#include <QHash>
#include <QPointer>

#include <algorithm>

namespace olvik {

namespace {

constexpr int kShortMs = 4'000;

} // namespace

OutboxBars::OutboxBars(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {
  m_tick.setInterval(1000);
  m_tick.setTimerType(Qt::PreciseTimer);
  connect(&m_tick, &QTimer::timeout, this, &OutboxBars::tick);
  connect(m_services.outbox, &OutboxController::entriesChanged, this, &OutboxBars::changed);
  // Entries already waiting get their bars now: against an empty previous list they all count as
  // new.
  if (!m_services.outbox->entries().isEmpty()) changed({});
}

QString OutboxBars::barKey(int id) { return QStringLiteral("outbox-%1").arg(id); }

QString OutboxBars::countdownText(const QDateTime &sendAt, qint64 nowMs) {
  // Whole seconds, rounded down and held within 0 to 30: 4,900 ms left shows 4, and a time already
  // past shows 0.
  const qint64 seconds = std::clamp<qint64>((sendAt.toMSecsSinceEpoch() - nowMs) / 1000, 0, 30);
  return QStringLiteral("Отправим через %1 с").arg(seconds);
}

QString OutboxBars::failureText(const std::optional<QString> &error, bool maybeSent) {
  // A message that may have gone out is not said to be unsent.
  if (maybeSent) return error.value_or(QString()).trimmed();
  return (QStringLiteral("Не отправлено. ") + error.value_or(QString())).trimmed();
}

// Uses the outbox's clock, as show() does, so both give the same countdown. The timer stops itself
// when nothing is scheduled, and show() starts it again.
void OutboxBars::tick() {
  bool counting = false;
  const qint64 now = m_services.outbox->clock().nowMs();
  for (const OutboxEntry &entry : m_services.outbox->entries()) {
    if (entry.status != OutboxStatus::scheduled) continue;
    counting = true;
    m_services.snackBars->updatePinned(barKey(entry.id), countdownText(entry.sendAt, now));
  }
  if (!counting) m_tick.stop();
}

void OutboxBars::changed(const QList<OutboxEntry> &previous) {
  QHash<int, OutboxStatus> before;
  for (const OutboxEntry &entry : previous) before.insert(entry.id, entry.status);
  const QList<OutboxEntry> current = m_services.outbox->entries();
  QHash<int, OutboxStatus> now;
  for (const OutboxEntry &entry : current) now.insert(entry.id, entry.status);

  for (const OutboxEntry &entry : previous)
    if (!now.contains(entry.id)) m_services.snackBars->unpin(barKey(entry.id));
  for (const OutboxEntry &entry : current) {
    const auto old = before.constFind(entry.id);
    // With an unchanged status the bar is left alone, even if other fields of the entry differ.
    if (old != before.cend() && *old == entry.status) continue;
    show(entry);
  }
}

void OutboxBars::show(const OutboxEntry &entry) {
  SnackBarHost &bars = *m_services.snackBars;
  OutboxController *outbox = m_services.outbox;
  const int id = entry.id;
  const QString key = barKey(id);
  switch (entry.status) {
  case OutboxStatus::scheduled:
    // Cancelling needs this object for the navigator, so it is guarded by a QPointer; sending now
    // needs just the outbox and the id.
    bars.pin(
        key, countdownText(entry.sendAt, outbox->clock().nowMs()), QStringLiteral("Отменить"),
        [self = QPointer<OutboxBars>(this), id] {
          if (self) self->cancel(id);
        },
        QStringLiteral("Отправить"), [outbox, id] { outbox->startSendNow(id); });
    // Starting a running timer would restart its interval and delay the countdowns already shown.
    if (!m_tick.isActive()) m_tick.start();
    break;
  case OutboxStatus::sending:
    // Stays for as long as the send takes: a large message may take a while.
    bars.pin(key, QStringLiteral("Отправляем…"));
    break;
  case OutboxStatus::sent:
    // The pinned bar gives way to a passing one, which no longer depends on the entry that is
    // dismissed below.
    bars.unpin(key);
    // Refused recipients stay on screen until the user has read them.
    if (entry.error)
      bars.show(*entry.error, {}, {}, 0);
    else
      bars.show(QStringLiteral("Письмо отправлено"), {}, {}, kShortMs);
    // After this change has been handed to every listener.
    QMetaObject::invokeMethod(
        outbox, [outbox, id] { outbox->dismiss(id); }, Qt::QueuedConnection);
    break;
  case OutboxStatus::failed:
    bars.pin(key, failureText(entry.error, entry.maybeSent), QStringLiteral("Повторить"),
             [outbox, id] { outbox->startRetry(id); });
    break;
  }
}

// Without a message from the outbox nothing opens. Otherwise the compose screen gets it back as a
// restored request, so its text, recipients and attachments return as they were and leaving that
// screen asks first.
void OutboxBars::cancel(int id) {
  const std::optional<OutgoingMessage> message = m_services.outbox->cancel(id);
  if (message && m_services.navigator)
    m_services.navigator->push(QStringLiteral("/compose"), QVariant::fromValue(ComposeRequest::restore(*message)));
}

OutboxListener::OutboxListener(QObject *parent) : QObject(parent) {}

OutboxListener::~OutboxListener() = default;

void OutboxListener::componentComplete() {
  const ServiceRegistry &registry = ServiceRegistry::of(this);
  m_bars = std::make_unique<OutboxBars>(OutboxBars::Services{
      &registry.get<OutboxController>(), &registry.get<SnackBarHost>(), &registry.get<Navigator>()});
}

} // namespace olvik
