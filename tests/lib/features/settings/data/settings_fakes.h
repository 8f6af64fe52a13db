#pragma once

#include "features/settings/domain/offline_storage.h"
#include "features/settings/domain/sender_rule_source.h"

#include <QCoroSignal>
#include <QObject>

#include <memory>
#include <stdexcept>

namespace olvik::test {

inline constexpr qint64 kMebibyte = 1024 * 1024;

inline SenderRule senderRule(const char *pattern, SenderRuleKind kind = SenderRuleKind::address,
                             MailCategory category = MailCategory::newsletters) {
  return SenderRule{QString::fromUtf8(pattern), kind, category, {}};
}

// Holds every waiting call of a fake until the test opens it: a waiting call
// waits for the door to go, and opening replaces the door.
class Gate {
public:
  bool closed = false;
  QCoro::Task<> pass() {
    if (!closed) co_return;
    QObject *door = m_door.get();
    co_await qCoro(door, &QObject::destroyed);
  }
  void open() {
    closed = false;
    m_door = std::make_unique<QObject>();
  }

private:
  std::unique_ptr<QObject> m_door = std::make_unique<QObject>();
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
    QCoro::Task<> waiting = gate.pass();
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
    QCoro::Task<> waiting = gate.pass();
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
