/*
 * Turns rule kinds into their stored names and back, and builds a rule's key and JSON from those
 * names.
 */
#include "classification/sender_rule.h"

namespace olvik {

QString wireName(SenderRuleKind kind) {
  switch (kind) {
  case SenderRuleKind::address: return QStringLiteral("address");
  case SenderRuleKind::domain: return QStringLiteral("domain");
  }
  return {};
}

// Compares with wireName() itself, so both directions stay in step; the match is exact and
// case-sensitive, and unknown text gives nullopt.
std::optional<SenderRuleKind> tryParseSenderRuleKind(QStringView text) {
  for (SenderRuleKind kind : {SenderRuleKind::address, SenderRuleKind::domain})
    if (text == wireName(kind)) return kind;
  return std::nullopt;
}

QString SenderRule::key() const { return wireName(kind) + u':' + pattern; }

nlohmann::ordered_json SenderRule::toJson() const {
  return nlohmann::ordered_json{{"pattern", pattern.toStdString()},
                                {"kind", wireName(kind).toStdString()},
                                {"category", wireName(category).toStdString()},
                                {"updatedAt", updatedAt.toMSecsSinceEpoch()}};
}

} // namespace olvik
