/*
 * Compares the counts the cache answers with against counts made from the messages table by plain
 * queries. A table of write steps runs on one shared database, and after each step
 * expectCountsAgree checks the category counts for all accounts together, for A and for B, and the
 * unread counts per folder. Each step builds on the rows left by the ones before, so their order
 * matters. A second test looks into message_counts itself after an account is removed.
 */
#include "lib/core/storage/mail_cache_fixture.h"

#include <functional>

using olvik::test::await;

namespace olvik::test {
namespace {

const QString A = QStringLiteral("acc-1");
const QString B = QStringLiteral("acc-2");

// The counts the cache answers with must always be those of counting the
// messages themselves, whichever write changed the rows.
class MessageCountsTest : public MailCacheTest {
protected:
  // Category counts and folder unread counts by counting `messages` directly,
  // the way the queries were written before the counts were kept.
  QMap<MailCategory, int> countedCategories(std::optional<QString> account, bool unreadOnly) {
    return await(database->run([account, unreadOnly](SqliteConnection &c) {
      // Inbox rows count in any category, junk rows only as spam. A message in Junk classified as
      // important therefore appears in no category count.
      QString sql = QStringLiteral("SELECT category, COUNT(*) FROM messages "
                                   "WHERE (role = 'inbox' OR (role = 'junk' AND category = 'spam'))");
      if (unreadOnly) sql += QStringLiteral(" AND seen = 0");
      if (account) sql += QStringLiteral(" AND account_id = ?");
      auto statement = c.prepare(sql + QStringLiteral(" GROUP BY category"));
      if (account) statement.bind(1, *account);
      QMap<MailCategory, int> counts;
      // A category text that does not parse is dropped, as the cache is expected to do; the step
      // that writes mystery depends on it.
      while (statement.step())
        if (const auto category = tryParseMailCategory(statement.text(0)))
          counts.insert(*category, int(statement.integer(1)));
      return counts;
    }));
  }

  QMap<QString, int> countedUnread(const QString &account) {
    return await(database->run([account](SqliteConnection &c) {
      // The subquery gives 0 for a folder without messages, so that folder stays in the map. An
      // inner join with grouping would lose it, and the map would no longer equal the one from
      // cachedUnread.
      auto statement = c.prepare("SELECT b.path, (SELECT COUNT(*) FROM messages m WHERE m.account_id = b.account_id "
                                 "AND m.mailbox = b.path AND m.seen = 0) FROM mailboxes b WHERE b.account_id = ?");
      statement.bind(1, account);
      QMap<QString, int> unread;
      while (statement.step()) unread.insert(statement.text(0), int(statement.integer(1)));
      return unread;
    }));
  }

  QMap<QString, int> cachedUnread(const QString &account) {
    QMap<QString, int> unread;
    for (const MailFolder &folder : await(cache->mailboxes(account))) unread.insert(folder.path, folder.unread);
    return unread;
  }

  void expectCountsAgree(const std::string &step) {
    // No account means all accounts together. With both values of unreadOnly that makes six
    // comparisons a step, then two for the folders.
    for (const std::optional<QString> &account : {std::optional<QString>(), std::optional(A), std::optional(B)}) {
      for (const bool unreadOnly : {false, true}) {
        EXPECT_EQ(await(cache->categoryCounts(account, unreadOnly)), countedCategories(account, unreadOnly))
            << step << " account " << account.value_or("all").toStdString() << " unreadOnly " << unreadOnly;
      }
    }
    for (const QString &account : {A, B}) EXPECT_EQ(cachedUnread(account), countedUnread(account)) << step;
  }

