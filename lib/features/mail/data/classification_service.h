#pragma once

#include "classification/mail_category.h"
#include "classification/mail_classifier.h"
#include "classification/sender_rule_book.h"
#include "shared/domain/message_item.h"
#include "summary/mail_summary.h"
#include "util/clock.h"
#include "util/serial_queue.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace olvik {

class MailCache;

// The one place where stored mail gets its category: the classifier applied
// with the user's sender rules and the addresses the user has written to, both
// loaded from the cache on first use and then held in memory. Learning from a
// user's move saves the whole rule book and re-classifies the cached mail of
// the sender (or of the domain, when a domain rule was learnt) in one
// transaction. learn() and removeRule() run one after another, so neither loses
// the other's change. Event-loop thread; lives as long as the service container.
class ClassificationService {
public:
  // The account's own addresses (empty for an unknown account).
  using OwnAddresses = std::function<QSet<QString>(const QString &accountId)>;

  ClassificationService(MailCache &cache, OwnAddresses ownAddresses, const Clock &clock = Clock::system());

  QCoro::Task<Classification> classify(MailSummary summary, bool inJunk, QSet<QString> ownAddresses);
  // classify() for each summary of a batch, in order, with the rules and
  // correspondents loaded once for the whole batch.
  QCoro::Task<QList<Classification>> classifyAll(QList<MailSummary> summaries, bool inJunk, QSet<QString> ownAddresses);
  QCoro::Task<SenderRuleBook> rules();
  QCoro::Task<QSet<QString>> knownCorrespondents();
  // Learns a sender rule from the user's move of the item to the category
  // (reported to analytics as "category_changed" with "from" and "to");
  // completes when the affected messages are re-classified.
  QCoro::Task<> learn(MessageItem item, MailCategory category);
  // Removes the rule and re-classifies the messages it covered.
  QCoro::Task<> removeRule(SenderRule rule);
  // Forgets the known correspondents; the next classification reloads them.
  void resetKnownCorrespondents();

private:
  struct State;

  static QCoro::Task<SenderRuleBook> loadRules(std::shared_ptr<State> state);
  static QCoro::Task<QSet<QString>> loadKnown(std::shared_ptr<State> state);
  // Brings the rules and the known correspondents into the state, where classifyWith reads them.
  static QCoro::Task<> loadRulesAndKnown(std::shared_ptr<State> state);
  static QCoro::Task<> learnNow(std::shared_ptr<State> state, MessageItem item, MailCategory category);
  static QCoro::Task<> removeNow(std::shared_ptr<State> state, SenderRule rule);
  static QCoro::Task<> save(std::shared_ptr<State> state, SenderRuleBook book);
  static QCoro::Task<> reclassify(std::shared_ptr<State> state, QList<MessageItem> items);
  static Classification classifyWith(const State &state, const MailSummary &summary, bool inJunk,
                                     const QSet<QString> &ownAddresses);

  std::shared_ptr<State> m_state;
  SerialQueue<int> m_ruleChanges;
};

} // namespace olvik
