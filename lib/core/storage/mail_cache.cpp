#include "core/storage/mail_cache.h"

#include "core/storage/mail_database.h"
#include "util/ecma_regex.h"
#include "util/json_fields.h"

#include <QStringView>
#include <QTimeZone>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace olvik {

namespace {

// The columns a MessageItem is read from, in the order readItem() expects.
constexpr const char *kItemColumns =
    "m.account_id, m.mailbox, m.role, m.uid, m.message_id, m.in_reply_to, m.thread_id, m.from_email, m.from_name, "
    "m.reply_to_json, m.to_json, m.cc_json, m.subject, m.preview, m.date, m.seen, m.flagged, m.answered, "
    "m.has_attachments, m.size, m.headers_json, m.labels_json, m.category, m.category_source, m.category_reason, "
    "m.code";
constexpr int kThreadSizeColumn = 26;

// Distinct messages of the row's conversation outside Trash and Junk; copies of
// one message in several folders count once. NULL thread ids never match, so
// such a row gets 0.
constexpr const char *kThreadSize =
    "(SELECT COUNT(DISTINCT COALESCE(t.message_id, t.mailbox || '/' || t.uid)) FROM messages t "
    "WHERE t.account_id = m.account_id AND t.thread_id = m.thread_id AND t.role NOT IN ('trash', 'junk')) "
    "AS thread_size";

constexpr const char *kUpsert =
    "INSERT OR REPLACE INTO messages (account_id, mailbox, role, uid, uid_validity, message_id, in_reply_to, "
    "thread_id, from_email, from_name, reply_to_json, to_json, cc_json, subject, preview, date, seen, flagged, "
    "answered, has_attachments, size, headers_json, labels_json, category, category_source, category_reason, code, "
    "search_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

json::Json parseJson(const QString &text, const char *column) {
  try {
    return json::Json::parse(text.toStdString());
  } catch (const json::Json::exception &error) {
    throw std::runtime_error(std::string("Повреждённая запись в базе писем (") + column + "): " + error.what());
  }
}

QList<MailContact> contactList(const QString &text, const char *column) {
  const json::Json array = parseJson(text, column);
  if (!array.is_array()) throw std::runtime_error(std::string("Повреждённая запись в базе писем (") + column + ")");
  QList<MailContact> contacts;
  contacts.reserve(qsizetype(array.size()));
  for (const json::Json &item : array) contacts.append(MailContact::fromJson(item));
  return contacts;
}

std::string headersJson(const QMap<QString, QString> &headers) {
  json::Json object = json::Json::object();
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) object[json::utf8(it.key())] = json::utf8(it.value());
  return object.dump();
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
  json::Json holder = json::Json::object();
  holder["labels_json"] = parseJson(text, "labels_json");
  return json::stringList(holder, "labels_json");
}

// The text search runs over: subject, sender name, sender address and preview,
// lower-cased with Unicode rules, as queries are.
QString searchText(const MailSummary &summary, const QString &fromEmail) {
  return (summary.subject + u' ' + summary.from.name.value_or(QString()) + u' ' + fromEmail + u' ' +
          summary.preview)
      .toLower();
}

// Sender addresses are stored trimmed and lower-cased, the form look-ups by
// sender use, whatever the summary's source wrote.
QString normalisedAddress(const QString &address) { return address.trimmed().toLower(); }

// Calls take(code point) for each code point of `text`. False at a lone
// surrogate: what Qt's conversions make of one depends on where it stands (its
// UTF-8 writes '?', its lower-casing U+FFFD once a change of case came before
// it), so text holding one takes Qt's own path instead.
template <typename Take>
bool forEachCodePoint(QStringView text, Take take) {
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t unit = text[i].unicode();
    char32_t code = unit;
    if (QChar::isSurrogate(unit)) {
      if (!QChar::isHighSurrogate(unit) || i + 1 == size || !QChar::isLowSurrogate(text[i + 1].unicode()))
        return false;
      code = QChar::surrogateToUcs4(unit, text[++i].unicode());
    }
    take(code);
  }
  return true;
}

void appendUtf8(std::string &out, char32_t code) {
  if (code < 0x80) {
    out += char(code);
    return;
  }
  if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
  }
  out += char(0x80 | (code & 0x3F));
}

// Appends text.toLower().toUtf8() without the two strings between. QString
// lower-cases each code point on its own (so a concatenation lowers to the
// concatenation of the lowered parts, and lowering twice changes nothing), one
// to one except U+0130.
bool appendLowerUtf8(std::string &out, QStringView text) {
  return forEachCodePoint(text, [&out](char32_t code) {
    if (code < 0x80) {
      out += char(code >= U'A' && code <= U'Z' ? code + (U'a' - U'A') : code);
    } else if (code == 0x130) {
      out += "i\xCC\x87"; // LATIN CAPITAL LETTER I WITH DOT ABOVE: i + COMBINING DOT ABOVE
    } else {
      appendUtf8(out, QChar::toLower(code));
    }
  });
}