  static MailSummary withId(MailSummary s, const QString &messageId, bool seen = false) {
    s.messageId = messageId;
    s.seen = seen;
    return s;
  }
};

TEST_F(MessageCountsTest, countsFollowEveryKindOfWrite) {
  const auto folder = [](const QString &path, MailboxRole role) { return MailFolder{A, path, path, role, 0}; };
  await(cache->saveMailboxes(A, {folder("INBOX", MailboxRole::inbox), folder("Junk", MailboxRole::junk),
                                 folder("All", MailboxRole::archive)}));
  await(cache->saveMailboxes(B, {MailFolder{B, "INBOX", "INBOX", MailboxRole::inbox, 0}}));

  const struct Step {
    const char *name;
    std::function<void()> write;
  } steps[] = {
      {"first rows",
       [&] {
         // In INBOX uid 1 and in All uid 9 carry the same id and stand for one message under two
         // labels. INBOX uid 2 starts out read, and Junk gets one row that counts and one that
         // does not.
         store(A, "INBOX", MailboxRole::inbox,
               {{classified(MailCategory::important), withId(summary(1, 10), "<1@x>")},
                {classified(MailCategory::codes, "1234"), withId(summary(2, 20), "<2@x>", true)},
                {classified(MailCategory::newsletters), withId(summary(3, 30), "<3@x>")},
                {classified(MailCategory::spam), withId(summary(4, 40), "<4@x>")}});
         store(
             A, "Junk", MailboxRole::junk,
             {{classified(MailCategory::spam), summary(1, 50)}, {classified(MailCategory::important), summary(2, 60)}});
         store(A, "All", MailboxRole::archive,
               {{classified(MailCategory::important), withId(summary(9, 10), "<1@x>")}});
         store(B, "INBOX", MailboxRole::inbox,
               {{classified(MailCategory::notifications), summary(1, 70)},
                {classified(MailCategory::notifications), summary(2, 80, "x", "y@z")}});
       }},
      {"rows replaced with another category and read state",
       [&] {
         // Stores uids 1 and 3 again: the old category must lose a message as the new one gains
         // it, and uid 1 turns from unread to read in the same write.
         store(A, "INBOX", MailboxRole::inbox,
               {{classified(MailCategory::notifications), withId(summary(1, 10), "<1@x>", true)},
                {classified(MailCategory::important), withId(summary(3, 30), "<3@x>")}});
       }},
      {"flags from the server",
       [&] {
         // Here uid 2 becomes unread and uid 3 read, so the folder's unread total stays at 2 while
         // the category counts change.
         await(
             cache->updateFlags(A, "INBOX", {{2, FlagState{false, true, false}}, {3, FlagState{true, false, false}}}));
       }},
      {"read on every label copy",
       [&] {
         await(cache->setSeen(MessageRef{A, "INBOX", 1}, false, "<1@x>"));
       }},
      {"flagged only",
       [&] {
         // Being flagged is not counted, so this write must move no number.
         await(cache->setFlagged(MessageRef{A, "INBOX", 4}, true));
       }},
      {"one re-classification",
       [&] {
         await(cache->updateClassification(MessageRef{A, "INBOX", 4}, classified(MailCategory::important)));
       }},
      {"many re-classifications",
       [&] {
         // The row in Junk enters the counts by becoming spam; the other moves between two counted
         // categories.
         await(cache->updateClassifications({{MessageRef{B, "INBOX", 1}, classified(MailCategory::spam)},
                                             {MessageRef{A, "Junk", 2}, classified(MailCategory::spam)}}));
       }},
      {"deleted rows",
       [&] {
         // There is no uid 99, and asking to delete it must not lower any count.
         await(cache->deleteMessages(A, "INBOX", {2, 99}));
       }},
      {"a category text that names no category",
       [&] { sql("UPDATE messages SET category = 'mystery' WHERE uid = 3"); }},
      {"cleared folder", [&] { await(cache->clearMailbox(A, "Junk")); }},
      {"removed account", [&] { await(cache->deleteAccount(B)); }},
  };
  for (const Step &step : steps) {
    step.write();
    expectCountsAgree(step.name);
  }
  // Spot checks that the agreement is not between two empty answers.
  EXPECT_EQ(await(cache->categoryCounts(A)),
            (QMap<MailCategory, int>{{MailCategory::important, 1}, {MailCategory::notifications, 1}}));
  // In INBOX uids 1 and 4 are unread, uid 3 having been read since the flags step. Junk is empty
  // but still listed.
  EXPECT_EQ(cachedUnread(A), (QMap<QString, int>{{"INBOX", 2}, {"Junk", 0}, {"All", 1}}));
}

TEST_F(MessageCountsTest, aRemovedAccountLeavesNoCountRows) {
  await(cache->saveMailboxes(B, {MailFolder{B, "INBOX", "INBOX", MailboxRole::inbox, 0}}));
  store(B, "INBOX", MailboxRole::inbox,
        {{classified(MailCategory::notifications), summary(1, 70)},
         {classified(MailCategory::important), withId(summary(2, 80), "<2@x>", true)},
         {classified(MailCategory::spam), summary(3, 90)}});
  store(A, "INBOX", MailboxRole::inbox, {{classified(MailCategory::important), summary(1, 10)}});
  await(cache->deleteAccount(B));
  const auto rowsOf = [&](const QString &account) {
    // Reads the table itself, because rows left at zero for B might not show in the cache's
    // answers.
    return await(database->run([account](SqliteConnection &c) {
      auto statement = c.prepare("SELECT COUNT(*) FROM message_counts WHERE account_id = ?");
      statement.bind(1, account);
      statement.step();
      return statement.integer(0);
    }));
  };
  EXPECT_EQ(rowsOf(B), 0);
  EXPECT_EQ(rowsOf(A), 1);
}

} // namespace
} // namespace olvik::test
