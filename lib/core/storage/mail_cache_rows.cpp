/*
 * Builds the SELECT for message rows and decodes those rows into MessageItem values. itemQuery
 * takes its columns from the shared list, the caller binds any parameters, and readItems steps the
 * statement and hands each row to readItem. JSON columns pass through parseJson, so malformed JSON
 * throws and ends the read, whereas an unknown category or category source falls back to a
 * default.
 */
#include "core/storage/mail_cache_rows.h"

#include <QDateTime>
#include <QStringList>

#include <stdexcept>
#include <string>

namespace olvik::cache_rows {

namespace {

using Col = ItemColumn;

QList<MailContact> contactList(const QString &text, const char *column) {
  const json::Json array = parseJson(text, column);
  if (!array.is_array()) throw std::runtime_error(std::string("Повреждённая запись в базе писем (") + column + ")");
  QList<MailContact> contacts;
  contacts.reserve(qsizetype(array.size()));
  for (const json::Json &item : array) contacts.append(MailContact::fromJson(item));
  return contacts;
}

QMap<QString, QString> headersFromJson(const QString &text) {
  const json::Json object = parseJson(text, "headers_json");
  json::requireObject(object, "headers_json");
  QMap<QString, QString> headers;
  for (auto it = object.begin(); it != object.end(); ++it)
    headers.insert(QString::fromStdString(it.key()), json::toQString(it.value(), it.key().c_str()));
  return headers;
}

QStringList labelsFromJson(const QString &text) {
  // stringList looks up a named field of an object, but the column holds a bare array, so the
  // array is first wrapped under the column's own name.
  json::Json holder = json::Json::object();
  holder["labels_json"] = parseJson(text, "labels_json");
  return json::stringList(holder, "labels_json");
}

} // namespace

const QString &itemColumns() {
  static const QString columns = [] {
    QStringList names;
// #name turns each list entry into text, so uid becomes "m.uid"; as the fourth entry it is result
// column 3, which is also the value of Col::uid.
#define OLVIK_ITEM_COLUMN(name) names << QStringLiteral("m." #name);
    OLVIK_MESSAGE_ITEM_COLUMNS(OLVIK_ITEM_COLUMN)
#undef OLVIK_ITEM_COLUMN
    return names.join(QStringLiteral(", "));
  }();
  return columns;
}

QString itemQuery(const char *where) {
  // The condition is pasted into the SQL as written, so values belong in bound parameters. Both
  // texts go into one arg call, which leaves a %1 or %2 inside the condition alone.
  return QStringLiteral("SELECT %1 FROM messages m WHERE %2").arg(itemColumns(), QLatin1String(where));
}

// hasThreadSize may be true only if the query selects one more value after the 26 item columns, at
// index 26; without it the thread counts as one message.
MessageItem readItem(const SqliteStatement &row, bool hasThreadSize) {
  MessageItem item;
  item.ref = MessageRef{row.text(Col::account_id), row.text(Col::mailbox), row.integer(Col::uid)};
  item.role = MailboxRole::parse(row.text(Col::role));
  MailSummary &summary = item.summary;
  summary.uid = row.integer(Col::uid);
  summary.messageId = row.optionalText(Col::message_id);
  summary.inReplyTo = row.optionalText(Col::in_reply_to);
  summary.threadId = row.optionalText(Col::thread_id);
  summary.from = MailContact{row.text(Col::from_email), row.optionalText(Col::from_name)};
  if (!row.isNull(Col::reply_to_json))
    summary.replyTo = MailContact::fromJson(parseJson(row.text(Col::reply_to_json), "reply_to_json"));
  summary.to = contactList(row.text(Col::to_json), "to_json");
  summary.cc = contactList(row.text(Col::cc_json), "cc_json");
  summary.subject = row.text(Col::subject);
  summary.preview = row.text(Col::preview);
  // No time zone is given, so the stored milliseconds come out as local time.
  summary.date = QDateTime::fromMSecsSinceEpoch(row.integer(Col::date));
  summary.seen = row.integer(Col::seen) == 1;
  summary.flagged = row.integer(Col::flagged) == 1;
  summary.answered = row.integer(Col::answered) == 1;
  summary.hasAttachments = row.integer(Col::has_attachments) == 1;
  summary.size = row.integer(Col::size);
  summary.signalHeaders = headersFromJson(row.text(Col::headers_json));
  summary.labels = labelsFromJson(row.text(Col::labels_json));
  item.category = tryParseMailCategory(row.text(Col::category)).value_or(MailCategory::important);
  item.categorySource =
      tryParseClassificationSource(row.text(Col::category_source)).value_or(ClassificationSource::heuristics);
  item.categoryReason = row.text(Col::category_reason);
  item.code = row.optionalText(Col::code);
  item.threadSize = hasThreadSize ? int(row.integer(Col::thread_size)) : 1;
  return item;
}

QList<MessageItem> readItems(SqliteStatement &statement, bool hasThreadSize) {
  QList<MessageItem> items;
  while (statement.step()) items.append(readItem(statement, hasThreadSize));
  return items;
}

json::Json parseJson(const QString &text, const char *column) {
  try {
    return json::Json::parse(text.toStdString());
  } catch (const json::Json::exception &error) {
    throw std::runtime_error(std::string("Повреждённая запись в базе писем (") + column + "): " + error.what());
  }
}

QString escapeLike(QString text) {
  // Backslashes go first: 50% becomes 50\%. Doubled last, the added backslash would give 50\\%,
  // where % is a wildcard again.
  return text.replace(u'\\', QStringLiteral("\\\\"))
      .replace(u'%', QStringLiteral("\\%"))
      .replace(u'_', QStringLiteral("\\_"));
}

void bindRef(SqliteStatement &statement, const MessageRef &ref) {
  statement.bindAll(ref.accountId, ref.mailbox, ref.uid);
}

} // namespace olvik::cache_rows
