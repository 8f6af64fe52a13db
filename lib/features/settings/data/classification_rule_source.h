#pragma once

#include "features/settings/domain/sender_rule_source.h"

namespace olvik {

class CacheRevision;
class ClassificationService;

// The settings screens' sender rules: those of the classification service,
// changed whenever the mail cache's revision moves (a rule change bumps it).
class ClassificationRuleSource final : public SenderRuleSource {
  Q_OBJECT

public:
  ClassificationRuleSource(ClassificationService &classification, CacheRevision &revision, QObject *parent = nullptr);

  QCoro::Task<QList<SenderRule>> rules() override;
  QCoro::Task<> removeRule(SenderRule rule) override;

private:
  ClassificationService &m_classification;
};

} // namespace olvik
