/*
 * Builds router paths by joining fixed route text with ids and names, keeping no state between
 * calls. Free text passes through encodeComponent, so a value cannot add a path segment or query
 * parameter of its own.
 */
#include "app/app_routes.h"

#include <QUrl>

namespace olvik {

QString AppRoutes::encodeComponent(const QString &value) {
  // Qt already leaves letters, digits and - . _ ~ alone; the list exempts the rest. "a/b@c"
  // becomes "a%2Fb%40c", pure ASCII, so fromLatin1 loses nothing.
  return QString::fromLatin1(QUrl::toPercentEncoding(value, "!~*'()"));
}

QString AppRoutes::message(const QString &accountId, const QString &mailbox, qint64 uid) {
  return QStringLiteral("/message/") + encodeComponent(accountId) + u'/' + QString::number(uid) +
         QStringLiteral("?mailbox=") + encodeComponent(mailbox);
}

QString AppRoutes::accountSettings(const QString &accountId) {
  return QStringLiteral("/settings/account/") + encodeComponent(accountId);
}

QString AppRoutes::addAccount(const QString &providerId, const std::optional<QString> &accountId) {
  QString path = QStringLiteral("/add?provider=") + providerId;
  // Only nullopt omits the parameter; an optional holding an empty string still yields
  // "&account=".
  if (accountId) path += QStringLiteral("&account=") + encodeComponent(*accountId);
  return path;
}

QString AppRoutes::folder(const QString &accountId, const QString &path, const QString &title) {
  return QStringLiteral("/folders/folder?account=") + encodeComponent(accountId) + QStringLiteral("&path=") +
         encodeComponent(path) + QStringLiteral("&title=") + encodeComponent(title);
}

QString AppRoutes::folderTitle(const QString &roleWireName, const QString &folderName) {
  if (roleWireName == u"inbox") return QStringLiteral("Входящие");
  if (roleWireName == u"sent") return QStringLiteral("Отправленные");
  if (roleWireName == u"drafts") return QStringLiteral("Черновики");
  if (roleWireName == u"junk") return QStringLiteral("Спам");
  if (roleWireName == u"trash") return QStringLiteral("Корзина");
  if (roleWireName == u"archive") return QStringLiteral("Архив");
  // Any unmatched role, even an empty one, lands here.
  return folderName;
}

} // namespace olvik
