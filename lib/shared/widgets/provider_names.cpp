/*
 * Lists the mail-service presets by id and turns an id back into its display name.
 */
#include "shared/widgets/provider_names.h"

#include "account/mail_provider.h"

namespace olvik {

QStringList ProviderNames::ids() {
  QStringList ids;
  for (const MailProvider provider : MailProvider::values) ids << provider.id();
  return ids;
}

QString ProviderNames::displayName(const QString &id) { return MailProvider::parse(id).displayName(); }

} // namespace olvik