// Appends the text as a JSON string the way nlohmann's dump() writes it: the
// quote, the backslash and the control characters escaped (the five with a
// short escape by it, the others as four lower-case hex digits), all else kept
// as UTF-8.
bool appendJsonString(std::string &out, QStringView text) {
  out += '"';
  const bool wellFormed = forEachCodePoint(text, [&out](char32_t code) {
    switch (code) {
    case U'"': out += "\\\""; break;
    case U'\\': out += "\\\\"; break;
    case U'\b': out += "\\b"; break;
    case U'\f': out += "\\f"; break;
    case U'\n': out += "\\n"; break;
    case U'\r': out += "\\r"; break;
    case U'\t': out += "\\t"; break;
    default:
      if (code < 0x20) {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[code >> 4];
        out += kHex[code & 0xF];
      } else {
        appendUtf8(out, code);
      }
    }
  });
  out += '"';
  return wellFormed;
}

// The JSON columns written straight from the summary, byte for byte what
// dump() makes of MailContact::toJson(), contactsToJson(), headersJson() and
// json::stringListToJson(), without building the JSON values in between.
bool appendContactJson(std::string &out, const MailContact &contact) {
  out += "{\"email\":";
  if (!appendJsonString(out, contact.email)) return false;
  if (contact.name) {
    out += ",\"name\":";
    if (!appendJsonString(out, *contact.name)) return false;
  }
  out += '}';
  return true;
}

bool appendContactsJson(std::string &out, const QList<MailContact> &contacts) {
  out += '[';
  for (qsizetype i = 0; i < contacts.size(); ++i) {
    if (i > 0) out += ',';
    if (!appendContactJson(out, contacts[i])) return false;
  }
  out += ']';
  return true;
}

bool appendHeadersJson(std::string &out, const QMap<QString, QString> &headers) {
  out += '{';
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
    if (it != headers.cbegin()) out += ',';
    if (!appendJsonString(out, it.key())) return false;
    out += ':';
    if (!appendJsonString(out, it.value())) return false;
  }
  out += '}';
  return true;
}

bool appendStringsJson(std::string &out, const QStringList &strings) {
  out += '[';
  for (qsizetype i = 0; i < strings.size(); ++i) {
    if (i > 0) out += ',';
    if (!appendJsonString(out, strings[i])) return false;
  }
  out += ']';
  return true;
}

// Fills a column's buffer with write(), or, for text with a lone surrogate,
// with what the JSON values give (see forEachCodePoint).
template <typename Write, typename Fallback>
void writeColumn(std::string &out, Write write, Fallback fallback) {
  out.clear();
  if (!write(out)) out = fallback();
}

// A row's from_email and search_text as UTF-8, the bytes of
// normalisedAddress() and searchText(), into buffers reused row after row.
void senderAndSearchText(const MailSummary &summary, std::string &fromEmail, std::string &search) {
  fromEmail.clear();
  search.clear();
  const auto wellFormed = [&] {
    if (!appendLowerUtf8(fromEmail, QStringView(summary.from.email).trimmed())) return false;
    if (!appendLowerUtf8(search, summary.subject)) return false;
    search += ' ';
    if (summary.from.name && !appendLowerUtf8(search, *summary.from.name)) return false;
    search += ' ';
    search += fromEmail; // lower-cased already
    search += ' ';
    return appendLowerUtf8(search, summary.preview);
  };
  if (wellFormed()) return;
  const QString address = normalisedAddress(summary.from.email);
  fromEmail = address.toStdString();
  search = searchText(summary, address).toStdString();
}

// A LIKE pattern matches its text literally with ESCAPE '\'.
QString escapeLike(QString text) {
  return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
}

MessageItem readItem(const SqliteStatement &row, bool hasThreadSize) {
  MessageItem item;
  item.ref = MessageRef{row.text(0), row.text(1), row.integer(3)};
  item.role = MailboxRole::parse(row.text(2));
  MailSummary &summary = item.summary;
  summary.uid = row.integer(3);
  summary.messageId = row.optionalText(4);
  summary.inReplyTo = row.optionalText(5);
  summary.threadId = row.optionalText(6);
  summary.from = MailContact{row.text(7), row.optionalText(8)};
  if (!row.isNull(9)) summary.replyTo = MailContact::fromJson(parseJson(row.text(9), "reply_to_json"));
  summary.to = contactList(row.text(10), "to_json");
  summary.cc = contactList(row.text(11), "cc_json");
  summary.subject = row.text(12);
  summary.preview = row.text(13);
  summary.date = QDateTime::fromMSecsSinceEpoch(row.integer(14));
  summary.seen = row.integer(15) == 1;
  summary.flagged = row.integer(16) == 1;
  summary.answered = row.integer(17) == 1;
  summary.hasAttachments = row.integer(18) == 1;
  summary.size = row.integer(19);
  summary.signalHeaders = headersFromJson(row.text(20));
  summary.labels = labelsFromJson(row.text(21));
  item.category = tryParseMailCategory(row.text(22)).value_or(MailCategory::important);
  item.categorySource = tryParseClassificationSource(row.text(23)).value_or(ClassificationSource::heuristics);
  item.categoryReason = row.text(24);
  item.code = row.optionalText(25);
  item.threadSize = hasThreadSize ? int(row.integer(kThreadSizeColumn)) : 1;
  return item;
}

QList<MessageItem> readItems(SqliteStatement &statement, bool hasThreadSize) {
  QList<MessageItem> items;
  while (statement.step()) items.append(readItem(statement, hasThreadSize));
  return items;
}

