/*
 * Collects preset ids in the order of MailProvider::values and finds a display name by parsing the
 * id.
 */
#include "shared/widgets/providers.h"

#include "account/mail_provider.h"

namespace olvik {

QStringList Providers::ids() {
  QStringList ids;
  for (const MailProvider provider : MailProvider::values) ids << provider.id();
  return ids;
}

QString Providers::displayName(const QString &id) { return MailProvider::parse(id).displayName(); }

} // namespace olvik
