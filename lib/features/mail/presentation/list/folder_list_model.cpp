/*
 * Serves a flat list of folders filled by one coalesced query. Construction asks for the first
 * answer and every cache revision asks again; apply() replaces the rows only when the answer
 * differs. A failed query sets the error text and leaves rows and readiness as they were, until
 * the next good answer clears it.
 */
#include "features/mail/presentation/list/folder_list_model.h"

#include "core/storage/cache_revision.h"
#include "shared/domain/app_routes.h"
#include "shared/domain/mail_error_text.h"

namespace olvik {

// Both callbacks capture this. m_runner is the last member, so it is destroyed first and hands on
// nothing to members already gone.
FolderListModel::FolderListModel(CacheRevision &revision, Query query, QObject *parent)
    : QAbstractListModel(parent),
      m_runner(
          std::move(query), [this](QList<MailFolder> folders) { apply(std::move(folders)); },
          [this](std::exception_ptr error) {
            m_error = describeMailError(error);
            Q_EMIT stateChanged();
          }) {
  connect(&revision, &CacheRevision::changed, this, [this] { m_runner.request(); });
  m_runner.request();
}

// A valid parent is a folder row, and rows have no children.
int FolderListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant FolderListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const MailFolder &folder = m_folders[index.row()];
  switch (role) {
  case AccountIdRole: return folder.accountId;
  case PathRole: return folder.path;
  case NameRole: return folder.name;
  case FolderRole: return folder.role.wireName();
  case UnreadRole: return folder.unread;
  case TitleRole: return AppRoutes::folderTitle(folder);
  case LocationRole: return AppRoutes::folder(folder);
  default: return {};
  }
}

QHash<int, QByteArray> FolderListModel::roleNames() const {
  return {{AccountIdRole, "accountId"}, {PathRole, "path"},   {NameRole, "name"},        {FolderRole, "role"},
          {UnreadRole, "unread"},       {TitleRole, "title"}, {LocationRole, "location"}};
}

void FolderListModel::apply(QList<MailFolder> folders) {
  m_ready = true;
  m_error.clear();
  if (folders != m_folders) {
    const int before = count();
    // Folder lists are short: a whole reset is cheaper than a diff to read.
    beginResetModel();
    m_folders = std::move(folders);
    endResetModel();
    if (before != count()) Q_EMIT countChanged();
  }
  // Sent even for equal rows, because readiness or the error may have changed.
  Q_EMIT stateChanged();
}

} // namespace olvik
