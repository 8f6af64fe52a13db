#include "features/mail/data/local_flag_changes.h"

namespace olvik {

struct LocalFlagChanges::Reading::Record {
  struct Change {
    quint64 number = 0;
    MessageRef ref;
    MailFlag flag = MailFlag::seen;
    bool value = false;
    quint64 settledAt = 0; // 0 while open
  };

  // Forgets settled changes that no reading in progress can still need: a
  // settled change matters only to readings that began before it settled.
  void prune() {
    const quint64 oldest = readings.isEmpty() ? now : readings.firstKey();
    changes.removeIf([oldest](const Change &change) { return change.settledAt != 0 && change.settledAt <= oldest; });
  }

  quint64 now = 0;
  QList<Change> changes;       // in the order they began
  QMap<quint64, int> readings; // start → how many readings began then
};

LocalFlagChanges::LocalFlagChanges() : m_record(std::make_shared<Reading::Record>()) {}

LocalFlagChanges::Reading::~Reading() {
  if (!m_record) return; // moved from
  const auto it = m_record->readings.find(m_since);
  if (it != m_record->readings.end() && --*it <= 0) m_record->readings.erase(it);
  m_record->prune();
}

FlagState LocalFlagChanges::Reading::apply(const MessageRef &ref, FlagState server) const {
  for (const Record::Change &change : std::as_const(m_record->changes)) {
    if (change.ref != ref || (change.settledAt != 0 && change.settledAt <= m_since)) continue;
    switch (change.flag) {
    case MailFlag::seen: server.seen = change.value; break;
    case MailFlag::flagged: server.flagged = change.value; break;
    case MailFlag::answered: server.answered = change.value; break;
    }
  }
  return server;
}

LocalFlagChanges::Reading LocalFlagChanges::startReading() {
  ++m_record->readings[m_record->now];
  return Reading(m_record, m_record->now);
}

quint64 LocalFlagChanges::begin(MessageRef ref, MailFlag flag, bool value) {
  const quint64 number = ++m_record->now;
  m_record->changes.append(Reading::Record::Change{number, std::move(ref), flag, value, 0});
  return number;
}

void LocalFlagChanges::settle(quint64 number, bool confirmed) {
  auto &changes = m_record->changes;
  if (!confirmed) {
    // The server kept its own state, which every answer then tells truly.
    changes.removeIf([number](const Reading::Record::Change &change) { return change.number == number; });
    return;
  }
  const quint64 now = ++m_record->now;
  for (auto &change : changes)
    if (change.number == number) change.settledAt = now;
  m_record->prune();
}

} // namespace olvik
