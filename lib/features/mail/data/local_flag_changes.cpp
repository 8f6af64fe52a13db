#include "features/mail/data/local_flag_changes.h"

#include <algorithm>

namespace olvik {

LocalFlagChanges::Reading::Reading(Reading &&other) noexcept : m_owner(other.m_owner), m_since(other.m_since) {
  other.m_owner = nullptr;
}

LocalFlagChanges::Reading::~Reading() {
  if (m_owner) m_owner->endReading(m_since);
}

FlagState LocalFlagChanges::Reading::apply(const MessageRef &ref, FlagState server) const {
  for (const Change &change : std::as_const(m_owner->m_changes)) {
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
  ++m_readings[m_now];
  return Reading(this, m_now);
}

quint64 LocalFlagChanges::begin(MessageRef ref, MailFlag flag, bool value) {
  const quint64 number = ++m_now;
  m_changes.append(Change{number, std::move(ref), flag, value, 0});
  return number;
}

void LocalFlagChanges::settle(quint64 number, bool confirmed) {
  if (!confirmed) {
    // The server kept its own state, which every answer then tells truly.
    m_changes.removeIf([number](const Change &change) { return change.number == number; });
    return;
  }
  const quint64 now = ++m_now;
  for (Change &change : m_changes)
    if (change.number == number) change.settledAt = now;
  prune();
}

void LocalFlagChanges::endReading(quint64 since) {
  const auto it = m_readings.find(since);
  if (it != m_readings.end() && --*it <= 0) m_readings.erase(it);
  prune();
}

void LocalFlagChanges::prune() {
  // A settled change matters only to readings that began before it settled.
  const quint64 oldest = m_readings.isEmpty() ? m_now : m_readings.firstKey();
  m_changes.removeIf([oldest](const Change &change) { return change.settledAt != 0 && change.settledAt <= oldest; });
}

} // namespace olvik
