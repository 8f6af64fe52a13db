#pragma once

#include "classification/sender_rule.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace olvik {

// The user's learnt sender rules as the settings screens use them. `changed`
// says the rules may differ now (any change of the mail cache); readers ask
// again. Each task fails with the service's own error. Event-loop thread.
class SenderRuleSource : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  // Every rule, newest change first.
  virtual QCoro::Task<QList<SenderRule>> rules() = 0;
  // Forgets the rule and re-sorts the mail it covered.
  virtual QCoro::Task<> removeRule(SenderRule rule) = 0;

Q_SIGNALS:
  void changed();
};

} // namespace olvik
