/*
 * Turns the state held by AgentAccess into texts and flags for the screen and passes the switches
 * back to it. The setters change nothing here: each starts a detached task on AgentAccess, and QML
 * reads the properties again when its stateChanged is relayed as changed. Only whether the token
 * is shown is kept in this object. Until attach has run the getters give switched-off values and
 * the setters do nothing.
 */
#include "features/agent/presentation/agent_view_model.h"

#include "core/services/service_registry.h"
#include "features/agent/domain/agent_access.h"
#include "features/agent/domain/agent_snippets.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QClipboard>
#include <QGuiApplication>

namespace olvik {

AgentViewModel::AgentViewModel(QObject *parent) : QObject(parent) {}

AgentViewModel::AgentViewModel(AgentAccess &access, QObject *parent) : QObject(parent) { attach(&access); }

void AgentViewModel::componentComplete() {
  // An access given to the constructor stays; the registry is asked only when there is none.
  if (m_access) return;
  try {
    attach(&ServiceRegistry::of(this).get<AgentAccess>());
  } catch (const std::exception &error) {
    // Not fatal: m_access stays null, which the getters and setters check for.
    qCWarning(logUi) << "agent screen without its service:" << error.what();
  }
}

void AgentViewModel::attach(AgentAccess *access) {
  m_access = access;
  connect(access, &AgentAccess::stateChanged, this, &AgentViewModel::changed);
  Q_EMIT changed();
}

bool AgentViewModel::enabled() const { return m_access && m_access->state().enabled; }

bool AgentViewModel::allowChanges() const { return m_access && m_access->state().allowChanges; }

QString AgentViewModel::accessLine() const {
  if (!m_access) return QStringLiteral("Выключен");
  const AgentAccessState state = m_access->state();
  // An error takes the place of the running state, even if the state says both.
  if (state.error) return *state.error;
  return state.running ? QStringLiteral("Работает на этом компьютере") : QStringLiteral("Выключен");
}

bool AgentViewModel::accessLineIsError() const { return m_access && m_access->state().error.has_value(); }

QString AgentViewModel::changesLine() const {
  return allowChanges() ? QStringLiteral("Письма от агента уходят через 30 секунд — их можно отменить здесь")
                        : QStringLiteral("Агент только читает и ищет");
}

// enabled() is false without an access, so the pointer is not followed when null.
bool AgentViewModel::connectionShown() const { return enabled() && m_access->state().token.has_value(); }

QString AgentViewModel::endpoint() const { return QString::fromLatin1(kAgentEndpoint); }

QString AgentViewModel::token() const { return m_access ? m_access->state().token.value_or(QString()) : QString(); }

// The hidden form has 24 bullets whatever the token's length, also when there is no token.
QString AgentViewModel::tokenText() const { return m_tokenShown ? token() : QString(24, QChar(0x2022)); }

QString AgentViewModel::claudeCodeCommand() const { return olvik::claudeCodeCommand(token()); }

QString AgentViewModel::mcpJsonConfig() const { return olvik::mcpJsonConfig(token()); }

void AgentViewModel::setEnabled(bool enabled) {
  if (!m_access) return;
  // Captures the access and not this, so the task does not depend on the screen staying open.
  runDetached(logUi(), "agent access switch", [access = m_access, enabled] { return access->setEnabled(enabled); });
}

void AgentViewModel::setAllowChanges(bool allowChanges) {
  if (!m_access) return;
  runDetached(logUi(), "agent changes switch",
              [access = m_access, allowChanges] { return access->setAllowChanges(allowChanges); });
}

void AgentViewModel::regenerateToken() {
  if (!m_access) return;
  runDetached(logUi(), "new agent token", [access = m_access] { return access->regenerateToken(); });
}

void AgentViewModel::toggleTokenShown() {
  m_tokenShown = !m_tokenShown;
  Q_EMIT changed();
}

void AgentViewModel::copy(const QString &text) {
  if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

} // namespace olvik
