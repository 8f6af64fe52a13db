#include "shared/widgets/provider_names.h"

namespace olvik {

QStringList ProviderNames::ids() {
  return {QStringLiteral("gmail"),  QStringLiteral("mailru"),  QStringLiteral("yandex"),
          QStringLiteral("icloud"), QStringLiteral("rambler"), QStringLiteral("custom")};
}

QString ProviderNames::displayName(const QString &id) {
  if (id == u"gmail") return QStringLiteral("Gmail");
  if (id == u"mailru") return QStringLiteral("Mail.ru");
  if (id == u"yandex") return QStringLiteral("Яндекс Почта");
  if (id == u"icloud") return QStringLiteral("iCloud");
  if (id == u"rambler") return QStringLiteral("Рамблер");
  return QStringLiteral("Другая почта");
}

} // namespace olvik