QString itemQuery(const char *where) {
  return QStringLiteral("SELECT %1 FROM messages m WHERE %2").arg(QLatin1String(kItemColumns), QLatin1String(where));
}

void bindRef(SqliteStatement &statement, const MessageRef &ref) { statement.bindAll(ref.accountId, ref.mailbox, ref.uid); }

std::string attachmentsJson(const QList<AttachmentInfo> &attachments) {
  json::Json array = json::Json::array();
  for (const AttachmentInfo &attachment : attachments) array.push_back(attachment.toJson());
  return array.dump();
}

QList<AttachmentInfo> attachmentsFromJson(const QString &text) {
  const json::Json array = parseJson(text, "attachments_json");
  if (!array.is_array()) throw std::runtime_error("Повреждённая запись в базе писем (attachments_json)");
  QList<AttachmentInfo> attachments;
  for (const json::Json &item : array) attachments.append(AttachmentInfo::fromJson(item));
  return attachments;
}

} // namespace

// Every call below makes its task before awaiting it: GCC 12 destroys the
// temporaries of a co_await expression twice when the awaited task throws, and
// the job lambdas hold strings.

MailCache::MailCache(std::shared_ptr<MailDatabase> database, std::function<void()> onChange, const Clock &clock)
    : m_database(std::move(database)), m_onChange(std::move(onChange)), m_clock(clock) {}

void MailCache::changed() {
  if (m_onChange) m_onChange();
}

QCoro::Task<> MailCache::upsertMessages(QString accountId, QString mailbox, MailboxRole role, qint64 uidValidity,
                                        QList<Record> records) {
  if (records.isEmpty()) co_return;
  auto job = m_database->transaction([accountId, mailbox, role, uidValidity,
                                      records = std::move(records)](SqliteConnection &connection) {
    SqliteStatement statement = connection.prepareCached(kUpsert);
    const std::string account = json::utf8(accountId);
    const std::string folder = json::utf8(mailbox);
    const std::string roleName = json::utf8(role.wireName());
    // Reused row after row: each row's run() is done with them before the next.
    std::string fromEmail, search, replyTo, to, cc, headers, labels;
    for (const auto &[classification, summary] : records) {
      senderAndSearchText(summary, fromEmail, search);
      statement.bindUnowned(1, account).bindUnowned(2, folder).bindUnowned(3, roleName);
      statement.bind(4, summary.uid).bind(5, uidValidity);
      statement.bind(6, summary.messageId).bind(7, summary.inReplyTo).bind(8, summary.threadId);
      statement.bindUnowned(9, fromEmail).bind(10, summary.from.name);
      if (summary.replyTo) {
        writeColumn(
            replyTo, [&](std::string &out) { return appendContactJson(out, *summary.replyTo); },
            [&] { return summary.replyTo->toJson().dump(); });
        statement.bindUnowned(11, replyTo);
      } else {
        statement.bind(11, std::nullopt);
      }
      writeColumn(
          to, [&](std::string &out) { return appendContactsJson(out, summary.to); },
          [&] { return contactsToJson(summary.to).dump(); });
      writeColumn(
          cc, [&](std::string &out) { return appendContactsJson(out, summary.cc); },
          [&] { return contactsToJson(summary.cc).dump(); });
      writeColumn(
          headers, [&](std::string &out) { return appendHeadersJson(out, summary.signalHeaders); },
          [&] { return headersJson(summary.signalHeaders); });
      writeColumn(
          labels, [&](std::string &out) { return appendStringsJson(out, summary.labels); },
          [&] { return json::stringListToJson(summary.labels).dump(); });
      statement.bindUnowned(12, to).bindUnowned(13, cc);
      statement.bind(14, summary.subject).bind(15, summary.preview).bind(16, summary.date.toMSecsSinceEpoch());
      statement.bind(17, summary.seen).bind(18, summary.flagged).bind(19, summary.answered);
      statement.bind(20, summary.hasAttachments).bind(21, summary.size);
      statement.bindUnowned(22, headers).bindUnowned(23, labels);
      statement.bind(24, wireName(classification.category)).bind(25, wireName(classification.source));
      statement.bind(26, classification.reason).bind(27, classification.code);
      statement.bindUnowned(28, search);
      statement.run();
    }
  });
  co_await job;
  changed();
}

QCoro::Task<> MailCache::updateFlags(QString accountId, QString mailbox, QMap<qint64, FlagState> flags) {
  if (flags.isEmpty()) co_return;
  auto job = m_database->transaction([accountId, mailbox, flags = std::move(flags)](SqliteConnection &connection) {
    SqliteStatement statement = connection.prepareCached(
        "UPDATE messages SET seen = ?, flagged = ?, answered = ? WHERE account_id = ? AND mailbox = ? AND uid = ?");
    for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
      statement.bindAll(it->seen, it->flagged, it->answered, accountId, mailbox, it.key());
      statement.run();
    }
  });
  co_await job;
  changed();
}

