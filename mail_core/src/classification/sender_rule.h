#pragma once

#include "classification/mail_category.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>

namespace olvik {

enum class SenderRuleKind { address, domain };

QString wireName(SenderRuleKind kind);
std::optional<SenderRuleKind> tryParseSenderRuleKind(QStringView text);

// A category the user chose for one sender address or for a whole domain,
// learnt from moving messages. A plain value; the cache stores it and the
// relay receives it.
struct SenderRule {
  QString pattern; // a lower-case address or domain
  SenderRuleKind kind = SenderRuleKind::address;
  MailCategory category = MailCategory::important;
  QDateTime updatedAt; // UTC

  // The identity of a rule in a book: the kind's wire name, ":" and the pattern.
  QString key() const;

  // {"pattern", "kind", "category", "updatedAt" (milliseconds since the epoch)}.
  nlohmann::ordered_json toJson() const;

  // The time of the change does not make two rules different.
  bool operator==(const SenderRule &other) const {
    return pattern == other.pattern && kind == other.kind && category == other.category;
  }
};

} // namespace olvik
