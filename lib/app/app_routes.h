#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace olvik {

// The paths that screens push onto the router. Every value that goes into a
// path is percent-encoded as a URI component, so ids and folder names with
// slashes, spaces, "@", "&" or non-ASCII letters arrive unchanged in the page.
class AppRoutes {
public:
  AppRoutes() = delete;

  static QString message(const QString &accountId, const QString &mailbox, qint64 uid);
  static QString accountSettings(const QString &accountId);
  // The provider's wire id goes in as it is; it is one of the fixed ids.
  static QString addAccount(const QString &providerId, const std::optional<QString> &accountId = std::nullopt);
  static QString folder(const QString &accountId, const QString &path, const QString &title);
  // The title of a folder page: the role's Russian name, or the folder's own
  // name for a folder of role "other" (roles by their wire names).
  static QString folderTitle(const QString &roleWireName, const QString &folderName);

  // encodeURIComponent: everything but A–Z a–z 0–9 - _ . ! ~ * ' ( ) as UTF-8 %XX.
  static QString encodeComponent(const QString &value);
};

// `AppRoutes` for the views, as the QML singleton of the same name.
class AppRoutesForQml : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AppRoutes)
  QML_SINGLETON

public:
  using QObject::QObject;
  Q_INVOKABLE static QString message(const QString &accountId, const QString &mailbox, qint64 uid) {
    return AppRoutes::message(accountId, mailbox, uid);
  }
  Q_INVOKABLE static QString accountSettings(const QString &accountId) { return AppRoutes::accountSettings(accountId); }
  // An empty account id adds a new account.
  Q_INVOKABLE static QString addAccount(const QString &providerId, const QString &accountId = {}) {
    return AppRoutes::addAccount(providerId, accountId.isEmpty() ? std::nullopt : std::optional(accountId));
  }
  Q_INVOKABLE static QString folder(const QString &accountId, const QString &path, const QString &title) {
    return AppRoutes::folder(accountId, path, title);
  }
};

} // namespace olvik