QCoro::Task<> MailCache::deleteMessages(QString accountId, QString mailbox, QList<qint64> uids) {
  if (uids.isEmpty()) co_return;
  // Chunks are separate statements, not one transaction: a failure leaves the
  // earlier chunks deleted (and makes no bump).
  auto job = m_database->run([accountId, mailbox, uids = std::move(uids)](SqliteConnection &connection) {
    for (qsizetype start = 0; start < uids.size(); start += kDeleteChunk) {
      const QList<qint64> chunk = uids.mid(start, kDeleteChunk);
      QStringList marks(chunk.size(), QStringLiteral("?"));
      SqliteStatement statement = connection.prepare(
          QStringLiteral("DELETE FROM messages WHERE account_id = ? AND mailbox = ? AND uid IN (%1)")
              .arg(marks.join(u',')));
      statement.bindAll(accountId, mailbox);
      for (qsizetype i = 0; i < chunk.size(); ++i) statement.bind(int(i) + 3, chunk[i]);
      statement.run();
    }
  });
  co_await job;
  changed();
}

QCoro::Task<> MailCache::clearMailbox(QString accountId, QString mailbox) {
  auto job = m_database->transaction([accountId, mailbox](SqliteConnection &connection) {
    connection.prepare("DELETE FROM messages WHERE account_id = ? AND mailbox = ?").bindAll(accountId, mailbox).run();
    connection.prepare("DELETE FROM bodies WHERE account_id = ? AND mailbox = ?").bindAll(accountId, mailbox).run();
  });
  co_await job;
  changed();
}

QCoro::Task<> MailCache::deleteAccount(QString accountId) {
  auto job = m_database->transaction([accountId](SqliteConnection &connection) {
    connection.prepare("DELETE FROM messages WHERE account_id = ?").bindAll(accountId).run();
    connection.prepare("DELETE FROM mailboxes WHERE account_id = ?").bindAll(accountId).run();
    connection.prepare("DELETE FROM bodies WHERE account_id = ?").bindAll(accountId).run();
  });
  co_await job;
  changed();
}

QCoro::Task<> MailCache::setSeen(MessageRef ref, bool seen, std::optional<QString> messageId) {
  return setFlagColumn(std::move(ref), "seen", seen, std::move(messageId));
}

QCoro::Task<> MailCache::setFlagged(MessageRef ref, bool flagged, std::optional<QString> messageId) {
  return setFlagColumn(std::move(ref), "flagged", flagged, std::move(messageId));
}

QCoro::Task<> MailCache::setFlagColumn(MessageRef ref, const char *column, bool value,
                                       std::optional<QString> messageId) {
  const QString name = QString::fromLatin1(column);
  auto job = m_database->run([ref, name, value, messageId](SqliteConnection &connection) {
    if (!messageId || messageId->isEmpty()) {
      SqliteStatement statement = connection.prepare(
          QStringLiteral("UPDATE messages SET %1 = ? WHERE account_id = ? AND mailbox = ? AND uid = ?").arg(name));
      statement.bindAll(value, ref.accountId, ref.mailbox, ref.uid).run();
      return;
    }
    SqliteStatement statement = connection.prepare(
        QStringLiteral("UPDATE messages SET %1 = ? WHERE account_id = ? AND ((mailbox = ? AND uid = ?) OR "
                       "message_id = ?)")
            .arg(name));
    statement.bindAll(value, ref.accountId, ref.mailbox, ref.uid, *messageId).run();
  });
  co_await job;
  changed();
}

QCoro::Task<> MailCache::updateClassification(MessageRef ref, Classification classification) {
  auto job = m_database->run([ref, classification](SqliteConnection &connection) {
    SqliteStatement statement =
        connection.prepare("UPDATE messages SET category = ?, category_source = ?, category_reason = ?, code = ? "
                           "WHERE account_id = ? AND mailbox = ? AND uid = ?");
    statement.bindAll(wireName(classification.category), wireName(classification.source), classification.reason,
                      classification.code, ref.accountId, ref.mailbox, ref.uid);
    statement.run();
  });
  co_await job;
  changed();
}

QCoro::Task<> MailCache::updateClassifications(QList<std::pair<MessageRef, Classification>> changes) {
  if (changes.isEmpty()) co_return;
  auto job = m_database->transaction([changes = std::move(changes)](SqliteConnection &connection) {
    SqliteStatement statement =
        connection.prepare("UPDATE messages SET category = ?, category_source = ?, category_reason = ?, code = ? "
                           "WHERE account_id = ? AND mailbox = ? AND uid = ?");
    for (const auto &[ref, classification] : changes) {
      statement.bindAll(wireName(classification.category), wireName(classification.source), classification.reason,
                        classification.code, ref.accountId, ref.mailbox, ref.uid);
      statement.run();
    }
  });
  co_await job;
  changed();
}

QCoro::Task<QSet<qint64>> MailCache::uids(QString accountId, QString mailbox, std::optional<qint64> fromUid) {
  auto job = m_database->run([accountId, mailbox, fromUid](SqliteConnection &connection) {
    SqliteStatement statement =
        fromUid ? connection.prepareCached("SELECT uid FROM messages WHERE account_id = ? AND mailbox = ? AND uid >= ?")
                : connection.prepareCached("SELECT uid FROM messages WHERE account_id = ? AND mailbox = ?");
    statement.bindAll(accountId, mailbox);
    if (fromUid) statement.bind(3, *fromUid);
    QSet<qint64> result;
    while (statement.step()) result.insert(statement.integer(0));
    return result;
  });
  co_return co_await job;
}

