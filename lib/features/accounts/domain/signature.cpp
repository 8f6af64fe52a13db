/*
 * Chooses the signature text for outgoing mail, building a default when the account has none.
 */
#include "features/accounts/domain/signature.h"

#include "features/accounts/domain/email_account.h"

namespace olvik {

QString signatureFor(const EmailAccount &account) {
  // An own signature of spaces alone trims to empty and does not fall back to the default.
  if (account.signature) return account.signature->trimmed();
  return defaultSignature(account.senderName).trimmed();
}

QString defaultSignature(const std::optional<QString> &senderName) {
  const QString name = senderName.value_or(QString()).trimmed();
  const QString footer = QStringLiteral("Отправлено из Olvik");
  if (name.isEmpty()) return footer;
  return QStringLiteral("С уважением,\n") + name + QStringLiteral("\n\n") + footer;
}

} // namespace olvik
