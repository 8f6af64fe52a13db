#pragma once

#include "features/accounts/domain/email_account.h"

#include <QDateTime>

namespace olvik::test {

// A password account of `email`, its provider found from the address, on
// imap.example.ru and smtp.example.ru over implicit TLS.
inline EmailAccount exampleAccount(const QString &id, const QString &email) {
  EmailAccount account;
  account.id = id;
  account.email = email;
  account.provider = MailProvider::forEmail(email);
  account.username = email;
  account.imap = ServerEndpoint{QStringLiteral("imap.example.ru"), 993, ConnectionSecurity::tls};
  account.smtp = ServerEndpoint{QStringLiteral("smtp.example.ru"), 465, ConnectionSecurity::tls};
  account.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  return account;
}

} // namespace olvik::test
