/*
 * Keeps one transient snack bar and a separate list of pinned bars, and tells the views about each
 * through its own signal. Transient bars pass through present(), which replaces the whole state
 * and restarts the timer; hide() ends them, whether called by the timer, a caller or a pressed
 * action. Pinned bars are found by key and have no timer. Actions run from a local function
 * object, because running one may change the very bar it came from.
 */
#include "shared/widgets/snack_bar_host.h"

#include "core/services/service_registry.h"

#include <QQmlEngine>
#include <QVariantMap>

#include <algorithm>

namespace olvik {

SnackBarHost::SnackBarHost(QObject *parent) : QObject(parent) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &SnackBarHost::hide);
}

SnackBarHost *SnackBarHost::create(QQmlEngine *engine, QJSEngine *) {
  return ServiceRegistry::singleton<SnackBarHost>(engine);
}

void SnackBarHost::show(const QString &text, const QString &actionLabel, std::function<void()> onAction,
                        int durationMs) {
  present(text, actionLabel, std::move(onAction), durationMs);
  Q_EMIT changed();
}

// Emits nothing, so that showWithTwoActions can set the second action before the views hear of the
// bar. The second action is cleared here, or a plain bar would inherit the previous bar's button.
void SnackBarHost::present(const QString &text, const QString &actionLabel, std::function<void()> onAction,
                           int durationMs) {
  m_timer.stop();
  m_visible = true;
  m_text = text;
  m_actionLabel = actionLabel;
  m_onAction = std::move(onAction);
  m_secondLabel.clear();
  m_onSecond = nullptr;
  ++m_serial;
  if (durationMs > 0) m_timer.start(durationMs);
}

// A value that is not callable leaves the action empty; pressing the button then just hides the
// bar.
void SnackBarHost::show(const QString &text, const QString &actionLabel, const QJSValue &onAction) {
  std::function<void()> action;
  if (onAction.isCallable()) action = [onAction]() mutable { onAction.call(); };
  show(text, actionLabel, std::move(action));
}

int SnackBarHost::showWithTwoActions(const QString &text, const QString &actionLabel, std::function<void()> onAction,
                                     const QString &secondLabel, std::function<void()> onSecond, int durationMs) {
  present(text, actionLabel, std::move(onAction), durationMs);
  m_secondLabel = secondLabel;
  m_onSecond = std::move(onSecond);
  Q_EMIT changed();
  return m_serial;
}

// Once bar 3 has been replaced by bar 4, a call with serial 3 returns false and leaves the new
// text alone. The running timer is not restarted.
bool SnackBarHost::updateText(int serial, const QString &text) {
  if (!m_visible || serial != m_serial) return false;
  if (m_text != text) {
    m_text = text;
    Q_EMIT changed();
  }
  return true;
}

void SnackBarHost::say(const QString &text) {
  hide();
  show(text);
}

void SnackBarHost::hide() {
  m_timer.stop();
  if (!m_visible) return;
  m_visible = false;
  m_onAction = nullptr;
  m_onSecond = nullptr;
  Q_EMIT changed();
}

void SnackBarHost::triggerSecondAction() {
  if (!m_visible) return;
  // Taken out before hide(), which clears the callbacks. Hiding first also lets the action show a
  // new bar that stays up.
  std::function<void()> action = std::move(m_onSecond);
  hide();
  if (action) action();
}

void SnackBarHost::triggerAction() {
  if (!m_visible) return;
  std::function<void()> action = std::move(m_onAction);
  hide();
  if (action) action();
}

void SnackBarHost::pin(const QString &key, const QString &text, const QString &actionLabel,
                       std::function<void()> onAction, const QString &secondLabel, std::function<void()> onSecond) {
  PinnedBar bar{key, text, actionLabel, std::move(onAction), secondLabel, std::move(onSecond)};
  const auto same = std::find_if(m_pinned.begin(), m_pinned.end(), [&](const PinnedBar &b) { return b.key == key; });
  // Replacing in place keeps the bar's position in the strip.
  if (same != m_pinned.end())
    *same = std::move(bar);
  else
    m_pinned.append(std::move(bar));
  Q_EMIT pinnedChanged();
}

bool SnackBarHost::updatePinned(const QString &key, const QString &text) {
  for (PinnedBar &bar : m_pinned) {
    if (bar.key != key) continue;
    if (bar.text != text) {
      bar.text = text;
      Q_EMIT pinnedChanged();
    }
    // True also when the text was already the same, since the key was found.
    return true;
  }
  return false;
}

void SnackBarHost::unpin(const QString &key) {
  if (m_pinned.removeIf([&](const PinnedBar &bar) { return bar.key == key; }) > 0) Q_EMIT pinnedChanged();
}

// The pointer leads into m_pinned, so it must not be kept across pin() or unpin().
const SnackBarHost::PinnedBar *SnackBarHost::pinnedBar(const QString &key) const {
  for (const PinnedBar &bar : m_pinned)
    if (bar.key == key) return &bar;
  return nullptr;
}

QVariantList SnackBarHost::pinnedForQml() const {
  QVariantList list;
  for (const PinnedBar &bar : m_pinned)
    list.append(QVariantMap{{QStringLiteral("key"), bar.key},
                            {QStringLiteral("text"), bar.text},
                            {QStringLiteral("actionLabel"), bar.actionLabel},
                            {QStringLiteral("secondActionLabel"), bar.secondLabel}});
  return list;
}

// A copy runs: the action may well re-pin or unpin its own bar.
void SnackBarHost::triggerPinnedAction(const QString &key) {
  if (const PinnedBar *bar = pinnedBar(key); bar && bar->onAction) {
    const std::function<void()> action = bar->onAction;
    action();
  }
}

void SnackBarHost::triggerPinnedSecondAction(const QString &key) {
  if (const PinnedBar *bar = pinnedBar(key); bar && bar->onSecond) {
    const std::function<void()> action = bar->onSecond;
    action();
  }
}

} // namespace olvik
