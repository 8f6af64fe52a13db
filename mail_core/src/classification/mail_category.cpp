/*
 * Turns mail categories and classification sources into wire names and back. The parsers compare
 * the text with wireName of each listed value, so each name is written once and must match
 * exactly, including case.
 */
#include "classification/mail_category.h"

namespace olvik {

QString wireName(MailCategory category) {
  switch (category) {
  case MailCategory::important: return QStringLiteral("important");
  case MailCategory::codes: return QStringLiteral("codes");
  case MailCategory::notifications: return QStringLiteral("notifications");
  case MailCategory::newsletters: return QStringLiteral("newsletters");
  case MailCategory::spam: return QStringLiteral("spam");
  }
  // Reached only by a value outside the enum, for example one cast from a number.
  return {};
}

std::optional<MailCategory> tryParseMailCategory(QStringView text) {
  for (MailCategory category : kMailCategories)
    if (text == wireName(category)) return category;
  return std::nullopt;
}

bool isNotifiedByDefault(MailCategory category) {
  for (MailCategory notified : kDefaultNotifiedCategories)
    if (notified == category) return true;
  return false;
}

QString wireName(ClassificationSource source) {
  switch (source) {
  case ClassificationSource::userRule: return QStringLiteral("rule");
  case ClassificationSource::provider: return QStringLiteral("provider");
  case ClassificationSource::heuristics: return QStringLiteral("heuristics");
  }
  return {};
}

std::optional<ClassificationSource> tryParseClassificationSource(QStringView text) {
  // A new source must be added to this list as well as to wireName, or its stored name will not
  // parse.
  for (ClassificationSource source :
       {ClassificationSource::userRule, ClassificationSource::provider, ClassificationSource::heuristics})
    if (text == wireName(source)) return source;
  return std::nullopt;
}

QString Classification::toString() const {
  // The three texts are inserted in one pass, so a "%1" inside the reason stays as it is.
  return QStringLiteral("Classification(%1, %2, %3)").arg(wireName(category), wireName(source), reason);
}

} // namespace olvik
