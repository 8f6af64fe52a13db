/*
 * Builds the router's paths by joining fixed segments with the values of a message, an account or
 * a folder. Free text such as account ids, mailbox paths and titles goes through encodeComponent,
 * while the numeric uid and the provider's id are joined as they are. The functions for QML only
 * assemble a MessageRef or a MailFolder from loose arguments and pass it to AppRoutes, so both
 * sides get the same path for the same values.
 */
#include "shared/domain/app_routes.h"

#include "shared/domain/mail_folder.h"
#include "shared/domain/message_ref.h"

#include <QUrl>

namespace olvik {

QString AppRoutes::encodeComponent(const QString &value) {
  // Qt leaves letters, digits and - . _ ~ alone by itself; the second argument adds the other
  // marks to keep. The result is pure ASCII, so fromLatin1 loses nothing: "a/b я" becomes
  // "a%2Fb%20%D1%8F".
  return QString::fromLatin1(QUrl::toPercentEncoding(value, "!~*'()"));
}

QString AppRoutes::message(const MessageRef &ref) {
  return QStringLiteral("/message/") + encodeComponent(ref.accountId) + u'/' + QString::number(ref.uid) +
         QStringLiteral("?mailbox=") + encodeComponent(ref.mailbox);
}

QString AppRoutes::accountSettings(const QString &accountId) {
  return QStringLiteral("/settings/account/") + encodeComponent(accountId);
}

QString AppRoutes::addAccount(MailProvider provider, const std::optional<QString> &accountId) {
  QString path = QStringLiteral("/add?provider=") + provider.id();
  if (accountId) path += QStringLiteral("&account=") + encodeComponent(*accountId);
  return path;
}

QString AppRoutes::folder(const MailFolder &folder) {
  return QStringLiteral("/folders/folder?account=") + encodeComponent(folder.accountId) + QStringLiteral("&path=") +
         encodeComponent(folder.path) + QStringLiteral("&title=") + encodeComponent(folderTitle(folder));
}

QString AppRoutes::folderTitle(const MailFolder &folder) {
  switch (folder.role) {
  case MailboxRole::inbox: return QStringLiteral("Входящие");
  case MailboxRole::sent: return QStringLiteral("Отправленные");
  case MailboxRole::drafts: return QStringLiteral("Черновики");
  case MailboxRole::junk: return QStringLiteral("Спам");
  case MailboxRole::trash: return QStringLiteral("Корзина");
  case MailboxRole::archive: return QStringLiteral("Архив");
  case MailboxRole::other: break;
  }
  return folder.name;
}

QString AppRoutesForQml::message(const QString &accountId, const QString &mailbox, qint64 uid) {
  return AppRoutes::message(MessageRef{accountId, mailbox, uid});
}

QString AppRoutesForQml::folder(const QString &accountId, const QString &path, const QString &name,
                                const QString &role) {
  // The name reaches the path only when the role parses to other; otherwise folderTitle supplies
  // the title.
  return AppRoutes::folder(MailFolder{accountId, path, name, MailboxRole::parse(role), 0});
}

} // namespace olvik
