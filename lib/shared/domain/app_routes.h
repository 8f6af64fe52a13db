#pragma once

#include "account/mail_provider.h"
#include "remote/mailbox_role.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace olvik {

struct MailFolder;
struct MessageRef;

// The paths that screens push onto the router. Every value that goes into a
// path is percent-encoded as a URI component, so ids and folder names with
// slashes, spaces, "@", "&" or non-ASCII letters arrive unchanged in the page.
class AppRoutes {
public:
  AppRoutes() = delete;

  static QString message(const MessageRef &ref);
  static QString accountSettings(const QString &accountId);
  // The provider's wire id goes in as it is; it is one of the fixed ids.
  static QString addAccount(MailProvider provider, const std::optional<QString> &accountId = std::nullopt);
  static QString folder(const MailFolder &folder);
  // The title of a folder page: the role's Russian name, or the folder's own
  // name for a folder of role other.
  static QString folderTitle(const MailFolder &folder);

  // encodeURIComponent: everything but A–Z a–z 0–9 - _ . ! ~ * ' ( ) as UTF-8 %XX.
  static QString encodeComponent(const QString &value);
};

// `AppRoutesForQml` for the views, as the QML singleton of the same name.
class AppRoutesForQml : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using QObject::QObject;
  Q_INVOKABLE static QString message(const QString &accountId, const QString &mailbox, qint64 uid);
  Q_INVOKABLE static QString accountSettings(const QString &accountId) { return AppRoutes::accountSettings(accountId); }
  // By the provider's wire id; an empty account id adds a new account.
  Q_INVOKABLE static QString addAccount(const QString &providerId, const QString &accountId = {}) {
    return AppRoutes::addAccount(MailProvider::parse(providerId),
                                 accountId.isEmpty() ? std::nullopt : std::optional(accountId));
  }
  // By the role's wire name.
  Q_INVOKABLE static QString folder(const QString &accountId, const QString &path, const QString &name,
                                    const QString &role);
};

} // namespace olvik