QCoro::Task<std::optional<MessageItem>> MailCache::message(MessageRef ref) {
  auto job = m_database->run([ref](SqliteConnection &connection) -> std::optional<MessageItem> {
    SqliteStatement statement =
        connection.prepare(itemQuery("account_id = ? AND mailbox = ? AND uid = ? LIMIT 1"));
    bindRef(statement, ref);
    if (!statement.step()) return std::nullopt;
    return readItem(statement, false);
  });
  co_return co_await job;
}

QCoro::Task<std::optional<qint64>> MailCache::uidValidity(MessageRef ref) {
  auto job = m_database->run([ref](SqliteConnection &connection) -> std::optional<qint64> {
    SqliteStatement statement = connection.prepare(
        "SELECT uid_validity FROM messages WHERE account_id = ? AND mailbox = ? AND uid = ? LIMIT 1");
    bindRef(statement, ref);
    if (!statement.step()) return std::nullopt;
    return statement.integer(0);
  });
  co_return co_await job;
}

// The newest `limit` rows that `page` selects (as rowid `id` and `date`), each
// with its thread size. The page is chosen from the indexes first, so the
// thread-size sub-query runs only for the rows returned.
QCoro::Task<QList<MessageItem>> MailCache::list(QString page, QList<QString> parameters) {
  auto job = m_database->run([page, parameters](SqliteConnection &connection) {
    const QString sql = QStringLiteral("WITH page AS MATERIALIZED (%1) "
                                       "SELECT %2, %3 FROM page JOIN messages m ON m.rowid = page.id "
                                       "ORDER BY m.date DESC")
                            .arg(page, QLatin1String(kItemColumns), QLatin1String(kThreadSize));
    SqliteStatement statement = connection.prepare(sql);
    int index = 0;
    for (const QString &parameter : parameters) statement.bind(++index, parameter);
    return readItems(statement, true);
  });
  co_return co_await job;
}

namespace {

QString newest(const QString &where, int limit, const char *index = nullptr) {
  const QString table = index ? QStringLiteral("messages INDEXED BY ") + QLatin1String(index) : QStringLiteral("messages");
  return QStringLiteral("SELECT rowid AS id, date FROM %1 WHERE %2 ORDER BY date DESC LIMIT %3")
      .arg(table, where)
      .arg(limit);
}

// The date bounds of `window` as conditions to add to a WHERE clause (the
// bounds are numbers of our own, written into the text). A window's query
// names its index: with an open lower bound the planner otherwise walks the
// date index from the bound down through every older message.
QString dateBounds(const DateWindow &window) {
  QString bounds;
  if (window.newestMs) bounds += QStringLiteral(" AND date <= %1").arg(*window.newestMs);
  if (window.oldestMs) bounds += QStringLiteral(" AND date >= %1").arg(*window.oldestMs);
  return bounds;
}

} // namespace

QCoro::Task<QList<MessageItem>> MailCache::folder(QString accountId, QString mailbox, int limit) {
  return folder(std::move(accountId), std::move(mailbox), DateWindow{std::nullopt, std::nullopt, limit});
}

QCoro::Task<QList<MessageItem>> MailCache::folder(QString accountId, QString mailbox, DateWindow window) {
  const bool bounded = window.newestMs || window.oldestMs;
  return list(newest(QStringLiteral("account_id = ? AND mailbox = ?") + dateBounds(window), window.limit,
                     bounded ? "messages_by_mailbox" : nullptr),
              {accountId, mailbox});
}

QCoro::Task<QList<MessageItem>> MailCache::inbox(std::optional<QString> accountId,
                                                 std::optional<MailCategory> category, int limit) {
  return inbox(std::move(accountId), category, DateWindow{std::nullopt, std::nullopt, limit});
}

QCoro::Task<QList<MessageItem>> MailCache::inbox(std::optional<QString> accountId,
                                                 std::optional<MailCategory> category, DateWindow window) {
  const int limit = window.limit;
  const char *index = window.newestMs || window.oldestMs ? "messages_by_category" : nullptr;
  const QString account = (accountId ? QStringLiteral(" AND account_id = ?") : QString()) + dateBounds(window);
  QList<QString> parameters;
  if (category) {
    // Spam is shown from the inboxes and the junk folders together.
    const QString roles = category == MailCategory::spam ? QStringLiteral("role IN ('inbox', 'junk')")
                                                         : QStringLiteral("role = 'inbox'");
    parameters << wireName(*category);
    if (accountId) parameters << *accountId;
    return list(newest(roles + QStringLiteral(" AND category = ?") + account, limit, index), parameters);
  }
  // Every category but spam: "category != 'spam'" read as one arm per category
  // and one per gap between their names (texts that name no category), each
  // cut at `limit` in index order, so the page never sorts the whole inbox.
  QStringList names;
  for (const MailCategory c : kMailCategories) names << wireName(c);
  names.sort();
  QStringList arms;
  auto arm = [&](const QString &condition, const QStringList &values) {
    arms << QStringLiteral("SELECT * FROM (%1)").arg(newest(QStringLiteral("role = 'inbox' AND ") + condition + account, limit, index));
    parameters << values;
    if (accountId) parameters << *accountId;
  };
  const QString spam = wireName(MailCategory::spam);
  for (qsizetype i = 0; i <= names.size(); ++i) {
    if (i == 0) {
      arm(QStringLiteral("category < ?"), {names[i]});
    } else if (i == names.size()) {
      arm(QStringLiteral("category > ?"), {names[i - 1]});
    } else {
      arm(QStringLiteral("category > ? AND category < ?"), {names[i - 1], names[i]});
    }
    if (i < names.size() && names[i] != spam) arm(QStringLiteral("category = ?"), {names[i]});
  }
  return list(arms.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY date DESC LIMIT %1").arg(limit),
              parameters);
}

