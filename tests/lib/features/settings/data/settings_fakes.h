#pragma once

#include "features/settings/domain/offline_storage.h"
#include "features/settings/domain/sender_rule_source.h"

#include <QObject>

#include <coroutine>
#include <stdexcept>
#include <utility>
#include <vector>

namespace olvik::test {

inline constexpr qint64 kMebibyte = 1024 * 1024;

inline SenderRule senderRule(const char *pattern, SenderRuleKind kind = SenderRuleKind::address,
                             MailCategory category = MailCategory::newsletters) {
  return SenderRule{QString::fromUtf8(pattern), kind, category, {}};
}

// Holds every waiting call of a fake until the test opens it.
class Gate {
public:
  struct Awaiter {
    Gate &gate;
    bool await_ready() const noexcept { return !gate.closed; }
    void await_suspend(std::coroutine_handle<> waiting) { gate.m_waiting.push_back(waiting); }
    void await_resume() const noexcept {}
  };

  bool closed = false;
  Awaiter pass() { return Awaiter{*this}; }
  void open() {
    closed = false;
    const std::vector<std::coroutine_handle<>> waiting = std::exchange(m_waiting, {});
    for (const std::coroutine_handle<> call : waiting) call.resume();
  }

private:
  std::vector<std::coroutine_handle<>> m_waiting;
};

// Sender rules kept in a list: each read answers with the list as it was when
// asked, after the gate; removals fail while `failRemoval` is set.
class FakeRuleSource final : public SenderRuleSource {
public:
  QList<SenderRule> current;
  Gate gate;
  bool failReads = false;
  bool failRemoval = false;
  int reads = 0;

  QCoro::Task<QList<SenderRule>> rules() override {
    ++reads;
    const QList<SenderRule> snapshot = current;
    const bool fail = failReads;
    Gate::Awaiter waiting = gate.pass();
    co_await waiting;
    if (fail) throw std::runtime_error("rules unreadable");
    co_return snapshot;
  }
  QCoro::Task<> removeRule(SenderRule rule) override {
    if (failRemoval) throw std::runtime_error("rules not saved");
    current.removeAll(rule);
    Q_EMIT changed();
    co_return;
  }
};

// Offline storage as a usage value: clear empties it, trim halves it; each
// call can be made to fail; each measurement answers the value as it was when
// asked, after the gate.
class FakeOfflineStorage final : public OfflineStorage {
public:
  StorageUsage current;
  Gate gate;
  bool failUsage = false;
  bool failClear = false;
  bool failTrim = false;
  int clears = 0;
  int trims = 0;

  QCoro::Task<StorageUsage> usage() override {
    const StorageUsage snapshot = current;
    const bool fail = failUsage;
    Gate::Awaiter waiting = gate.pass();
    co_await waiting;
    if (fail) throw std::runtime_error("usage unreadable");
    co_return snapshot;
  }
  QCoro::Task<> clear() override {
    if (failClear) throw std::runtime_error("not cleared");
    ++clears;
    current = {};
    co_return;
  }
  QCoro::Task<> trim() override {
    if (failTrim) throw std::runtime_error("not trimmed");
    ++trims;
    current = {current.bodies / 2, current.images / 2, current.attachments / 2};
    co_return;
  }
};

} // namespace olvik::test
