/*
 * Stores each account's folders in the mailboxes table, whose rows have two writers. saveMailboxes
 * owns which folders exist and their names and roles; saveMailboxState owns the synchronisation
 * columns. On an existing row each updates only its own columns, so a fresh folder list does not
 * reset synchronisation progress, and saving progress does not rename a folder. Unread counts are
 * not stored here but read from message_counts when the folders are listed.
 */
#include "core/storage/mail_cache.h"
#include "core/storage/mail_cache_rows.h"
#include "core/storage/mail_database.h"

#include <algorithm>

namespace olvik {

QCoro::Task<QList<MailFolder>> MailCache::mailboxes(QString accountId) {
  auto job = m_database->read([accountId](SqliteConnection &connection) {
    SqliteStatement statement =
        // The unread count from the counts the triggers keep per folder, not
        // by visiting every message of the folder.
        connection.prepare("SELECT b.path, b.name, b.role, (SELECT COALESCE(SUM(c.n), 0) FROM message_counts c "
                           "WHERE c.account_id = b.account_id AND c.mailbox = b.path AND c.seen = 0) AS unread "
                           "FROM mailboxes b WHERE b.account_id = ?");
    statement.bindAll(accountId);
    QList<MailFolder> folders;
    while (statement.step()) {
      folders.append(MailFolder{accountId, statement.text(0), statement.text(1), MailboxRole::parse(statement.text(2)),
                                int(statement.integer(3))});
    }
    return folders;
  });
  QList<MailFolder> folders = co_await job;
  // Sorted here because the role is stored as its text name, which SQL would order alphabetically
  // instead of by the enum's order. Folders of one role follow by name.
  std::stable_sort(folders.begin(), folders.end(), [](const MailFolder &a, const MailFolder &b) {
    if (a.role != b.role) return MailboxRole::Value(a.role) < MailboxRole::Value(b.role);
    return a.name < b.name;
  });
  co_return folders;
}

// When several folders share the role, the first by name wins, as mailboxes sorts them: "Bin" is
// returned before "Trash".
QCoro::Task<std::optional<MailFolder>> MailCache::mailboxByRole(QString accountId, MailboxRole role) {
  auto job = mailboxes(accountId);
  const QList<MailFolder> folders = co_await job;
  for (const MailFolder &folder : folders)
    if (folder.role == role) co_return folder;
  co_return std::nullopt;
}

QCoro::Task<> MailCache::saveMailboxes(QString accountId, QList<MailFolder> folders) {
  if (!accepts(accountId)) co_return;
  auto job = m_database->transaction([accountId, folders = std::move(folders)](SqliteConnection &connection) {
    // Folders the server no longer lists lose their row and state; their
    // messages stay until synchronisation clears them.
    QStringList marks(folders.size(), QStringLiteral("?"));
    // Three folders give the list ?,?,?. An empty folder list gives NOT IN (), which SQLite
    // accepts as true for every row, so all folder rows of the account go.
    SqliteStatement remove = connection.prepare(
        QStringLiteral("DELETE FROM mailboxes WHERE account_id = ? AND path NOT IN (%1)").arg(marks.join(u',')));
    remove.bind(1, accountId);
    // Parameter 1 is the account, so the path at index 0 binds to parameter 2.
    for (qsizetype i = 0; i < folders.size(); ++i) remove.bind(int(i) + 2, folders[i].path);
    remove.run();
    // An upsert and not INSERT OR REPLACE, which would delete the old row and lose its
    // UIDVALIDITY, UID bounds and total. A folder whose path changed counts as a new one: the old
    // row is removed above and this one starts without the saved state.
    SqliteStatement upsert =
        connection.prepare("INSERT INTO mailboxes (account_id, path, name, role) VALUES (?, ?, ?, ?) "
                           "ON CONFLICT (account_id, path) DO UPDATE SET name = excluded.name, role = excluded.role");
    for (const MailFolder &folder : folders) {
      upsert.bindAll(accountId, folder.path, folder.name, folder.role.wireName());
      upsert.run();
    }
  });
  co_await job;
  changed();
}

QCoro::Task<std::optional<MailboxState>> MailCache::mailboxState(QString accountId, QString path) {
  auto job = m_database->read([accountId, path](SqliteConnection &connection) -> std::optional<MailboxState> {
    SqliteStatement statement = connection.prepareCached(
        "SELECT uid_validity, uid_next, oldest_uid, total FROM mailboxes WHERE account_id = ? AND path = ? LIMIT 1");
    statement.bindAll(accountId, path);
    // No row means the folder is unknown. A folder that was listed but not yet synchronised has a
    // row, so its state is returned and its fields may be empty.
    if (!statement.step()) return std::nullopt;
    return MailboxState{statement.optionalInteger(0), statement.optionalInteger(1), statement.optionalInteger(2),
                        statement.optionalInteger(3)};
  });
  co_return co_await job;
}

QCoro::Task<> MailCache::saveMailboxState(QString accountId, QString path, QString name, MailboxRole role,
                                          qint64 uidValidity, std::optional<qint64> uidNext,
                                          std::optional<qint64> oldestUid, qint64 total) {
  if (!accepts(accountId)) co_return;
  const qint64 now = m_clock.nowMs();
  auto job = m_database->run([=](SqliteConnection &connection) {
    // The name and role serve only a row that does not exist yet. A null oldestUid keeps the
    // stored value, while a null uidNext overwrites it: with 120 and 900 stored, passing null for
    // both leaves 120 and NULL. Passing null therefore cannot clear oldest_uid.
    SqliteStatement statement = connection.prepareCached(
        "INSERT INTO mailboxes (account_id, path, name, role, uid_validity, uid_next, oldest_uid, total, synced_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (account_id, path) DO UPDATE SET "
        "uid_validity = excluded.uid_validity, uid_next = excluded.uid_next, "
        "oldest_uid = COALESCE(excluded.oldest_uid, mailboxes.oldest_uid), total = excluded.total, "
        "synced_at = excluded.synced_at");
    statement.bindAll(accountId, path, name, role.wireName(), uidValidity, uidNext, oldestUid, total, now);
    statement.run();
  });
  co_await job;
}

} // namespace olvik
