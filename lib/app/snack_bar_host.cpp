/*
 * Shows one message at a time, with an optional action and time limit. Each show() replaces what
 * was there, and the timer and a triggered action both end in hide().
 */
#include "app/snack_bar_host.h"

#include "app/app_container.h"

#include <QQmlEngine>

namespace olvik {

SnackBarHost::SnackBarHost(QObject *parent) : QObject(parent) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &SnackBarHost::hide);
}

SnackBarHost *SnackBarHost::create(QQmlEngine *engine, QJSEngine *) {
  auto *host = &AppContainer::of(engine).snackBars();
  QJSEngine::setObjectOwnership(host, QJSEngine::CppOwnership);
  return host;
}

void SnackBarHost::show(const QString &text, const QString &actionLabel, std::function<void()> onAction,
                        int durationMs) {
  m_timer.stop();
  m_visible = true;
  m_text = text;
  m_actionLabel = actionLabel;
  m_onAction = std::move(onAction);
  // Grows with each show, so a message repeated with the same text still differs from the one
  // before.
  ++m_serial;
  if (durationMs > 0) m_timer.start(durationMs);
  Q_EMIT changed();
}

void SnackBarHost::show(const QString &text, const QString &actionLabel, const QJSValue &onAction) {
  std::function<void()> action;
  if (onAction.isCallable()) action = [onAction]() mutable { onAction.call(); };
  show(text, actionLabel, std::move(action));
}

void SnackBarHost::hide() {
  m_timer.stop();
  if (!m_visible) return;
  m_visible = false;
  m_onAction = nullptr;
  Q_EMIT changed();
}

void SnackBarHost::triggerAction() {
  if (!m_visible) return;
  // Taken out first, because hide() clears it. Hiding before the call lets the action show a new
  // message that then stays.
  std::function<void()> action = std::move(m_onAction);
  hide();
  if (action) action();
}

} // namespace olvik
