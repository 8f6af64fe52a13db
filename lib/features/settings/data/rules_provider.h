#pragma once

#include "classification/sender_rule.h"

#include <QList>
#include <QObject>

#include <optional>

namespace olvik {

class SenderRuleSource;

// The learnt sender rules for the settings screens, newest change first. Loads
// when made and again after each change the source reports (every rule change
// bumps the mail cache); a change during a load runs one more load after it,
// so the last state always wins. Lives as long as the application;
// event-loop thread.
class RulesProvider : public QObject {
  Q_OBJECT

public:
  explicit RulesProvider(SenderRuleSource &source, QObject *parent = nullptr);
  ~RulesProvider() override;

  // None while the first load runs and after a failed load.
  const std::optional<QList<SenderRule>> &rules() const { return m_rules; }
  // The number of rules; 0 while there are none to show.
  qsizetype count() const { return m_rules ? m_rules->size() : 0; }
  // Where the rules come from and go (for removing one).
  SenderRuleSource &source() const { return m_source; }

Q_SIGNALS:
  void changed();

private:
  void reload();

  SenderRuleSource &m_source;
  std::optional<QList<SenderRule>> m_rules;
  bool m_loading = false;
  bool m_again = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace olvik
