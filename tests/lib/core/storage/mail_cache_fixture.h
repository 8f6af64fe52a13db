#pragma once

#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "support/coro_test.h"
#include "util/clock.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string_view>

namespace olvik::test {

// A cache over a fresh mail.db in a temporary folder (a file, as the
// application has it, so queries run on the read connection beside the
// writer), a manual clock and a counter of revision bumps; statements() lists
// the SQL the cache had the writer run since trace().
class MailCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    database = await(MailDatabase::openWith(dir.filePath(QStringLiteral("mail.db"))));
    cache = std::make_unique<MailCache>(
        database, [this] { ++bumps; }, clock);
  }

  static MailSummary summary(qint64 uid, qint64 dateMs, QString subject = QStringLiteral("Тема"),
                             QString from = QStringLiteral("sender@example.org")) {
    MailSummary s;
    s.uid = uid;
    s.date = QDateTime::fromMSecsSinceEpoch(dateMs);
    s.subject = subject;
    s.from = MailContact{from, std::nullopt};
    return s;
  }

  static Classification classified(MailCategory category, std::optional<QString> code = std::nullopt) {
    return Classification{category, ClassificationSource::heuristics, QStringLiteral("Личное письмо"), code};
  }

  void store(const QString &account, const QString &mailbox, MailboxRole role, QList<ClassifiedSummary> records) {
    await(cache->upsertMessages(account, mailbox, role, 1, records));
  }

  void sql(const char *statement) {
    await(database->run(
        [text = QString::fromUtf8(statement)](SqliteConnection &c) { c.exec(text.toUtf8().constData()); }));
  }

  void trace() {
    traced.clear();
    await(database->run([this](SqliteConnection &c) {
      sqlite3_trace_v2(
          c.handle(), SQLITE_TRACE_STMT,
          [](unsigned, void *context, void *statement, void *text) {
            // The statements of a trigger come as "-- TRIGGER …": not the cache's own.
            if (std::string_view(static_cast<const char *>(text)).starts_with("--")) return 0;
            char *expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
            static_cast<QStringList *>(context)->append(QString::fromUtf8(expanded));
            sqlite3_free(expanded);
            return 0;
          },
          &traced);
    }));
  }

  QStringList statements() {
    await(database->run([](SqliteConnection &c) { sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); }));
    return traced;
  }

  static QList<qint64> uidsOf(const QList<MessageItem> &items) {
    QList<qint64> uids;
    for (const MessageItem &item : items) uids << item.ref.uid;
    return uids;
  }

  ManualClock clock{1'700'000'000'000};
  QTemporaryDir dir;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  int bumps = 0;
  QStringList traced;
};

} // namespace olvik::test
