/*
 * Keeps the relay's list of browsers, turns it into rows for QML and signs single browsers out.
 * reload and signOut both update the members, emit changed and then run a detached coroutine that
 * awaits the service and writes the result back. The coroutines hold the object through a QPointer
 * and test it after the await, as the screen may be gone by then. The service comes from the
 * constructor or componentComplete; until it is set, both calls do nothing.
 */
#include "features/pairing/presentation/browsers_view_model.h"

#include "core/services/service_registry.h"
#include "features/pairing/domain/browser_title.h"
#include "features/pairing/domain/pairing_service.h"
#include "shared/domain/mail_error_text.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QPointer>
#include <QVariantMap>

namespace olvik {

BrowsersViewModel::BrowsersViewModel(QObject *parent) : QObject(parent) {}

BrowsersViewModel::BrowsersViewModel(PairingService &pairing, QObject *parent) : QObject(parent) {
  m_pairing = &pairing;
}

void BrowsersViewModel::componentComplete() {
  m_pairing = &ServiceRegistry::of(this).get<PairingService>();
  reload();
}

// A failure decides the stage only while nothing has loaded yet. After a first success, a failed
// refresh sets the failure text but the stage stays Empty or Listed.
BrowsersViewModel::Stage BrowsersViewModel::stage() const {
  if (!m_loaded) return m_failure.isEmpty() ? Stage::Loading : Stage::Failed;
  return m_browsers.isEmpty() ? Stage::Empty : Stage::Listed;
}

QVariantList BrowsersViewModel::rows() const {
  QVariantList rows;
  // Read once, so rows built around midnight count their days from the same date.
  const QDate today = m_today();
  for (const RelayBrowser &browser : m_browsers) {
    const QString id = browser.id.value_or(QString());
    rows.append(QVariantMap{{QStringLiteral("id"), id},
                            {QStringLiteral("title"), browserTitle(browser)},
                            {QStringLiteral("details"), browserDetails(browser, today)},
                            {QStringLiteral("phone"), browserOnPhone(browser)},
                            {QStringLiteral("busy"), !id.isEmpty() && m_busy.contains(id)},
                            {QStringLiteral("canSignOut"), !id.isEmpty()}});
  }
  return rows;
}

void BrowsersViewModel::reload() {
  if (!m_pairing) return;
  m_loading = true;
  if (!m_loaded) m_failure.clear();
  const int generation = ++m_generation;
  Q_EMIT changed();
  runDetached(logUi(), "browser list", [self = QPointer(this), pairing = m_pairing, generation]() -> QCoro::Task<> {
    std::optional<QList<RelayBrowser>> browsers;
    std::exception_ptr failure;
    try {
      browsers = co_await pairing->browsers();
    } catch (...) {
      failure = std::current_exception();
    }
    // A later reload has raised the generation. With requests 1 and 2 running, the answer to 1 is
    // dropped whichever comes first, and m_loading stays set until 2 ends.
    if (!self || self->m_generation != generation) co_return;
    self->m_loading = false;
    if (browsers) {
      self->m_browsers = std::move(*browsers);
      self->m_loaded = true;
      self->m_failure.clear();
    } else {
      self->m_failure = describeMailError(failure);
    }
    Q_EMIT self->changed();
  });
}

void BrowsersViewModel::askSignOut(int index) {
  if (index < 0 || index >= m_browsers.size() || !m_browsers[index].id) return;
  Q_EMIT confirmSignOut(index, QStringLiteral("Выйти из «") + browserTitle(m_browsers[index]) + QStringLiteral("»?"));
}

void BrowsersViewModel::signOut(int index) {
  if (!m_pairing || index < 0 || index >= m_browsers.size() || !m_browsers[index].id) return;
  // Id and title are copied now because a reload during the request can replace m_browsers and
  // make the index meaningless. Busy marks are kept by id for the same reason.
  const QString id = *m_browsers[index].id;
  if (m_busy.contains(id)) return;
  const QString title = browserTitle(m_browsers[index]);
  m_busy.insert(id);
  Q_EMIT changed();
  runDetached(logUi(), "browser sign-out", [self = QPointer(this), pairing = m_pairing, id, title]() -> QCoro::Task<> {
    std::exception_ptr failure;
    try {
      co_await pairing->signOut(id);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    self->m_busy.remove(id);
    if (failure) {
      Q_EMIT self->changed();
      Q_EMIT self->say(describeMailError(failure));
      co_return;
    }
    self->reload();
    Q_EMIT self->say(QStringLiteral("Почта закрыта в «") + title + QStringLiteral("»"));
  });
}

} // namespace olvik
