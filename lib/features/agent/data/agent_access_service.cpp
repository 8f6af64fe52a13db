/*
 * Turns the stored switches and the token into a running or stopped McpServer. Public operations
 * pass through serially, which queues them and turns exceptions into the state's error text. The
 * setters write to the store first, then publish an edited copy of m_state through setState, and
 * start or stop the server last. The allow-changes flag is shared with the protocol by pointer, so
 * flipping it needs no restart.
 */
#include "features/agent/data/agent_access_service.h"

#include "core/security/secure_store.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"
#include "features/agent/domain/agent_snippets.h"

#include <QRandomGenerator>

namespace olvik {

namespace {

QString newToken() {
  // The fill below covers the uninitialized storage exactly: 32 bytes are 8 quint32 values. The
  // length must stay a multiple of 4, or the tail would keep garbage.
  QByteArray bytes(32, Qt::Uninitialized);
  // The system generator is the platform's cryptographic source.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
  return encodeAgentToken(bytes);
}

QString textOf(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace

AgentAccessService::AgentAccessService(PreferencesStore &preferences, SecureStore &secureStore,
                                       std::function<QList<McpTool>(bool)> tools, Options options, QObject *parent)
    : AgentAccess(parent), m_preferences(preferences), m_secureStore(secureStore), m_tools(std::move(tools)),
      m_options(std::move(options)) {
  m_state.enabled =
      preferences.getBool(PreferenceKeys::agentAccessEnabled).value_or(PreferenceDefaults::agentAccessEnabled);
  m_state.allowChanges =
      preferences.getBool(PreferenceKeys::agentAccessChanges).value_or(PreferenceDefaults::agentAccessChanges);
  m_allowChanges = std::make_shared<bool>(m_state.allowChanges);
}

AgentAccessService::~AgentAccessService() { m_server.reset(); }

QString AgentAccessService::portTakenMessage(quint16 port) {
  return QStringLiteral("Порт %1 занят — возможно, Olvik уже открыта в другом окне").arg(port);
}

QCoro::Task<> AgentAccessService::serially(std::function<QCoro::Task<>()> operation) {
  // A failure (the keychain, the preferences) is shown, not thrown at a switch.
  co_await m_queue.run<void>(0, [this, operation = std::move(operation)]() -> QCoro::Task<> {
    // Caught inside the queued operation, so the queue sees a normal finish. The error is added to
    // the current m_state, which keeps what was published before the failure.
    try {
      co_await operation();
    } catch (const std::exception &error) {
      AgentAccessState next = m_state;
      next.running = m_server && m_server->running();
      next.error = textOf(error);
      setState(next);
    }
  });
}

QCoro::Task<> AgentAccessService::restore() {
  return serially([this]() -> QCoro::Task<> {
    AgentAccessState next = m_state;
    next.token = co_await token();
    setState(next);
    if (m_state.enabled) start(*m_state.token);
  });
}

QCoro::Task<> AgentAccessService::setEnabled(bool enabled) {
  return serially([this, enabled]() -> QCoro::Task<> {
    // Stored first: if the write throws, the state keeps its old enabled value.
    co_await m_preferences.setBool(PreferenceKeys::agentAccessEnabled, enabled);
    AgentAccessState next = m_state;
    next.enabled = enabled;
    next.error.reset();
    // Published before the token is read, so the switch does not wait for the keychain.
    setState(next);
    next.token = co_await token();
    setState(next);
    if (enabled) {
      start(*next.token);
    } else {
      stop();
    }
  });
}

QCoro::Task<> AgentAccessService::setAllowChanges(bool allowChanges) {
  return serially([this, allowChanges]() -> QCoro::Task<> {
    co_await m_preferences.setBool(PreferenceKeys::agentAccessChanges, allowChanges);
    *m_allowChanges = allowChanges;
    AgentAccessState next = m_state;
    next.allowChanges = allowChanges;
    next.error.reset();
    setState(next);
  });
}

QCoro::Task<> AgentAccessService::regenerateToken() {
  return serially([this]() -> QCoro::Task<> {
    const QString token = newToken();
    // Written before it is published, so a failed write leaves the old token in force. A running
    // server is then rebuilt, since McpServer takes its token in the constructor.
    co_await m_secureStore.write(SecureKeys::agentToken, token);
    AgentAccessState next = m_state;
    next.token = token;
    next.error.reset();
    setState(next);
    if (m_state.enabled) start(token);
  });
}

// Tries memory, then the secure store, then makes a token. A new one is returned only after it has
// been written.
QCoro::Task<QString> AgentAccessService::token() {
  if (m_state.token) co_return *m_state.token;
  if (const std::optional<QString> stored = co_await m_secureStore.read(SecureKeys::agentToken)) co_return *stored;
  const QString made = newToken();
  co_await m_secureStore.write(SecureKeys::agentToken, made);
  co_return made;
}

void AgentAccessService::start(const QString &token) {
  // The old server must release the port first, as the new one binds the same m_options.port.
  stop();
  const std::shared_ptr<bool> allowChanges = m_allowChanges;
  auto protocol = std::make_shared<const McpProtocol>([tools = m_tools, allowChanges] { return tools(*allowChanges); },
                                                      m_options.version, mcpInstructions());
  auto server = std::make_unique<McpServer>(std::move(protocol), token, m_options.port);
  AgentAccessState next = m_state;
  try {
    // m_server is set only once this succeeds; after a bind failure it stays null. Exceptions
    // other than McpBindError go on to serially.
    server->start();
    m_server = std::move(server);
    next.running = true;
    next.error.reset();
  } catch (const McpBindError &) {
    next.running = false;
    next.error = portTakenMessage(m_options.port);
  }
  setState(next);
}

void AgentAccessService::stop() {
  m_server.reset();
  AgentAccessState next = m_state;
  next.running = false;
  next.error.reset();
  setState(next);
}

void AgentAccessService::setState(AgentAccessState state) {
  if (state == m_state) return;
  m_state = std::move(state);
  Q_EMIT stateChanged();
}

} // namespace olvik
