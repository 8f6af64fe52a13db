/*
 * Keeps the latest sender rules, loads them again whenever the source changes and emits changed
 * only when the result differs.
 */
#include "features/settings/data/rules_provider.h"

#include "features/settings/domain/sender_rule_source.h"
#include "util/detached.h"
#include "util/log_categories.h"

namespace olvik {

RulesProvider::RulesProvider(SenderRuleSource &source, QObject *parent) : QObject(parent), m_source(source) {
  connect(&source, &SenderRuleSource::changed, this, &RulesProvider::reload);
  reload();
}

RulesProvider::~RulesProvider() { *m_alive = false; }

void RulesProvider::reload() {
  if (m_loading) {
    // Calls during a load fold into one: three of them lead to a single further load once this one
    // ends.
    m_again = true;
    return;
  }
  m_loading = true;
  m_again = false;
  std::weak_ptr<bool> alive = m_alive;
  runDetached(logUi(), "load sender rules", [this, alive]() -> QCoro::Task<> {
    std::optional<QList<SenderRule>> loaded;
    try {
      QCoro::Task<QList<SenderRule>> reading = m_source.rules();
      loaded = co_await reading;
    } catch (const std::exception &error) {
      qCWarning(logUi) << "sender rules not loaded:" << error.what();
    }
    // Expired means the object is gone, so no member may be touched before this test.
    if (alive.expired()) co_return;
    m_loading = false;
    // After a failure loaded is empty and replaces the earlier rules.
    const bool differs = loaded != m_rules;
    m_rules = std::move(loaded);
    if (differs) Q_EMIT changed();
    if (m_again) reload();
  });
}

} // namespace olvik
