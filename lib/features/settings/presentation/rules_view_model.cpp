/*
 * Shows the provider's sender rules as rows for QML and passes removals on to the rules' source.
 * It keeps no list of its own: rows are built from the provider at each read, and the provider's
 * change signal is forwarded so that QML reads them again.
 */
#include "features/settings/presentation/rules_view_model.h"

#include "core/services/service_registry.h"
#include "core/theme/categories.h"
#include "features/settings/data/rules_provider.h"
#include "features/settings/domain/sender_rule_source.h"
#include "shared/domain/mail_error_text.h"
#include "shared/widgets/snack_bar_host.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QPointer>
#include <QVariantMap>

namespace olvik {

RulesViewModel::RulesViewModel(QObject *parent) : QObject(parent) {}

RulesViewModel::RulesViewModel(RulesProvider &rules, SnackBarHost &snackBars, QObject *parent) : QObject(parent) {
  attach(rules, snackBars);
}

RulesViewModel::~RulesViewModel() = default;

void RulesViewModel::componentComplete() {
  // Services handed to the constructor stay; the registry is asked only when there are none.
  if (m_rules) return;
  try {
    const ServiceRegistry &registry = ServiceRegistry::of(this);
    attach(registry.get<RulesProvider>(), registry.get<SnackBarHost>());
  } catch (const std::exception &error) {
    qCWarning(logUi) << "rules screen without its services:" << error.what();
  }
}

void RulesViewModel::attach(RulesProvider &rules, SnackBarHost &snackBars) {
  m_rules = &rules;
  m_snackBars = &snackBars;
  connect(&rules, &RulesProvider::changed, this, &RulesViewModel::changed);
  Q_EMIT changed();
}

QVariantList RulesViewModel::rows() const {
  QVariantList out;
  if (!m_rules || !m_rules->rules()) return out;
  for (const SenderRule &rule : *m_rules->rules()) {
    // A domain rule with the pattern example.com is titled "Все с @example.com"; other kinds show
    // the bare pattern.
    const bool domain = rule.kind == SenderRuleKind::domain;
    out << QVariantMap{
        {QStringLiteral("key"), rule.key()},
        {QStringLiteral("title"), domain ? QStringLiteral("Все с @") + rule.pattern : rule.pattern},
        {QStringLiteral("text"), QStringLiteral("→ ") + categoryLabel(rule.category)},
        {QStringLiteral("category"), wireName(rule.category)},
    };
  }
  return out;
}

bool RulesViewModel::empty() const { return !m_rules || m_rules->count() == 0; }

// Finds the rule by its key and starts its removal without touching the rows, which follow once
// the provider reports a change. An unknown key does nothing.
void RulesViewModel::remove(const QString &key) {
  if (!m_rules || !m_rules->rules()) return;
  for (const SenderRule &rule : *m_rules->rules()) {
    if (rule.key() != key) continue;
    SenderRuleSource *source = &m_rules->source();
    SnackBarHost *snackBars = m_snackBars;
    // The work captures the rule by value and the two services, not this object: the provider may
    // replace its list, or the screen may close, while the removal is still waiting.
    runDetached(logUi(), "forget a sender rule", [source, snackBars, rule]() -> QCoro::Task<> {
      try {
        QCoro::Task<> removing = source->removeRule(rule);
        co_await removing;
      } catch (...) {
        snackBars->show(describeMailError(std::current_exception()));
      }
    });
    return;
  }
}

} // namespace olvik
