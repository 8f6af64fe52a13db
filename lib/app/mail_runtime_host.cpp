/*
 * Owns at most one MailRuntime, making and destroying it as accounts appear and vanish, and
 * forwards events to the one that exists; without one they are dropped. Starting is separate:
 * shellShown defers it to the window's next frame or the event loop, then startRuntime launches
 * the steps.
 */
#include "app/mail_runtime_host.h"

#include "core/services/service_registry.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

namespace olvik {

MailRuntimeHost::MailRuntimeHost(Factory factory, std::function<bool()> hasAccounts, QObject *parent)
    : QObject(parent), m_factory(std::move(factory)), m_hasAccounts(std::move(hasAccounts)) {
  connect(&m_lifecycle, &DesktopLifecycle::changed, this, [this](AppLifecycleState state) {
    if (m_runtime) m_runtime->lifecycleChanged(state);
  });
  accountsChanged();
}

MailRuntimeHost::~MailRuntimeHost() = default;

MailRuntimeHost *MailRuntimeHost::create(QQmlEngine *engine, QJSEngine *) {
  return ServiceRegistry::singleton<MailRuntimeHost>(engine);
}

void MailRuntimeHost::accountsChanged() {
  const bool exists = m_factory && m_hasAccounts && m_hasAccounts();
  if (exists && !m_runtime) {
    m_runtime = m_factory();
    Q_EMIT runtimeChanged();
  } else if (!exists && m_runtime) {
    m_runtime.reset();
    Q_EMIT runtimeChanged();
  } else if (m_runtime) {
    m_runtime->accountsChanged();
  }
}

void MailRuntimeHost::shellShown(QQuickWindow *window) {
  // Without a runtime the call is not remembered, so one made later needs another call.
  if (!m_runtime || m_runtime->started()) return;
  if (!window) {
    QTimer::singleShot(0, this, &MailRuntimeHost::startRuntime);
    return;
  }
  // frameSwapped may come from the render thread, hence the queued delivery; single-shot ignores
  // later frames.
  connect(window, &QQuickWindow::frameSwapped, this, &MailRuntimeHost::startRuntime,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void MailRuntimeHost::startRuntime() {
  // Checked again, as accounts may have changed or another start run since it was scheduled.
  if (!m_runtime || m_runtime->started()) return;
  runDetached(logUi(), "mail runtime", [runtime = QPointer<MailRuntime>(m_runtime.get())]() -> QCoro::Task<> {
    if (!runtime) co_return;
    QCoro::Task<> starting = runtime->start();
    co_await starting;
  });
}

void MailRuntimeHost::open(const MailPush &push) {
  if (m_runtime) m_runtime->open(push);
}

void MailRuntimeHost::received(const MailPush &push) {
  if (m_runtime) m_runtime->received(push);
}

void MailRuntimeHost::compose(const QVariant &request) {
  if (m_runtime) m_runtime->compose(request);
}

} // namespace olvik
