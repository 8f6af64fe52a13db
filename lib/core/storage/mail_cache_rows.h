#pragma once

#include "core/storage/sqlite_statement.h"
#include "shared/domain/message_item.h"
#include "shared/domain/message_ref.h"
#include "util/json_fields.h"

#include <QList>
#include <QString>

// What the table files of MailCache share: the columns a MessageItem is read
// from, reading JSON columns, LIKE escaping and binding a ref. Private to
// core/storage.

// The columns of a MessageItem, in the order every item query selects them.
// The enum and the SELECT list are both made from this one list, so a column
// is read by its name and the two cannot drift apart.
// clang-format off
#define OLVIK_MESSAGE_ITEM_COLUMNS(X)                                                                             \
  X(account_id) X(mailbox) X(role) X(uid) X(message_id) X(in_reply_to) X(thread_id) X(from_email) X(from_name)   \
  X(reply_to_json) X(to_json) X(cc_json) X(subject) X(preview) X(date) X(seen) X(flagged) X(answered)             \
  X(has_attachments) X(size) X(headers_json) X(labels_json) X(category) X(category_source) X(category_reason)    \
  X(code)
// clang-format on

namespace olvik::cache_rows {

enum class ItemColumn {
#define OLVIK_ITEM_COLUMN(name) name,
  OLVIK_MESSAGE_ITEM_COLUMNS(OLVIK_ITEM_COLUMN)
#undef OLVIK_ITEM_COLUMN
  // The list queries' thread-size sub-query, selected right after the columns.
  thread_size
};

// "m.account_id, m.mailbox, …": the item columns of the messages row `m`.
const QString &itemColumns();
// SELECT of the item columns from `messages m` WHERE `where` (which may go on
// with ORDER BY and LIMIT).
QString itemQuery(const char *where);
MessageItem readItem(const SqliteStatement &row, bool hasThreadSize);
QList<MessageItem> readItems(SqliteStatement &statement, bool hasThreadSize);

// A stored JSON text; a malformed one fails with the column's name.
json::Json parseJson(const QString &text, const char *column);
// A LIKE pattern matches its text literally with ESCAPE '\'.
QString escapeLike(QString text);
// Binds account, folder and UID to the parameters 1, 2 and 3.
void bindRef(SqliteStatement &statement, const MessageRef &ref);

} // namespace olvik::cache_rows
