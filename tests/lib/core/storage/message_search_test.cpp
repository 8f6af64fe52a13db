#include "core/storage/search_index.h"
#include "lib/core/storage/mail_cache_fixture.h"
#include "support/wait_until.h"
#include "util/ecma_regex.h"

#include <random>

namespace olvik::test {
namespace {

constexpr qint64 kNewest = 1'700'000'000'000;
const QString kAccount = QStringLiteral("acc-1");

// What search found before the index: the newest `limit` messages whose
// search text holds every token of the query, read by matching every row.
QList<qint64> everyRowMatching(MailDatabase &database, const QString &query, int limit) {
  static const QRegularExpression whiteSpace = ecmaRegex(u"\\s+");
  const QStringList tokens = query.toLower().split(whiteSpace, Qt::SkipEmptyParts);
  if (tokens.isEmpty()) return {};
  return await(database.run([tokens, limit](SqliteConnection &connection) {
    QStringList conditions;
    for (qsizetype i = 0; i < tokens.size(); ++i) conditions << QStringLiteral("search_text LIKE ? ESCAPE '\\'");
    SqliteStatement statement =
        connection.prepare(QStringLiteral("SELECT uid FROM messages WHERE %1 ORDER BY date DESC LIMIT %2")
                               .arg(conditions.join(QStringLiteral(" AND ")))
                               .arg(limit));
    for (qsizetype i = 0; i < tokens.size(); ++i) {
      QString token = tokens[i];
      token.replace(u'\\', QStringLiteral("\\\\"))
          .replace(u'%', QStringLiteral("\\%"))
          .replace(u'_', QStringLiteral("\\_"));
      statement.bind(int(i) + 1, u'%' + token + u'%');
    }
    QList<qint64> uids;
    while (statement.step()) uids << statement.integer(0);
    return uids;
  }));
}

// Queries as users type them: words many messages hold, words a few hold,
// pieces shorter than three letters, the middle of a word, case and "ё",
// characters LIKE and the index read specially, and words no message holds.
const char *const kQueries[] = {
    "о",       "от",         "отч",  "отчёт",        "ОТЧЁТ",          "отчёт анна", "анна от",
    "ан",      "ёлк",        "елк",  "редкослово",   "редко",          "кослов",     "кослово ан",
    "invoice", "INVOICE#4",  "e#42", "user1234@dom", "@domain34.ex",   "file_name",  "file_",
    "50%",     "%",          "_",    "\"цит",        "цитата\"",       "\\",         "straße",
    "ß",       "нет-такого", "zzz",  "отчёт zzz",    "борис ирина отч"};

class MessageSearch : public MailCacheTest {
protected:
  // More messages than search reads newest first before it asks the index,
  // so both ways of finding are taken; rare words sit in a few old and new ones.
  void storeCorpus(int count) {
    static const QStringList words =
        QString::fromUtf8("Отчёт отчёты Анна АННА-Мария Борис Ирина invoice Invoice#42 Ёлка елка file_name 50% "
                          "\"цитата\" Straße неделя встреча проект заказ доставка")
            .split(u' ');
    std::mt19937 random(20261218);
    const auto pick = [&](int high) { return std::uniform_int_distribution<int>(0, high)(random); };
    QList<ClassifiedSummary> records;
    for (int i = 1; i <= count; ++i) {
      QStringList subject;
      for (int w = 0; w < 4; ++w) subject << words[pick(int(words.size()) - 1)];
      if (i % 997 == 0) subject << QStringLiteral("Редкослово");
      const int person = pick(1999);
      MailSummary s = summary(i, kNewest - qint64(pick(1'000'000)) * 60'000 - i, subject.join(u' '),
                              QStringLiteral("user%1@domain%2.example").arg(person).arg(person % 300));
      s.preview = QStringLiteral("Превью %1").arg(i);
      records.append({classified(MailCategory::important), s});
    }
    store(kAccount, QStringLiteral("INBOX"), MailboxRole::inbox, records);
  }

