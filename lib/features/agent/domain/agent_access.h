#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace olvik {

// Whether agents may connect and change mail, whether the server is bound now,
// the bearer token once read, and why the server is not running. A plain value.
struct AgentAccessState {
  bool enabled = false;
  bool allowChanges = true;
  bool running = false;
  std::optional<QString> token = std::nullopt;
  std::optional<QString> error = std::nullopt;
  bool operator==(const AgentAccessState &) const = default;
};

// The switch behind the agent server, as the agent screen uses it: the state,
// and the three user actions. Each action completes when the server is bound
// or stopped as the state then says; failures are put into the state's error
// rather than thrown. Event-loop thread.
class AgentAccess : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  virtual AgentAccessState state() const = 0;
  virtual QCoro::Task<> setEnabled(bool enabled) = 0;
  virtual QCoro::Task<> setAllowChanges(bool allowChanges) = 0;
  // A new token; the old one stops working at once.
  virtual QCoro::Task<> regenerateToken() = 0;

Q_SIGNALS:
  void stateChanged();
};

} // namespace olvik