QCoro::Task<QList<MessageItem>> MailCache::thread(MessageItem item) {
  if (!item.summary.threadId) co_return QList<MessageItem>{item};
  auto job = m_database->run([accountId = item.ref.accountId, threadId = *item.summary.threadId](
                                 SqliteConnection &connection) {
    SqliteStatement statement = connection.prepare(
        itemQuery("account_id = ? AND thread_id = ? AND role NOT IN ('trash', 'junk') ORDER BY date ASC"));
    statement.bindAll(accountId, threadId);
    return readItems(statement, false);
  });
  const QList<MessageItem> rows = co_await job;

  // Each message once: copies in other folders collapse to the first in date
  // order, except that the opened copy always stands for its message.
  QList<MessageItem> result;
  QSet<QString> seen;
  for (const MessageItem &row : rows) {
    const QString key = row.summary.messageId.value_or(row.ref.key());
    if (row.ref == item.ref) {
      result.removeIf([&](const MessageItem &earlier) { return earlier.summary.messageId.value_or(QString()) == key; });
      seen.insert(key);
      result.append(row);
    } else if (!seen.contains(key)) {
      seen.insert(key);
      result.append(row);
    }
  }
  if (result.isEmpty()) result.append(item);
  co_return result;
}

QCoro::Task<QList<MessageItem>> MailCache::search(QString query, int limit) {
  static const QRegularExpression whiteSpace = ecmaRegex(u"\\s+");
  const QStringList tokens = query.toLower().split(whiteSpace, Qt::SkipEmptyParts);
  if (tokens.isEmpty()) co_return QList<MessageItem>{};
  QStringList conditions;
  QList<QString> parameters;
  for (const QString &token : tokens) {
    conditions << QStringLiteral("search_text LIKE ? ESCAPE '\\'");
    parameters << u'%' + escapeLike(token) + u'%';
  }
  auto job = list(newest(conditions.join(QStringLiteral(" AND ")), limit), parameters);
  co_return co_await job;
}

QCoro::Task<QList<MessageItem>> MailCache::recentCodes() {
  const qint64 since = m_clock.nowMs() - MessageItem::kFreshCodeMs;
  auto job = m_database->run([since](SqliteConnection &connection) {
    SqliteStatement statement = connection.prepare(
        itemQuery("code IS NOT NULL AND date >= ? AND role = 'inbox' ORDER BY date DESC LIMIT 3"));
    statement.bindAll(since);
    return readItems(statement, false);
  });
  co_return co_await job;
}

QCoro::Task<QMap<MailCategory, int>> MailCache::categoryCounts(std::optional<QString> accountId, bool unreadOnly) {
  auto job = m_database->run([accountId, unreadOnly](SqliteConnection &connection) {
    // "(role = 'inbox' OR (role = 'junk' AND category = 'spam')) GROUP BY
    // category" as one count per known category and folder role: each arm is
    // an equality range of the category index (or of the unread index) that
    // is counted without reading a column, where grouping would decode every
    // entry. Texts that name no category are never counted, as before.
    QString filter;
    if (unreadOnly) filter += QStringLiteral(" AND seen = 0");
    if (accountId) filter += QStringLiteral(" AND account_id = ?");
    QStringList arms;
    QList<QString> parameters;
    auto arm = [&](const char *role, MailCategory category) {
      arms << QStringLiteral("SELECT ? AS category, COUNT(*) AS n FROM messages WHERE role = '%1' AND category = ?%2")
                  .arg(QLatin1String(role), filter);
      parameters << wireName(category) << wireName(category);
      if (accountId) parameters << *accountId;
    };
    for (const MailCategory category : kMailCategories) arm("inbox", category);
    arm("junk", MailCategory::spam);
    SqliteStatement statement = connection.prepare(
        QStringLiteral("SELECT category, SUM(n) FROM (%1) GROUP BY category HAVING SUM(n) > 0")
            .arg(arms.join(QStringLiteral(" UNION ALL "))));
    int index = 0;
    for (const QString &parameter : parameters) statement.bind(++index, parameter);
    QMap<MailCategory, int> counts;
    while (statement.step()) {
      if (const auto category = tryParseMailCategory(statement.text(0))) counts.insert(*category, int(statement.integer(1)));
    }
    return counts;
  });
  co_return co_await job;
}

QCoro::Task<QList<MessageItem>> MailCache::fromSender(QString address) {
  auto job = m_database->run([address = normalisedAddress(address)](SqliteConnection &connection) {
    SqliteStatement statement = connection.prepare(itemQuery("from_email = ?"));
    statement.bindAll(address);
    return readItems(statement, false);
  });
  co_return co_await job;
}

