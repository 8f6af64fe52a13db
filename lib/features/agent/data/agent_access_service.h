#pragma once

#include "features/agent/data/mcp_server.h"
#include "features/agent/domain/agent_access.h"
#include "util/serial_queue.h"

#include <QList>

#include <functional>
#include <memory>

namespace olvik {

class PreferencesStore;
class SecureStore;

// Agent access as the application keeps it: the two switches in the
// preferences ("agent_access_enabled", off by default; "agent_access_changes",
// on by default), the token in the keychain ("agent.token", made on first
// read) and the one McpServer it runs while access is on. Every operation
// waits for the one before it, so the state always describes the server that
// is really bound. `restore` is the runtime's start step. Destruction stops
// the server. Event-loop thread.
class AgentAccessService : public AgentAccess {
  Q_OBJECT

public:
  struct Options {
    QString version;
    quint16 port = McpServer::kPort;
  };

  // `tools` gives the tool list for the allow-changes flag; it is called at
  // every request and must stay valid as long as this object.
  AgentAccessService(PreferencesStore &preferences, SecureStore &secureStore,
                     std::function<QList<McpTool>(bool allowChanges)> tools, Options options,
                     QObject *parent = nullptr);
  ~AgentAccessService() override;

  AgentAccessState state() const override { return m_state; }
  // Reads (or makes) the token and starts the server when access was left on.
  QCoro::Task<> restore();
  QCoro::Task<> setEnabled(bool enabled) override;
  QCoro::Task<> setAllowChanges(bool allowChanges) override;
  QCoro::Task<> regenerateToken() override;

  static QString portTakenMessage(quint16 port);

private:
  QCoro::Task<> serially(std::function<QCoro::Task<>()> operation);
  QCoro::Task<QString> token();
  void start(const QString &token);
  void stop();
  void setState(AgentAccessState state);

  PreferencesStore &m_preferences;
  SecureStore &m_secureStore;
  std::function<QList<McpTool>(bool)> m_tools;
  Options m_options;
  // Read by the protocol at every request, which may outlive a stopped server.
  std::shared_ptr<bool> m_allowChanges;
  AgentAccessState m_state;
  std::unique_ptr<McpServer> m_server;
  SerialQueue<int> m_queue;
};

} // namespace olvik