  void expectSameAsEveryRow() {
    for (const char *query : kQueries) {
      for (const int limit : {5, 100}) {
        const QString text = QString::fromUtf8(query);
        EXPECT_EQ(uidsOf(await(cache->search(text, limit))), everyRowMatching(*database, text, limit))
            << query << " limit " << limit;
      }
    }
  }

  bool indexFilled() {
    return await(database->read([](SqliteConnection &connection) { return SearchIndex::complete(connection); }));
  }

  // Throws when the index lists a row otherwise than the table holds it.
  void checkIndex() { sql("INSERT INTO messages_search (messages_search) VALUES ('integrity-check')"); }
};

TEST_F(MessageSearch, findsTheSameMessagesInTheSameOrderAsMatchingEveryRow) {
  storeCorpus(6000);
  EXPECT_TRUE(indexFilled());
  expectSameAsEveryRow();
}

TEST_F(MessageSearch, indexFollowsEveryWriteOfTheMessages) {
  storeCorpus(600);
  // Written again (a resynchronisation), changed, moved out and removed.
  QList<ClassifiedSummary> again;
  for (qint64 uid = 1; uid <= 50; ++uid)
    again.append(
        {classified(MailCategory::important), summary(uid, kNewest + uid, QStringLiteral("Новый отчёт %1").arg(uid))});
  store(kAccount, QStringLiteral("INBOX"), MailboxRole::inbox, again);
  await(cache->deleteMessages(kAccount, QStringLiteral("INBOX"), {51, 52, 53}));
  sql("UPDATE messages SET search_text = 'заменённый текст' WHERE uid = 60");
  EXPECT_NO_THROW(checkIndex());
  EXPECT_EQ(uidsOf(await(cache->search(QStringLiteral("заменённый")))), (QList<qint64>{60}));
  EXPECT_TRUE(await(cache->search(QStringLiteral("новый отчёт 53"))).isEmpty());
  expectSameAsEveryRow();
  await(cache->clearMailbox(kAccount, QStringLiteral("INBOX")));
  EXPECT_NO_THROW(checkIndex());
  EXPECT_TRUE(await(cache->search(QStringLiteral("отчёт"))).isEmpty());
}

// Clearing the saved bodies compacts the file, which may number rows anew.
TEST_F(MessageSearch, staysInStepWithTheMessagesAfterTheSavedBodiesAreCleared) {
  storeCorpus(600);
  await(cache->deleteMessages(kAccount, QStringLiteral("INBOX"), {100, 200, 300}));
  await(cache->clearBodies());
  EXPECT_TRUE(indexFilled());
  EXPECT_NO_THROW(checkIndex());
  expectSameAsEveryRow();
}

// A cache written before the index gains it on opening and fills it after,
// a few thousand rows at a time, while messages come and go; search finds
// the same messages all the while.
TEST_F(MessageSearch, aCacheWithoutTheIndexFillsItAfterOpeningAndFindsTheSameMeanwhile) {
  storeCorpus(7000);
  sql("DROP TRIGGER messages_search_insert; DROP TRIGGER messages_search_delete; "
      "DROP TRIGGER messages_search_update; DROP TABLE messages_search; DROP TABLE messages_search_fill");
  cache.reset();
  database.reset();
  database = await(MailDatabase::openWith(dir.filePath(QStringLiteral("mail.db"))));
  cache = std::make_unique<MailCache>(
      database, [this] { ++bumps; }, clock);
  QList<ClassifiedSummary> fresh;
  for (qint64 uid = 7001; uid <= 7020; ++uid)
    fresh.append({classified(MailCategory::important), summary(uid, kNewest + uid, QStringLiteral("Свежий отчёт"))});
  store(kAccount, QStringLiteral("INBOX"), MailboxRole::inbox, fresh);
  await(cache->deleteMessages(kAccount, QStringLiteral("INBOX"), {1, 2, 3, 6999, 7000, 7001}));
  expectSameAsEveryRow();
  ASSERT_TRUE(waitUntil([&] { return indexFilled(); }, 60'000));
  EXPECT_NO_THROW(checkIndex());
  expectSameAsEveryRow();
  EXPECT_EQ(await(cache->search(QStringLiteral("свежий"))).size(), 19);
}

} // namespace
} // namespace olvik::test
