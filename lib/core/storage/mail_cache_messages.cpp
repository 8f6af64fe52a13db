#include "core/storage/mail_cache.h"
#include "core/storage/mail_cache_rows.h"
#include "core/storage/mail_database.h"
#include "core/storage/message_row_text.h"
#include "core/storage/search_index.h"
#include "util/ecma_regex.h"

#include <QSet>

#include <string>

namespace olvik {

using namespace cache_rows;

namespace {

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

} // namespace

QCoro::Task<> MailCache::upsertMessages(QString accountId, QString mailbox, MailboxRole role, qint64 uidValidity,
                                        QList<ClassifiedSummary> records) {
  if (records.isEmpty()) co_return;
  if (!accepts(accountId)) co_return;
  auto job = m_database->transaction(
      [accountId, mailbox, role, uidValidity, records = std::move(records)](SqliteConnection &connection) {
        SqliteStatement statement = connection.prepareCached(kUpsert);
        const std::string account = json::utf8(accountId);
        const std::string folder = json::utf8(mailbox);
        const std::string roleName = json::utf8(role.wireName());
        // Reused row after row: each row's run() is done with its texts before the
        // next row fills them.
        MessageRowText text;
        const bool indexed = SearchIndex::complete(connection);
        for (const auto &[classification, summary] : records) {
          text.fill(summary);
          statement.bindUnowned(1, account).bindUnowned(2, folder).bindUnowned(3, roleName);
          statement.bind(4, summary.uid).bind(5, uidValidity);
          statement.bind(6, summary.messageId).bind(7, summary.inReplyTo).bind(8, summary.threadId);
          statement.bindUnowned(9, text.fromEmail).bind(10, summary.from.name);
          if (summary.replyTo) {
            statement.bindUnowned(11, text.replyTo);
          } else {
            statement.bind(11, std::nullopt);
          }
          statement.bindUnowned(12, text.to).bindUnowned(13, text.cc);
          statement.bind(14, summary.subject).bind(15, summary.preview).bind(16, summary.date.toMSecsSinceEpoch());
          statement.bind(17, summary.seen).bind(18, summary.flagged).bind(19, summary.answered);
          statement.bind(20, summary.hasAttachments).bind(21, summary.size);
          statement.bindUnowned(22, text.headers).bindUnowned(23, text.labels);
          statement.bind(24, wireName(classification.category)).bind(25, wireName(classification.source));
          statement.bind(26, classification.reason).bind(27, classification.code);
          statement.bindUnowned(28, text.search);
          statement.run();
        }
        SearchIndex::addNewRows(connection, indexed);
      });
  co_await job;
  changed();
}

QCoro::Task<> MailCache::updateFlags(QString accountId, QString mailbox, QMap<qint64, FlagState> flags) {
  if (flags.isEmpty()) co_return;
  if (!accepts(accountId)) co_return;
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
      SqliteStatement statement =
          connection.prepare(QStringLiteral("DELETE FROM messages WHERE account_id = ? AND mailbox = ? AND uid IN (%1)")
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

// A body set aside keeps its row under the negated UID, a key no message has.
QCoro::Task<QHash<QString, qint64>> MailCache::clearMailboxSettingBodiesAside(QString accountId, QString mailbox) {
  auto job = m_database->transaction([accountId, mailbox](SqliteConnection &connection) {
    QHash<QString, qint64> aside;
    SqliteStatement named = connection.prepare(
        "SELECT b.uid, m.message_id FROM bodies b JOIN messages m ON m.account_id = b.account_id AND "
        "m.mailbox = b.mailbox AND m.uid = b.uid WHERE b.account_id = ? AND b.mailbox = ? AND b.uid > 0 AND "
        "m.message_id IS NOT NULL AND m.message_id != '' ORDER BY b.uid");
    named.bindAll(accountId, mailbox);
    while (named.step()) {
      const QString messageId = named.text(1);
      if (!aside.contains(messageId)) aside.insert(messageId, -named.integer(0));
    }
    SqliteStatement move =
        connection.prepare("UPDATE OR REPLACE bodies SET uid = ? WHERE account_id = ? AND mailbox = ? AND uid = ?");
    for (const qint64 key : std::as_const(aside)) move.bindAll(key, accountId, mailbox, -key).run();
    connection.prepare("DELETE FROM bodies WHERE account_id = ? AND mailbox = ? AND uid > 0")
        .bindAll(accountId, mailbox)
        .run();
    connection.prepare("DELETE FROM messages WHERE account_id = ? AND mailbox = ?").bindAll(accountId, mailbox).run();
    return aside;
  });
  QHash<QString, qint64> aside = co_await job;
  changed();
  co_return aside;
}

QCoro::Task<> MailCache::adoptBodies(QString accountId, QString mailbox, QHash<QString, qint64> asideByMessageId) {
  auto job = m_database->transaction([accountId, mailbox, asideByMessageId](SqliteConnection &connection) {
    SqliteStatement find = connection.prepare(
        "SELECT uid FROM messages WHERE account_id = ? AND mailbox = ? AND message_id = ? ORDER BY uid LIMIT 1");
    SqliteStatement move =
        connection.prepare("UPDATE OR REPLACE bodies SET uid = ? WHERE account_id = ? AND mailbox = ? AND uid = ?");
    for (auto it = asideByMessageId.cbegin(); it != asideByMessageId.cend(); ++it) {
      find.bindAll(accountId, mailbox, it.key());
      const std::optional<qint64> uid = find.step() ? std::optional<qint64>(find.integer(0)) : std::nullopt;
      find.reset();
      if (uid) move.bindAll(*uid, accountId, mailbox, it.value()).run();
    }
    connection.prepare("DELETE FROM bodies WHERE account_id = ? AND mailbox = ? AND uid <= 0")
        .bindAll(accountId, mailbox)
        .run();
  });
  co_await job;
}

QCoro::Task<> MailCache::deleteAccount(QString accountId) {
  auto job = m_database->transaction([accountId](SqliteConnection &connection) {
    connection.prepare("DELETE FROM messages WHERE account_id = ?").bindAll(accountId).run();
    // The delete trigger counts the rows down to 0 but keeps them; nothing of the account may stay.
    connection.prepare("DELETE FROM message_counts WHERE account_id = ?").bindAll(accountId).run();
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
  if (!accepts(ref.accountId)) co_return;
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
  if (!accepts(ref.accountId)) co_return;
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
  changes.removeIf([this](const auto &change) { return !accepts(change.first.accountId); });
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
  auto job = m_database->read([accountId, mailbox, fromUid](SqliteConnection &connection) {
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
  auto job = m_database->read([ref](SqliteConnection &connection) -> std::optional<MessageItem> {
    SqliteStatement statement = connection.prepare(itemQuery("account_id = ? AND mailbox = ? AND uid = ? LIMIT 1"));
    bindRef(statement, ref);
    if (!statement.step()) return std::nullopt;
    return readItem(statement, false);
  });
  co_return co_await job;
}

QCoro::Task<std::optional<qint64>> MailCache::uidValidity(MessageRef ref) {
  auto job = m_database->read([ref](SqliteConnection &connection) -> std::optional<qint64> {
    SqliteStatement statement = connection.prepare(
        "SELECT uid_validity FROM messages WHERE account_id = ? AND mailbox = ? AND uid = ? LIMIT 1");
    bindRef(statement, ref);
    if (!statement.step()) return std::nullopt;
    return statement.integer(0);
  });
  co_return co_await job;
}

namespace {

// The newest `limit` rows that `page` selects (as rowid `id` and `date`), each
// with its thread size. The page is chosen from the indexes first, so the
// thread-size sub-query runs only for the rows returned.
QList<MessageItem> readPage(SqliteConnection &connection, const QString &page, const QList<QString> &parameters) {
  const QString sql = QStringLiteral("WITH page AS MATERIALIZED (%1) "
                                     "SELECT %2, %3 FROM page JOIN messages m ON m.rowid = page.id "
                                     "ORDER BY m.date DESC")
                          .arg(page, itemColumns(), QLatin1String(kThreadSize));
  SqliteStatement statement = connection.prepare(sql);
  int index = 0;
  for (const QString &parameter : parameters) statement.bind(++index, parameter);
  return readItems(statement, true);
}

} // namespace

QCoro::Task<QList<MessageItem>> MailCache::list(QString page, QList<QString> parameters) {
  auto job = m_database->read(
      [page, parameters](SqliteConnection &connection) { return readPage(connection, page, parameters); });
  co_return co_await job;
}

namespace {

QString newest(const QString &where, int limit, const char *index = nullptr) {
  const QString table =
      index ? QStringLiteral("messages INDEXED BY ") + QLatin1String(index) : QStringLiteral("messages");
  return QStringLiteral("SELECT rowid AS id, date FROM %1 WHERE %2 ORDER BY date DESC LIMIT %3")
      .arg(table, where)
      .arg(limit);
}

// The rows a search reads newest first before it asks the index.
constexpr int kSearchRecentRows = 5000;

// The search index's query for `tokens`: every trigram of each token of at
// least three characters, all required, each quoted as a string of its own.
// Empty when no token is that long: the index holds no shorter piece.
QString searchTrigrams(const QStringList &tokens) {
  QStringList trigrams;
  for (const QString &token : tokens) {
    const QList<uint> characters = token.toUcs4();
    for (qsizetype i = 0; i + 3 <= characters.size(); ++i) {
      QString trigram = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData() + i), 3);
      trigram = u'"' + trigram.replace(u'"', QStringLiteral("\"\"")) + u'"';
      if (!trigrams.contains(trigram)) trigrams << trigram;
    }
  }
  return trigrams.join(QStringLiteral(" AND "));
}

// The pages a search asks for: a message matches when its search text holds
// every token of the query (lower-cased, split at white space). A token most
// messages hold fills the page from the newest few thousand rows (`recent`),
// read newest first, sooner than the index lists its many rows; the page is
// then exactly the newest matches. A rarer one is looked up in the index
// (`indexed`), whose candidates the same conditions check. `everyRow` reads
// every row newest first: for tokens too short for the index, and while the
// index is being filled. Empty parameters for a query without tokens.
struct SearchPages {
  QString everyRow;
  QString recent;
  QString indexed; // empty when no token is long enough for the index
  QList<QString> parameters;
  QList<QString> indexedParameters;
};

SearchPages searchPages(const QString &query, int limit) {
  static const QRegularExpression whiteSpace = ecmaRegex(u"\\s+");
  const QStringList tokens = query.toLower().split(whiteSpace, Qt::SkipEmptyParts);
  SearchPages pages;
  for (const QString &token : tokens) pages.parameters << u'%' + escapeLike(token) + u'%';
  const auto matchingIn = [&tokens](const QString &column) {
    QStringList conditions;
    for (qsizetype i = 0; i < tokens.size(); ++i) conditions << column + QStringLiteral(" LIKE ? ESCAPE '\\'");
    return conditions.join(QStringLiteral(" AND "));
  };
  const QString matching = matchingIn(QStringLiteral("search_text"));
  pages.everyRow = newest(matching, limit);
  const QString trigrams = searchTrigrams(tokens);
  if (trigrams.isEmpty()) return pages;
  pages.recent =
      newest(matching + QStringLiteral(" AND date >= (SELECT date FROM messages ORDER BY date DESC LIMIT 1 OFFSET %1)")
                            .arg(kSearchRecentRows - 1),
             limit);
  // The index first (CROSS JOIN keeps that order), so only its candidates
  // are read, whatever the planner guesses of how many there are.
  pages.indexed = QStringLiteral("SELECT m.rowid AS id, m.date FROM messages_search CROSS JOIN messages m "
                                 "ON m.rowid = messages_search.rowid WHERE messages_search MATCH ? AND %1 "
                                 "ORDER BY m.date DESC LIMIT %2")
                      .arg(matchingIn(QStringLiteral("m.search_text")))
                      .arg(limit);
  pages.indexedParameters = QList<QString>{trigrams} + pages.parameters;
  return pages;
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

QCoro::Task<QList<MessageItem>> MailCache::inbox(std::optional<QString> accountId, std::optional<MailCategory> category,
                                                 int limit) {
  return inbox(std::move(accountId), category, DateWindow{std::nullopt, std::nullopt, limit});
}

QCoro::Task<QList<MessageItem>> MailCache::inbox(std::optional<QString> accountId, std::optional<MailCategory> category,
                                                 DateWindow window) {
  const int limit = window.limit;
  const char *index = window.newestMs || window.oldestMs ? "messages_by_category" : nullptr;
  const QString account = (accountId ? QStringLiteral(" AND account_id = ?") : QString()) + dateBounds(window);
  QList<QString> parameters;
  if (category) {
    // Spam is shown from the inboxes and the junk folders together.
    const QString roles =
        category == MailCategory::spam ? QStringLiteral("role IN ('inbox', 'junk')") : QStringLiteral("role = 'inbox'");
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
    arms << QStringLiteral("SELECT * FROM (%1)")
                .arg(newest(QStringLiteral("role = 'inbox' AND ") + condition + account, limit, index));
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
  auto job = m_database->read(
      [accountId = item.ref.accountId, threadId = *item.summary.threadId](SqliteConnection &connection) {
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
  const SearchPages pages = searchPages(query, limit);
  if (pages.parameters.isEmpty()) co_return QList<MessageItem>{};
  // One job on the reader's thread, so the steps cost no trips between threads.
  auto job = m_database->read([pages, limit](SqliteConnection &connection) {
    if (pages.indexed.isEmpty()) return readPage(connection, pages.everyRow, pages.parameters);
    QList<MessageItem> recent = readPage(connection, pages.recent, pages.parameters);
    if (recent.size() >= limit) return recent;
    // Until a cache that gained the index has filled it, every row is read.
    if (!SearchIndex::complete(connection)) return readPage(connection, pages.everyRow, pages.parameters);
    return readPage(connection, pages.indexed, pages.indexedParameters);
  });
  co_return co_await job;
}

QCoro::Task<QList<MessageItem>> MailCache::recentCodes() {
  const qint64 since = m_clock.nowMs() - MessageItem::kFreshCodeMs;
  auto job = m_database->read([since](SqliteConnection &connection) {
    SqliteStatement statement =
        connection.prepare(itemQuery("code IS NOT NULL AND date >= ? AND role = 'inbox' ORDER BY date DESC LIMIT 3"));
    statement.bindAll(since);
    return readItems(statement, false);
  });
  co_return co_await job;
}

QCoro::Task<QMap<MailCategory, int>> MailCache::categoryCounts(std::optional<QString> accountId, bool unreadOnly) {
  auto job = m_database->read([accountId, unreadOnly](SqliteConnection &connection) {
    // The counts the triggers keep per folder, so the answer costs a few rows
    // however large the mailbox; the same rows and groups as counting
    // `messages` itself.
    QString sql = QStringLiteral("SELECT category, SUM(n) FROM message_counts "
                                 "WHERE (role = 'inbox' OR (role = 'junk' AND category = ?))");
    if (unreadOnly) sql += QStringLiteral(" AND seen = 0");
    if (accountId) sql += QStringLiteral(" AND account_id = ?");
    sql += QStringLiteral(" GROUP BY category HAVING SUM(n) > 0");
    SqliteStatement statement = connection.prepare(sql);
    statement.bind(1, wireName(MailCategory::spam));
    if (accountId) statement.bind(2, *accountId);
    QMap<MailCategory, int> counts;
    while (statement.step()) {
      if (const auto category = tryParseMailCategory(statement.text(0)))
        counts.insert(*category, int(statement.integer(1)));
    }
    return counts;
  });
  co_return co_await job;
}

QCoro::Task<QList<MessageItem>> MailCache::fromSender(QString address) {
  auto job = m_database->read([address = normalisedAddress(address)](SqliteConnection &connection) {
    SqliteStatement statement = connection.prepare(itemQuery("from_email = ?"));
    statement.bindAll(address);
    return readItems(statement, false);
  });
  co_return co_await job;
}

QCoro::Task<QList<MessageItem>> MailCache::fromDomain(QString domain) {
  auto job =
      m_database->read([pattern = QStringLiteral("%@") + escapeLike(domain.toLower())](SqliteConnection &connection) {
        SqliteStatement statement = connection.prepare(itemQuery("from_email LIKE ? ESCAPE '\\'"));
        statement.bindAll(pattern);
        return readItems(statement, false);
      });
  co_return co_await job;
}

} // namespace olvik
