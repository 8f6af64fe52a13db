/*
 * Picks a mail category's Russian label and Lucide icon by comparing its wire name, and lists the
 * five names. The two chains and the list spell the names separately, so a name added to the list
 * alone is drawn with important's label and star.
 */
#include "core/theme/mail_categories.h"

namespace olvik {

QString categoryLabel(QStringView wireName) {
  if (wireName == u"codes") return QStringLiteral("Коды");
  if (wireName == u"notifications") return QStringLiteral("Сервисы");
  if (wireName == u"newsletters") return QStringLiteral("Рассылки");
  if (wireName == u"spam") return QStringLiteral("Спам");
  return QStringLiteral("Важное");
}

lucide::Icon categoryIcon(QStringView wireName) {
  if (wireName == u"codes") return lucide::KeyRound;
  if (wireName == u"notifications") return lucide::Bell;
  if (wireName == u"newsletters") return lucide::Newspaper;
  if (wireName == u"spam") return lucide::ShieldAlert;
  return lucide::Star;
}

QStringList CategoryStyles::all() {
  return {QStringLiteral("important"), QStringLiteral("codes"), QStringLiteral("notifications"),
          QStringLiteral("newsletters"), QStringLiteral("spam")};
}

} // namespace olvik