QCoro::Task<QList<MessageItem>> MailCache::fromDomain(QString domain) {
  auto job = m_database->run([pattern = QStringLiteral("%@") + escapeLike(domain.toLower())](
                                 SqliteConnection &connection) {
    SqliteStatement statement = connection.prepare(itemQuery("from_email LIKE ? ESCAPE '\\'"));
    statement.bindAll(pattern);
    return readItems(statement, false);
  });
  co_return co_await job;
}

QCoro::Task<QList<MailFolder>> MailCache::mailboxes(QString accountId) {
  auto job = m_database->run([accountId](SqliteConnection &connection) {
    SqliteStatement statement =
        connection.prepare("SELECT b.path, b.name, b.role, (SELECT COUNT(*) FROM messages m "
                           "WHERE m.account_id = b.account_id AND m.mailbox = b.path AND m.seen = 0) AS unread "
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
  std::stable_sort(folders.begin(), folders.end(), [](const MailFolder &a, const MailFolder &b) {
    if (a.role != b.role) return MailboxRole::Value(a.role) < MailboxRole::Value(b.role);
    return a.name < b.name;
  });
  co_return folders;
}

QCoro::Task<std::optional<MailFolder>> MailCache::mailboxByRole(QString accountId, MailboxRole role) {
  auto job = mailboxes(accountId);
  const QList<MailFolder> folders = co_await job;
  for (const MailFolder &folder : folders)
    if (folder.role == role) co_return folder;
  co_return std::nullopt;
}

QCoro::Task<> MailCache::saveMailboxes(QString accountId, QList<MailFolder> folders) {
  auto job = m_database->transaction([accountId, folders = std::move(folders)](SqliteConnection &connection) {
    // Folders the server no longer lists lose their row and state; their
    // messages stay until synchronisation clears them.
    QStringList marks(folders.size(), QStringLiteral("?"));
    SqliteStatement remove = connection.prepare(
        QStringLiteral("DELETE FROM mailboxes WHERE account_id = ? AND path NOT IN (%1)").arg(marks.join(u',')));
    remove.bind(1, accountId);
    for (qsizetype i = 0; i < folders.size(); ++i) remove.bind(int(i) + 2, folders[i].path);
    remove.run();
    SqliteStatement upsert = connection.prepare(
        "INSERT INTO mailboxes (account_id, path, name, role) VALUES (?, ?, ?, ?) "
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
  auto job = m_database->run([accountId, path](SqliteConnection &connection) -> std::optional<MailboxState> {
    SqliteStatement statement = connection.prepareCached(
        "SELECT uid_validity, uid_next, oldest_uid, total FROM mailboxes WHERE account_id = ? AND path = ? LIMIT 1");
    statement.bindAll(accountId, path);
    if (!statement.step()) return std::nullopt;
    return MailboxState{statement.optionalInteger(0), statement.optionalInteger(1), statement.optionalInteger(2),
                        statement.optionalInteger(3)};
  });
  co_return co_await job;
}

QCoro::Task<> MailCache::saveMailboxState(QString accountId, QString path, QString name, MailboxRole role,
                                          qint64 uidValidity, std::optional<qint64> uidNext,
                                          std::optional<qint64> oldestUid, qint64 total) {
  const qint64 now = m_clock.nowMs();
  auto job = m_database->run([=](SqliteConnection &connection) {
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

QCoro::Task<> MailCache::saveBody(MessageRef ref, MessageBody body) {
  const qint64 now = m_clock.nowMs();
  auto job = m_database->run([ref, body = std::move(body), now](SqliteConnection &connection) {
    SqliteStatement statement =
        connection.prepare("INSERT OR REPLACE INTO bodies (account_id, mailbox, uid, html, plain, attachments_json, "
                           "fetched_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    statement.bindAll(ref.accountId, ref.mailbox, ref.uid, body.html, body.plain, attachmentsJson(body.attachments),
                      now);
    statement.run();
  });
  co_await job;
}

QCoro::Task<std::optional<MessageBody>> MailCache::body(MessageRef ref) {
  auto job = m_database->run([ref](SqliteConnection &connection) -> std::optional<MessageBody> {
    SqliteStatement statement = connection.prepare(
        "SELECT html, plain, attachments_json FROM bodies WHERE account_id = ? AND mailbox = ? AND uid = ? LIMIT 1");
    bindRef(statement, ref);
    if (!statement.step()) return std::nullopt;
    return MessageBody{statement.optionalText(0), statement.optionalText(1), attachmentsFromJson(statement.text(2))};
  });
  co_return co_await job;
}

QCoro::Task<> MailCache::touchBody(MessageRef ref) {
  const qint64 now = m_clock.nowMs();
  auto job = m_database->run([ref, now](SqliteConnection &connection) {
    SqliteStatement statement =
        connection.prepare("UPDATE bodies SET fetched_at = ? WHERE account_id = ? AND mailbox = ? AND uid = ?");
    statement.bindAll(now, ref.accountId, ref.mailbox, ref.uid).run();
  });
  co_await job;
}

QCoro::Task<QList<BodySize>> MailCache::bodySizes() {
  auto job = m_database->run([](SqliteConnection &connection) {
    SqliteStatement statement = connection.prepare(
        "SELECT account_id, mailbox, uid, fetched_at, COALESCE(LENGTH(CAST(html AS BLOB)), 0) + "
        "COALESCE(LENGTH(CAST(plain AS BLOB)), 0) + LENGTH(attachments_json) AS bytes FROM bodies");
    QList<BodySize> sizes;
    while (statement.step()) {
      sizes.append(BodySize{statement.integer(4), MessageRef{statement.text(0), statement.text(1), statement.integer(2)},
                            statement.integer(3)});
    }
    return sizes;
  });
  co_return co_await job;
}

QCoro::Task<> MailCache::deleteBodies(QList<MessageRef> refs) {
  auto job = m_database->transaction([refs = std::move(refs)](SqliteConnection &connection) {
    SqliteStatement statement =
        connection.prepare("DELETE FROM bodies WHERE account_id = ? AND mailbox = ? AND uid = ?");
    for (const MessageRef &ref : refs) {
      bindRef(statement, ref);
      statement.run();
    }
  });
  co_await job;
}

QCoro::Task<> MailCache::clearBodies() {
  auto job = m_database->run([](SqliteConnection &connection) {
    connection.exec("DELETE FROM bodies");
    // Gives the freed pages back so the file shrinks.
    connection.exec("VACUUM");
  });
  co_await job;
}

QCoro::Task<> MailCache::recordSentTo(QList<MailContact> contacts, QDateTime time) {
  auto recording = recordSentTo(QList<SentEnvelope>{SentEnvelope{std::move(contacts), std::move(time)}});
  co_await recording;
}

QCoro::Task<> MailCache::recordSentTo(QList<SentEnvelope> sent) {
  auto job = m_database->transaction([sent = std::move(sent)](SqliteConnection &connection) {
    SqliteStatement statement = connection.prepare(
        "INSERT INTO contacts (email, name, sent_count, last_at) VALUES (?, ?, 1, ?) ON CONFLICT (email) DO UPDATE SET "
        "sent_count = contacts.sent_count + 1, name = COALESCE(excluded.name, contacts.name), "
        "last_at = MAX(contacts.last_at, excluded.last_at)");
    for (const SentEnvelope &message : sent) {
      const qint64 at = message.date.toMSecsSinceEpoch();
      for (const MailContact &contact : message.recipients) {
        if (contact.email.isEmpty()) continue;
        statement.bindAll(contact.email.toLower(), contact.name, at);
        statement.run();
      }
    }
  });
  co_await job;
}

QCoro::Task<QSet<QString>> MailCache::knownCorrespondents() {
  auto job = m_database->run([](SqliteConnection &connection) {
    SqliteStatement statement = connection.prepare("SELECT email FROM contacts WHERE sent_count > 0");
    QSet<QString> addresses;
    while (statement.step()) addresses.insert(statement.text(0));
    return addresses;
  });
  co_return co_await job;
}

QCoro::Task<QList<MailContact>> MailCache::suggestContacts(QString text) {
  // The stored name is lower-cased by the connection's lower(), which follows
  // the same Unicode rules as QString::toLower().
  auto job = m_database->run([pattern = u'%' + escapeLike(text.toLower()) + u'%'](SqliteConnection &connection) {
    SqliteStatement statement = connection.prepare(
        "SELECT email, name FROM contacts WHERE (email LIKE ? ESCAPE '\\' OR lower(name) LIKE ? ESCAPE '\\') "
        "ORDER BY sent_count DESC, last_at DESC LIMIT 6");
    statement.bindAll(pattern, pattern);
    QList<MailContact> contacts;
    while (statement.step()) contacts.append(MailContact{statement.text(0), statement.optionalText(1)});
    return contacts;
  });
  co_return co_await job;
}

QCoro::Task<QList<SenderRule>> MailCache::rules() {
  auto job = m_database->run([](SqliteConnection &connection) {
    SqliteStatement statement =
        connection.prepare("SELECT kind, pattern, category, updated_at FROM sender_rules ORDER BY updated_at DESC");
    QList<SenderRule> rules;
    while (statement.step()) {
      SenderRule rule;
      rule.kind = tryParseSenderRuleKind(statement.text(0)).value_or(SenderRuleKind::address);
      rule.pattern = statement.text(1);
      rule.category = tryParseMailCategory(statement.text(2)).value_or(MailCategory::important);
      rule.updatedAt = QDateTime::fromMSecsSinceEpoch(statement.integer(3), QTimeZone::utc());
      rules.append(rule);
    }
    return rules;
  });
  co_return co_await job;
}

QCoro::Task<> MailCache::replaceRules(QList<SenderRule> rules) {
  auto job = m_database->transaction([rules = std::move(rules)](SqliteConnection &connection) {
    connection.exec("DELETE FROM sender_rules");
    SqliteStatement statement =
        connection.prepare("INSERT INTO sender_rules (kind, pattern, category, updated_at) VALUES (?, ?, ?, ?)");
    for (const SenderRule &rule : rules) {
      statement.bindAll(wireName(rule.kind), rule.pattern, wireName(rule.category), rule.updatedAt.toMSecsSinceEpoch());
      statement.run();
    }
  });
  co_await job;
  changed();
}

} // namespace olvik
