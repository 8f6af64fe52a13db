#pragma once

#include "features/mail/presentation/list/coalesced_query.h"
#include "shared/domain/mail_folder.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace olvik {

class CacheRevision;

// The folders of one account with their unread counts, in role order, as the
// cache holds them; follows the cache revision and keeps its rows while the
// next answer is computed. Event-loop thread.
class FolderListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Folder lists come from MailLists")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)

public:
  enum Role { AccountIdRole = Qt::UserRole + 1, PathRole, NameRole, FolderRole, UnreadRole, TitleRole, LocationRole };
  using Query = std::function<QCoro::Task<QList<MailFolder>>()>;

  FolderListModel(CacheRevision &revision, Query query, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return int(m_folders.size()); }
  bool ready() const { return m_ready; }
  QString error() const { return m_error; }
  const QList<MailFolder> &folders() const { return m_folders; }

Q_SIGNALS:
  void countChanged();
  void stateChanged();

private:
  void apply(QList<MailFolder> folders);

  QList<MailFolder> m_folders;
  bool m_ready = false;
  QString m_error;
  CoalescedQuery<QList<MailFolder>> m_runner;
};

} // namespace olvik
