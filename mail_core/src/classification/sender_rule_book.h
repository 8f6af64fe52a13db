#pragma once

#include "classification/mail_category.h"
#include "classification/sender_rule.h"
#include "util/clock.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace olvik {

// The user's sender rules, one per address or domain, and how they grow: each
// message the user moves teaches an address rule, and the third address of one
// organisation's domain moved to the same category teaches a rule for the whole
// domain. Immutable: every change returns a new book. Safe to share between
// threads.
class SenderRuleBook {
public:
  SenderRuleBook() = default;
  // When two rules have the same key, the later one stays.
  explicit SenderRuleBook(const QList<SenderRule> &rules);

  // The rule for this sender: its address rule, else the rule of its domain or
  // of a parent domain (never of a top-level domain alone), else none.
  std::optional<SenderRule> match(QStringView sender) const;

  // The book after the user moved a message of this sender to the category.
  SenderRuleBook learn(QStringView sender, MailCategory category, const Clock &clock = Clock::system()) const;

  // The book without the rule's key; an unknown rule changes nothing.
  SenderRuleBook remove(const SenderRule &rule) const;

  // All rules, newest change first; a domain rule comes before the address
  // rule it was learnt with.
  QList<SenderRule> rules() const;

  qsizetype size() const { return m_rules.size(); }
  bool isEmpty() const { return m_rules.isEmpty(); }

  // Same rules (times aside).
  bool operator==(const SenderRuleBook &other) const { return m_rules == other.m_rules; }

private:
  void put(SenderRule rule);

  QHash<QString, SenderRule> m_rules; // by SenderRule::key()
};

} // namespace olvik
