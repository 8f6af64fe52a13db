/*
 * Hands the classification service's sender rules to the settings screens and forwards removals to
 * it. The service is held by reference and must outlive this object.
 */
#include "features/settings/data/classification_rule_source.h"

#include "core/storage/cache_revision.h"
#include "features/mail/data/classification_service.h"

namespace olvik {

ClassificationRuleSource::ClassificationRuleSource(ClassificationService &classification, CacheRevision &revision,
                                                   QObject *parent)
    : SenderRuleSource(parent), m_classification(classification) {
  // Any move of the revision is passed on, so listeners may reload rules that are in fact the
  // same.
  connect(&revision, &CacheRevision::changed, this, &SenderRuleSource::changed);
}

QCoro::Task<QList<SenderRule>> ClassificationRuleSource::rules() {
  QCoro::Task<SenderRuleBook> reading = m_classification.rules();
  const SenderRuleBook book = co_await reading;
  co_return book.rules();
}

QCoro::Task<> ClassificationRuleSource::removeRule(SenderRule rule) {
  return m_classification.removeRule(std::move(rule));
}

} // namespace olvik
