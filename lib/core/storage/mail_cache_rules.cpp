/*
 * Loads and replaces the stored sender rules through jobs on the mail database. Kinds and
 * categories are stored as wire names and times as milliseconds since the epoch, which reading
 * parses back, newest rule first.
 */
#include "core/storage/mail_cache.h"
#include "core/storage/mail_cache_rows.h"
#include "core/storage/mail_database.h"

#include <QTimeZone>

namespace olvik {

QCoro::Task<QList<SenderRule>> MailCache::rules() {
  auto job = m_database->read([](SqliteConnection &connection) {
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
    // Deletion and inserts share one transaction, and an empty list just clears the table. The
    // inserts have no conflict clause, so two rules with the same kind and pattern violate the
    // primary key.
    connection.exec("DELETE FROM sender_rules");
    SqliteStatement statement =
        connection.prepare("INSERT INTO sender_rules (kind, pattern, category, updated_at) VALUES (?, ?, ?, ?)");
    for (const SenderRule &rule : rules) {
      statement.bindAll(wireName(rule.kind), rule.pattern, wireName(rule.category), rule.updatedAt.toMSecsSinceEpoch());
      statement.run();
    }
  });
  co_await job;
  // Reached only once the transaction's task has finished without throwing.
  changed();
}

} // namespace olvik
