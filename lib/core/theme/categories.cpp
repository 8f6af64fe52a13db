/*
 * Maps mail categories to their Russian labels and icons, and their wire names back to categories
 * for display.
 */
#include "core/theme/categories.h"

namespace olvik {

QString categoryLabel(MailCategory category) {
  switch (category) {
  // Leaves the switch for the return below, which also serves a value outside the listed ones.
  case MailCategory::important: break;
  case MailCategory::codes: return QStringLiteral("Коды");
  case MailCategory::notifications: return QStringLiteral("Сервисы");
  case MailCategory::newsletters: return QStringLiteral("Рассылки");
  case MailCategory::spam: return QStringLiteral("Спам");
  }
  return QStringLiteral("Важное");
}

lucide::Icon categoryIcon(MailCategory category) {
  switch (category) {
  case MailCategory::important: break;
  case MailCategory::codes: return lucide::KeyRound;
  case MailCategory::notifications: return lucide::Bell;
  case MailCategory::newsletters: return lucide::Newspaper;
  case MailCategory::spam: return lucide::ShieldAlert;
  }
  return lucide::Star;
}

MailCategory categoryForDrawing(QStringView wireName) {
  // An unknown name is drawn as important instead of failing.
  return tryParseMailCategory(wireName).value_or(MailCategory::important);
}

QStringList Categories::all() {
  QStringList names;
  // These are wire names, not labels, in the order of kMailCategories.
  for (const MailCategory category : kMailCategories) names << wireName(category);
  return names;
}

} // namespace olvik
