#pragma once

#include "features/mail/presentation/list/folder_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// The icon of a folder role by its wire name: the inbox shares the mail
// destination's, junk the spam category's, and any other folder (or one not
// found) the mailboxes destination's.
int folderRoleIcon(const QString &role);
class FolderMail;
class MailLists;

// The mailboxes screen ("Ящики"): every account in list order, each with its
// folders and unread counts as the cache holds them, and pull-to-refresh of
// every account. It keeps no state of its own beyond the account list; the
// folder lists follow the cache revision. Made by the screen (services from
// its engine's registry) or by tests; event-loop thread.
class FoldersViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // Each account: id, email, provider (wire id), in list order.
  Q_PROPERTY(QVariantList accounts READ accounts NOTIFY accountsChanged)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
  explicit FoldersViewModel(QObject *parent = nullptr);
  FoldersViewModel(MailLists &lists, FolderMail &mail, QObject *parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  QVariantList accounts() const;
  bool refreshing() const { return m_refreshing; }

  // The account's folders in role order, then by name.
  Q_INVOKABLE olvik::FolderListModel *folders(const QString &accountId) const;
  Q_INVOKABLE static int roleIcon(const QString &role) { return folderRoleIcon(role); }
  // Pull-to-refresh: synchronises every account.
  Q_INVOKABLE void refresh();

Q_SIGNALS:
  void accountsChanged();
  void refreshingChanged();

private:
  void start(MailLists *lists, FolderMail *mail);
  void finishRefresh();

  MailLists *m_lists = nullptr;
  FolderMail *m_mail = nullptr;
  bool m_refreshing = false;
};

} // namespace olvik
