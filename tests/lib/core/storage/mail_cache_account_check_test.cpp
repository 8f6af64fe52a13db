/*
 * Checks that MailCache drops writes for an account that its account check refuses, which matters
 * when a late sync result arrives after an account was removed. The table kWrites lists the
 * writes, and one test runs them for a refused account and then for an accepted one. The fixture
 * seeds both accounts before the check is set, takes a text snapshot of their rows with rowsOf,
 * and compares snapshots around the write. The bumps counter shows whether the cache announced a
 * change. Deletion is tested apart, since it must work for refused accounts too.
 */
#include "lib/core/storage/mail_cache_fixture.h"

#include <functional>

namespace olvik::test {
namespace {

// Every write of the cache, for the account "gone" that the check refuses, and
// for "kept" that it accepts.
struct Write {
  const char *name;
  std::function<QCoro::Task<>(MailCache &, QString accountId)> run;
};

// Each write must alter something that seed() stored or add to it, or the accepted half of the
// test could not see it. Flags of message 7 are set, its category moves from important to spam,
// and message 11, the folders Archive and Junk, and the body of 12 are new.
const Write kWrites[] = {
    {"upsertMessages",
     [](MailCache &cache, QString id) {
       MailSummary summary;
       summary.uid = 11;
       summary.from = MailContact{QStringLiteral("late@example.org"), std::nullopt};
       return cache.upsertMessages(id, QStringLiteral("INBOX"), MailboxRole::inbox, 1, {{Classification{}, summary}});
     }},
    {"updateFlags",
     [](MailCache &cache, QString id) {
       return cache.updateFlags(id, QStringLiteral("INBOX"), {{7, FlagState{true, true, true}}});
     }},
    {"setSeen",
     [](MailCache &cache, QString id) {
       return cache.setSeen(MessageRef{id, "INBOX", 7}, true);
     }},
    {"setFlagged",
     [](MailCache &cache, QString id) {
       return cache.setFlagged(MessageRef{id, "INBOX", 7}, true);
     }},
    {"updateClassification",
     [](MailCache &cache, QString id) {
       return cache.updateClassification(MessageRef{id, "INBOX", 7},
                                         Classification{MailCategory::spam, ClassificationSource::userRule, "x", {}});
     }},
    {"updateClassifications",
     [](MailCache &cache, QString id) {
       return cache.updateClassifications(
           {{MessageRef{id, "INBOX", 7}, Classification{MailCategory::spam, ClassificationSource::userRule, "x", {}}}});
     }},
    {"saveMailboxes",
     [](MailCache &cache, QString id) {
       return cache.saveMailboxes(id, {MailFolder{id, "Archive", "Архив", MailboxRole::archive, 0}});
     }},
    {"saveMailboxState",
     [](MailCache &cache, QString id) {
       return cache.saveMailboxState(id, "Junk", "Спам", MailboxRole::junk, 5, 9, 1, 8);
     }},
    {"saveBody",
     [](MailCache &cache, QString id) {
       return cache.saveBody(MessageRef{id, "INBOX", 12}, MessageBody{QStringLiteral("<p>поздно</p>"), {}, {}});
     }},
    {"touchBody",
     [](MailCache &cache, QString id) {
       return cache.touchBody(MessageRef{id, "INBOX", 7});
     }},
};

class MailCacheAccountCheckTest : public MailCacheTest {
protected:
  // One message, one folder and one body of the account, written before the check is set.
  void seed(const QString &id) {
    // Message 7 in INBOX is the one that the flag, classification and touchBody rows of kWrites
    // aim at, so its uid and folder must match theirs.
    store(id, "INBOX", MailboxRole::inbox, {{classified(MailCategory::important), summary(7, 1000)}});
    await(cache->saveMailboxes(id, {MailFolder{id, "INBOX", "Входящие", MailboxRole::inbox, 0}}));
    await(cache->saveBody(MessageRef{id, "INBOX", 7}, MessageBody{QStringLiteral("<p>тело</p>"), {}, {}}));
  }

  // Every row of the account in the four tables that hold account rows, as text.
  QStringList rowsOf(const QString &id) {
    return await(database->run([id](SqliteConnection &c) {
      QStringList rows;
      // The three queries return eight columns apiece, with bodies padded by empty strings, so one
      // loop can read them. The leading letter marks the table, and ORDER BY makes two snapshots
      // comparable as lists.
      const char *queries[] = {
          "SELECT 'm', mailbox, uid, seen, flagged, answered, category, category_source FROM messages "
          "WHERE account_id = ? ORDER BY mailbox, uid",
          "SELECT 'f', path, name, role, uid_validity, uid_next, oldest_uid, total FROM mailboxes WHERE account_id = ? "
          "ORDER BY path",
          "SELECT 'b', mailbox, uid, html, fetched_at, '', '', '' FROM bodies WHERE account_id = ? ORDER BY mailbox, "
          "uid",
      };
      for (const char *query : queries) {
        SqliteStatement statement = c.prepare(query);
        statement.bindAll(id);
        while (statement.step()) {
          QStringList columns;
          // A NULL is written out as text so that a change between NULL and an empty string shows
          // up in the comparison.
          for (int i = 0; i < 8; ++i) columns << statement.optionalText(i).value_or(QStringLiteral("NULL"));
          rows << columns.join(u'|');
        }
      }
      return rows;
    }));
  }
};

TEST_F(MailCacheAccountCheckTest, writesForARefusedAccountChangeNothingAndBumpNothing) {
  for (const Write &write : kWrites) {
    SCOPED_TRACE(write.name);
    // SetUp runs again for each row, on top of gtest's own call, to start every write over.
    // Seeding must come before the check is set, because it writes for "gone" as well and would be
    // refused.
    SetUp();
    seed("gone");
    seed("kept");
    cache->setAccountCheck([](const QString &id) { return id != QStringLiteral("gone"); });
    const QStringList gone = rowsOf("gone");
    const QStringList kept = rowsOf("kept");
    // touchBody brings no new content, so its effect shows only in fetched_at. Without moving the
    // clock the new time could equal the old one, and the write would look as if it had not
    // landed.
    clock.advance(std::chrono::milliseconds(5000));
    // Seeding may have bumped the counter, so it is cleared right before the write under test.
    bumps = 0;

    await(write.run(*cache, QStringLiteral("gone")));
    EXPECT_EQ(rowsOf("gone"), gone);
    EXPECT_EQ(bumps, 0);

    // The same write for the accepted account proves that it does change rows; without this, a
    // write that did nothing would pass the refused half.
    await(write.run(*cache, QStringLiteral("kept")));
    EXPECT_NE(rowsOf("kept"), kept) << "the accepted account's write lands";
  }
}

TEST_F(MailCacheAccountCheckTest, deletionsOfARefusedAccountStillRun) {
  seed("gone");
  // The check refuses every account, so the deletion succeeds in spite of it and not because the
  // account is accepted.
  cache->setAccountCheck([](const QString &) { return false; });
  await(cache->deleteAccount(QStringLiteral("gone")));
  EXPECT_TRUE(rowsOf("gone").isEmpty());

  // An empty function takes the check away, and the seeding that it would have refused works
  // again.
  cache->setAccountCheck({});
  seed("gone");
  // One row each from messages, mailboxes and bodies.
  EXPECT_EQ(rowsOf("gone").size(), 3) << "without a check every account is accepted";
}

} // namespace
} // namespace olvik::test
