/*
 * Classifies mail from a rule book and a set of known correspondents, both cached in a State that
 * its coroutines share. Classification first loads what is absent, then runs classifyWith, which
 * only reads memory. A rule change goes through the serial queue: it loads the book, saves the
 * changed one, finds the messages concerned in the cache and writes their new classifications. The
 * save has to come before the re-classification, because classifyWith takes its rules from the
 * State.
 */
#include "features/mail/data/classification_service.h"

#include "core/analytics/analytics.h"
#include "core/storage/mail_cache.h"

namespace olvik {

namespace {

// The domain a rule for the sender's domain would name: the text after the
// last "@", or the whole address without one.
QString domainOf(const QString &address) {
  const qsizetype at = address.lastIndexOf(u'@');
  return at < 0 ? address : address.mid(at + 1);
}

} // namespace

// Coroutines hold this through a shared_ptr, so it stays valid across their suspensions even if
// the service goes first. The cache and the clock are plain pointers, not owned here. An empty
// optional means "not loaded yet", which differs from a loaded but empty book or set.
struct ClassificationService::State {
  MailCache *cache = nullptr;
  OwnAddresses ownAddresses;
  const Clock *clock = nullptr;
  MailClassifier classifier;
  std::optional<SenderRuleBook> rules;
  std::optional<QSet<QString>> known;
  // Bumped by every reset, so a load that began before it does not bring back
  // the set it was meant to forget.
  quint64 knownGeneration = 0;
};

ClassificationService::ClassificationService(MailCache &cache, OwnAddresses ownAddresses, const Clock &clock)
    : m_state(std::make_shared<State>()) {
  m_state->cache = &cache;
  m_state->ownAddresses = std::move(ownAddresses);
  m_state->clock = &clock;
}

QCoro::Task<Classification> ClassificationService::classify(MailSummary summary, bool inJunk,
                                                            QSet<QString> ownAddresses) {
  // The local copy keeps the state alive while the load is suspended; nothing after the await goes
  // through this.
  const std::shared_ptr<State> state = m_state;
  auto loading = loadRulesAndKnown(state);
  co_await loading;
  co_return classifyWith(*state, summary, inJunk, ownAddresses);
}

QCoro::Task<QList<Classification>> ClassificationService::classifyAll(QList<MailSummary> summaries, bool inJunk,
                                                                      QSet<QString> ownAddresses) {
  const std::shared_ptr<State> state = m_state;
  auto loading = loadRulesAndKnown(state);
  co_await loading;
  QList<Classification> classifications;
  classifications.reserve(summaries.size());
  for (const MailSummary &summary : summaries)
    classifications.append(classifyWith(*state, summary, inJunk, ownAddresses));
  co_return classifications;
}

QCoro::Task<SenderRuleBook> ClassificationService::rules() { return loadRules(m_state); }

QCoro::Task<QSet<QString>> ClassificationService::knownCorrespondents() { return loadKnown(m_state); }

// Raising the number matters when a load is under way: clearing the set alone would not stop that
// load from storing its older result.
void ClassificationService::resetKnownCorrespondents() {
  m_state->known.reset();
  ++m_state->knownGeneration;
}

QCoro::Task<> ClassificationService::learn(MessageItem item, MailCategory category) {
  Analytics::event(QStringLiteral("category_changed"),
                   {{QStringLiteral("from"), wireName(item.category)}, {QStringLiteral("to"), wireName(category)}});
  // The job owns copies of all it needs, since it may wait its turn in the queue. learn and
  // removeRule share key 0, because each reads the book, suspends and then replaces it;
  // interleaved, the later save would overwrite the earlier change.
  std::function<QCoro::Task<>()> job = [state = m_state, item, category]() { return learnNow(state, item, category); };
  auto task = m_ruleChanges.run<void>(0, std::move(job));
  co_await task;
}

QCoro::Task<> ClassificationService::removeRule(SenderRule rule) {
  std::function<QCoro::Task<>()> job = [state = m_state, rule]() { return removeNow(state, rule); };
  auto task = m_ruleChanges.run<void>(0, std::move(job));
  co_await task;
}

// The held values are copied into locals before co_return: QCoro's promise
// takes a non-const lvalue through a forwarding reference and moves from it,
// which would empty what we hold.
QCoro::Task<SenderRuleBook> ClassificationService::loadRules(std::shared_ptr<State> state) {
  if (state->rules) {
    SenderRuleBook held = *state->rules;
    co_return held;
  }
  auto reading = state->cache->rules();
  const QList<SenderRule> stored = co_await reading;
  // A book saved while we were reading is newer than what we read.
  if (!state->rules) state->rules = SenderRuleBook(stored);
  SenderRuleBook held = *state->rules;
  co_return held;
}

QCoro::Task<QSet<QString>> ClassificationService::loadKnown(std::shared_ptr<State> state) {
  if (state->known) {
    QSet<QString> held = *state->known;
    co_return held;
  }
  const quint64 generation = state->knownGeneration;
  auto reading = state->cache->knownCorrespondents();
  QSet<QString> known = co_await reading;
  // A load that began at generation 3 and ends after a reset made it 4 still gives its caller the
  // set, but does not keep it. A set stored meanwhile by a parallel load is kept too.
  if (state->knownGeneration == generation && !state->known) state->known = known;
  co_return known;
}

QCoro::Task<> ClassificationService::loadRulesAndKnown(std::shared_ptr<State> state) {
  auto rules = loadRules(state);
  co_await rules;
  auto known = loadKnown(state);
  co_await known;
}

Classification ClassificationService::classifyWith(const State &state, const MailSummary &summary, bool inJunk,
                                                   const QSet<QString> &ownAddresses) {
  // The address is trimmed and lower-cased before the lookup, so it matches only lower-case
  // entries of the set. With no set loaded, the sender counts as unknown.
  const bool knownCorrespondent = state.known && state.known->contains(summary.from.email.trimmed().toLower());
  const MailSignals signals = summary.signals(inJunk, knownCorrespondent, ownAddresses);
  return state.classifier.classify(signals, state.rules ? *state.rules : SenderRuleBook());
}

QCoro::Task<> ClassificationService::learnNow(std::shared_ptr<State> state, MessageItem item, MailCategory category) {
  auto loading = loadRules(state);
  const SenderRuleBook book = co_await loading;
  const QString sender = item.summary.from.email.trimmed().toLower();
  const SenderRuleBook learnt = book.learn(sender, category, *state->clock);
  auto saving = save(state, learnt);
  co_await saving;

  const std::optional<SenderRule> domainRule = learnt.match(QStringLiteral("x@") + domainOf(sender));
  auto finding = domainRule && domainRule->kind == SenderRuleKind::domain
                     ? state->cache->fromDomain(domainRule->pattern)
                     : state->cache->fromSender(sender);
  const QList<MessageItem> items = co_await finding;
  auto writing = reclassify(state, items);
  co_await writing;
}

QCoro::Task<> ClassificationService::removeNow(std::shared_ptr<State> state, SenderRule rule) {
  auto loading = loadRules(state);
  const SenderRuleBook book = co_await loading;
  // The rule is gone from memory before its messages are looked up, so they are classified by the
  // rules that remain.
  auto saving = save(state, book.remove(rule));
  co_await saving;
  // The pattern is a domain or a full sender address depending on the rule's kind, hence the two
  // lookups.
  auto finding = rule.kind == SenderRuleKind::domain ? state->cache->fromDomain(rule.pattern)
                                                     : state->cache->fromSender(rule.pattern);
  const QList<MessageItem> items = co_await finding;
  auto writing = reclassify(state, items);
  co_await writing;
}

QCoro::Task<> ClassificationService::save(std::shared_ptr<State> state, SenderRuleBook book) {
  // Memory is updated before the write suspends, so classifications made meanwhile already use the
  // new book, and a loadRules still reading finds it and discards the stored one.
  state->rules = book;
  auto writing = state->cache->replaceRules(book.rules());
  co_await writing;
}

QCoro::Task<> ClassificationService::reclassify(std::shared_ptr<State> state, QList<MessageItem> items) {
  if (items.isEmpty()) co_return;
  // The returned set is not used: the call is there to fill the state for classifyWith. The rules
  // are there already, put in by save.
  auto known = loadKnown(state);
  co_await known;
  QList<std::pair<MessageRef, Classification>> changes;
  changes.reserve(items.size());
  for (const MessageItem &item : items) {
    // Looked up for each item, because one sender's messages can lie in several accounts. Without
    // a lookup function the set is empty.
    const QSet<QString> own = state->ownAddresses ? state->ownAddresses(item.ref.accountId) : QSet<QString>();
    changes.append({item.ref, classifyWith(*state, item.summary, item.role == MailboxRole::junk, own)});
  }
  // All changes go to the cache in a single call, after the loop has classified every item without
  // suspending.
  auto writing = state->cache->updateClassifications(changes);
  co_await writing;
}

} // namespace olvik
