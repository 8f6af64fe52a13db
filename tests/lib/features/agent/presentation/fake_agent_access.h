/*
 * Stands in for real agent access with a plain state and a text log: the three coroutines only
 * append to `calls` and finish, so `current` changes only when a test assigns it or calls set().
 */
#pragma once

#include "features/agent/domain/agent_access.h"

#include <QStringList>

namespace olvik::test {

// Records the calls and lets the test set the state the screen shows.
class FakeAgentAccess final : public AgentAccess {
public:
  AgentAccessState current;
  QStringList calls;

  AgentAccessState state() const override { return current; }
  QCoro::Task<> setEnabled(bool enabled) override {
    calls << QStringLiteral("setEnabled %1").arg(enabled);
    co_return;
  }
  QCoro::Task<> setAllowChanges(bool allowChanges) override {
    calls << QStringLiteral("setAllowChanges %1").arg(allowChanges);
    co_return;
  }
  QCoro::Task<> regenerateToken() override {
    calls << QStringLiteral("regenerateToken");
    co_return;
  }
  // The state is stored before the signal goes out, so a slot that calls state() already reads the
  // new value.
  void set(AgentAccessState state) {
    current = std::move(state);
    Q_EMIT stateChanged();
  }
};

} // namespace olvik::test
