/*
 * Looks up and grows the user's sender rules in a hash keyed by kind and pattern, so an address
 * and a domain cannot collide. Changes are made on a copy, which is returned; put() is the single
 * way in and replaces a rule with the same key.
 */
#include "classification/sender_rule_book.h"

#include "classification/known_domains.h"

#include <algorithm>

namespace olvik {

namespace {

// Above this many addresses of one domain taught to the same category, the
// whole domain follows.
constexpr int kAddressesBeforeDomainRule = 2;

QString normalised(QStringView sender) { return sender.trimmed().toString().toLower(); }

} // namespace

SenderRuleBook::SenderRuleBook(const QList<SenderRule> &rules) {
  for (const SenderRule &rule : rules) put(rule);
}

void SenderRuleBook::put(SenderRule rule) {
  // Taken first, because the rule is moved in the next statement.
  QString key = rule.key();
  m_rules.insert(std::move(key), std::move(rule));
}

std::optional<SenderRule> SenderRuleBook::match(QStringView sender) const {
  const QString address = normalised(sender);
  if (const auto it = m_rules.constFind(wireName(SenderRuleKind::address) + u':' + address); it != m_rules.cend())
    return it.value();
  const qsizetype at = address.lastIndexOf(u'@');
  if (at < 0) return std::nullopt;
  QStringView domain = QStringView(address).sliced(at + 1);
  const QString domainPrefix = wireName(SenderRuleKind::domain) + u':';
  // Walks up one label at a time: "mail.shop.example", then "shop.example"; "example" has no dot
  // and ends the loop. The closest domain wins.
  while (domain.contains(u'.')) {
    if (const auto it = m_rules.constFind(domainPrefix + domain.toString()); it != m_rules.cend()) return it.value();
    domain = domain.sliced(domain.indexOf(u'.') + 1);
  }
  return std::nullopt;
}

SenderRuleBook SenderRuleBook::learn(QStringView sender, MailCategory category, const Clock &clock) const {
  const QString address = normalised(sender);
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC);
  SenderRuleBook book = *this;
  book.put({address, SenderRuleKind::address, category, now});

  const qsizetype at = address.lastIndexOf(u'@');
  const QString domain = at < 0 ? QString() : address.sliced(at + 1);
  // Addresses at a free mail provider belong to unrelated people, so they teach no domain rule.
  if (domain.isEmpty() || isFreeMailDomain(domain)) return book;
  // The "@" keeps subdomains and names such as "notexample.org" out of the count for
  // "example.org".
  const QString suffix = u'@' + domain;
  const auto sameDomainAndCategory = [&](const SenderRule &rule) {
    return rule.kind == SenderRuleKind::address && rule.category == category && rule.pattern.endsWith(suffix);
  };
  // The new address is already in the book and counts; teaching one address twice counts once.
  const auto count = std::count_if(book.m_rules.cbegin(), book.m_rules.cend(), sameDomainAndCategory);
  if (count > kAddressesBeforeDomainRule) book.put({domain, SenderRuleKind::domain, category, now});
  return book;
}

SenderRuleBook SenderRuleBook::remove(const SenderRule &rule) const {
  SenderRuleBook book = *this;
  book.m_rules.remove(rule.key());
  return book;
}

QList<SenderRule> SenderRuleBook::rules() const {
  QList<SenderRule> list(m_rules.cbegin(), m_rules.cend());
  // Rules learnt together share one time, so kind and then pattern make the order stable.
  std::sort(list.begin(), list.end(), [](const SenderRule &a, const SenderRule &b) {
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    if (a.kind != b.kind) return a.kind == SenderRuleKind::domain;
    return a.pattern < b.pattern;
  });
  return list;
}

} // namespace olvik
