/*
 * Drives MailCache against a real database file, writing through its public methods and comparing
 * what its queries, or raw SQL, then give back. The fixture supplies the cache, its database, a
 * manual clock and the bump counter, so a test that checks bumps after preparing data first sets
 * the counter to zero. SQL is recorded between trace() and statements(). Raw SQL comes in where
 * the API can't produce the state wanted, such as a failing insert or an unknown category. The
 * last two tests put a second cache over the same database to replace the counting callback with
 * their own.
 */
#include "core/storage/cache_revision.h"
#include "lib/core/storage/mail_cache_fixture.h"
#include "util/json_fields.h"

#include <QSignalSpy>

#include <algorithm>
#include <functional>

using olvik::test::await;

namespace olvik::test {
namespace {

// Equal to the fixture clock's starting time, in milliseconds, so a message dated kT is as new as
// the clock's present.
constexpr qint64 kT = 1'700'000'000'000;
// The chunked delete test spells this value out as 'acc-1' in the SQL it expects, so the two must
// change together.
const QString A = QStringLiteral("acc-1");
const QString B = QStringLiteral("acc-2");

// Fills the summary with distinct values, so a column dropped, swapped or wrongly converted on the
// way to the database and back shows up in one comparison.
TEST_F(MailCacheTest, storedMessageReadsBackFieldForField) {
  // Subject and address both carry outer spaces and capitals: the subject must come back
  // untouched, while the address is trimmed and lower-cased.
  MailSummary s = summary(42, kT, QStringLiteral("  Ваш Заказ №5 "), QStringLiteral("  Shop@Example.ORG "));
  s.messageId = QStringLiteral("<m1@example.org>");
  s.inReplyTo = QStringLiteral("<m0@example.org>");
  s.threadId = QStringLiteral("<m0@example.org>");
  s.from.name = QStringLiteral("Магазин");
  // One recipient has a name and one has none, which shows further down that an absent name leaves
  // its key out of the JSON.
  s.to = {MailContact{QStringLiteral("me@example.org"), QStringLiteral("Я")},
          MailContact{QStringLiteral("b@x.ru"), {}}};
  s.cc = {MailContact{QStringLiteral("c@x.ru"), {}}};
  s.replyTo = MailContact{QStringLiteral("reply@example.org"), {}};
  s.preview = QStringLiteral("Привет");
  s.seen = true;
  s.answered = true;
  s.hasAttachments = true;
  s.size = 12345;
  s.signalHeaders = {{QStringLiteral("list-id"), QStringLiteral("<shop>")}};
  // The backslash has to survive JSON escaping both ways, next to a label that isn't ASCII.
  s.labels = {QStringLiteral("\\Important"), QStringLiteral("Покупки")};
  const Classification c{MailCategory::notifications, ClassificationSource::userRule, QStringLiteral("Причина"),
                         QStringLiteral("123456")};
  store(A, QStringLiteral("INBOX"), MailboxRole::inbox, {{c, s}});

  const auto item = await(cache->message(MessageRef{A, QStringLiteral("INBOX"), 42}));
  ASSERT_TRUE(item);
  MailSummary expected = s;
  expected.from.email = QStringLiteral("shop@example.org"); // stored normalised
  EXPECT_EQ(item->summary, expected);
  EXPECT_EQ(item->role, MailboxRole::inbox);
  EXPECT_EQ(item->category, MailCategory::notifications);
  EXPECT_EQ(item->categorySource, ClassificationSource::userRule);
  EXPECT_EQ(item->categoryReason, QStringLiteral("Причина"));
  EXPECT_EQ(item->code, QStringLiteral("123456"));
  EXPECT_EQ(item->threadSize, 1);
  // A thread is keyed by account and thread id, a message by account, mailbox and UID, so equal
  // ids in two accounts stay apart.
  EXPECT_EQ(item->threadKey(), A + QStringLiteral("|<m0@example.org>"));
  EXPECT_EQ(item->ref.key(), A + QStringLiteral("|INBOX|42"));
  // One upsert gives one bump, and the read that followed it adds none.
  EXPECT_EQ(bumps, 1);

  // Reads the raw columns, because a round trip through the cache would hide a wrong stored form
  // that its own reader happens to undo.
  const QString stored = await(database->run([](SqliteConnection &c) {
    auto st = c.prepare("SELECT search_text || '#' || to_json || '#' || labels_json FROM messages");
    st.step();
    return st.text(0);
  }));
  // The search text is subject, sender name, address and preview, lower-cased and joined by single
  // spaces. The subject isn't trimmed, so its own trailing space plus the separator gives the two
  // spaces before the sender's name.
  EXPECT_EQ(stored, QStringLiteral("  ваш заказ №5  магазин shop@example.org привет#"
                                   "[{\"email\":\"me@example.org\",\"name\":\"Я\"},{\"email\":\"b@x.ru\"}]#"
                                   "[\"\\\\Important\",\"Покупки\"]"));
}

// The second write of UID 1 has no code, so the old "1" must be cleared to null; an update that
// skipped absent values would leave it attached to the new message.
TEST_F(MailCacheTest, upsertReplacesTheWholeRowIncludingItsClassification) {
  store(A, "INBOX", MailboxRole::inbox, {{classified(MailCategory::spam, "1"), summary(1, kT)}});
  store(A, "INBOX", MailboxRole::inbox, {{classified(MailCategory::codes), summary(1, kT, "Новая")}});
  const auto item = await(cache->message(MessageRef{A, "INBOX", 1}));
  EXPECT_EQ(item->category, MailCategory::codes);
  EXPECT_EQ(item->code, std::nullopt);
  EXPECT_EQ(item->summary.subject, "Новая");
}

// An empty list must return before it reaches the writer: a bump here would make views query again
// although nothing changed.
TEST_F(MailCacheTest, writesWithNothingToWriteRunNoStatementAndDoNotBump) {
  trace();
  await(cache->upsertMessages(A, "INBOX", MailboxRole::inbox, 1, {}));
  await(cache->updateFlags(A, "INBOX", {}));
  await(cache->deleteMessages(A, "INBOX", {}));
  EXPECT_EQ(statements(), QStringList{});
  EXPECT_EQ(bumps, 0);
}

// Stores UIDs 1 to 1300 and deletes the first 1200. At up to 500 UIDs a statement that makes 500,
// 500 and 200, and UIDs 1201 to 1300 remain.
TEST_F(MailCacheTest, deletingTwelveHundredUidsRunsThreeChunksAndBumpsOnce) {
  QList<ClassifiedSummary> records;
  QList<qint64> uids;
  for (qint64 uid = 1; uid <= 1300; ++uid) {
    records.append({classified(MailCategory::important), summary(uid, kT + uid)});
    if (uid <= 1200) uids << uid;
  }
  store(A, "INBOX", MailboxRole::inbox, records);
  // Storing the records has already bumped once; the count from here on belongs to the deletion
  // alone.
  bumps = 0;
  trace();
  await(cache->deleteMessages(A, "INBOX", uids));
  const QStringList run = statements();
  ASSERT_EQ(run.size(), 3);
  QList<qsizetype> chunkSizes;
  for (const QString &statement : run) {
    EXPECT_TRUE(
        statement.startsWith("DELETE FROM messages WHERE account_id = 'acc-1' AND mailbox = 'INBOX' AND uid IN ("))
        << statement.toStdString();
    // Takes the text after "IN (", drops the closing bracket and counts the comma-separated UIDs.
    // This relies on the list being the last thing in the statement.
    chunkSizes << statement.section("IN (", 1).chopped(1).split(u',').size();
  }
  EXPECT_EQ(chunkSizes, (QList<qsizetype>{500, 500, 200}));
  // Views are told once for the whole deletion, not once a chunk.
  EXPECT_EQ(bumps, 1);
  EXPECT_EQ(await(cache->uids(A, "INBOX")).size(), 100);
  // The lower bound is inclusive: 1250 to 1300 is 51 UIDs.
  EXPECT_EQ(await(cache->uids(A, "INBOX", 1250)).size(), 51);
}

// The trigger refuses the third of five rows. ABORT by itself undoes just the statement it
// interrupts, so rows written by earlier statements disappear only if the batch shares one
// transaction. The error must also reach the caller, and the callback must not run for a write
// that was rolled back.
TEST_F(MailCacheTest, failedBatchLeavesNothingAndDoesNotBump) {
  sql("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.uid = 3 BEGIN SELECT RAISE(ABORT, 'нельзя'); END");
  QList<ClassifiedSummary> records;
  for (qint64 uid = 1; uid <= 5; ++uid) records.append({classified(MailCategory::important), summary(uid, kT)});
  EXPECT_THROW(await(cache->upsertMessages(A, "INBOX", MailboxRole::inbox, 1, records)), std::runtime_error);
  EXPECT_EQ(bumps, 0);
  EXPECT_TRUE(await(cache->uids(A, "INBOX")).isEmpty());
}

// The two ways of reading differ on purpose here: list queries report 0 for a message with no
// thread id, while message() reports 1. The thread() result is compared with the opened item as a
// whole, so it has to carry the 1 as well.
TEST_F(MailCacheTest, messageWithoutThreadIdHasThreadSizeZeroInListsAndIsItsOwnThread) {
  store(A, "INBOX", MailboxRole::inbox, {{classified(MailCategory::important), summary(7, kT, "одинокое")}});
  EXPECT_EQ(await(cache->folder(A, "INBOX", 10)).at(0).threadSize, 0);
  EXPECT_EQ(await(cache->inbox(std::nullopt, std::nullopt, 10)).at(0).threadSize, 0);
  EXPECT_EQ(await(cache->search("одинокое")).at(0).threadSize, 0);
  const auto item = await(cache->message(MessageRef{A, "INBOX", 7}));
  EXPECT_EQ(item->threadSize, 1);
  EXPECT_EQ(await(cache->thread(*item)), QList<MessageItem>{*item});
}

TEST_F(MailCacheTest, gmailLabelCopiesCountOnceShowTheOpenedCopyAndAreMarkedTogether) {
  // Gives all the messages the same thread id, even the one in the other account, so only the
  // account and the mailbox role can keep them apart.
  auto message = [](qint64 uid, qint64 date, const char *id) {
    MailSummary s = summary(uid, date);
    s.messageId = QString::fromLatin1(id);
    s.threadId = QStringLiteral("gm:1");
    return s;
  };
  const auto c = classified(MailCategory::important);
  // Messages <a> and <b> each exist twice, as UIDs 1 and 11 and as UIDs 2 and 12, with equal dates
  // within a pair. <c> is only in Trash and <d> only in the second account, so the thread counts 2
  // rather than 4 or 6.
  store(A, "INBOX", MailboxRole::inbox, {{c, message(1, kT, "<a>")}, {c, message(2, kT + 10, "<b>")}});
  store(A, "[Gmail]/All", MailboxRole::archive, {{c, message(11, kT, "<a>")}, {c, message(12, kT + 10, "<b>")}});
  store(A, "[Gmail]/Trash", MailboxRole::trash, {{c, message(21, kT + 20, "<c>")}});
  store(B, "INBOX", MailboxRole::inbox, {{c, message(31, kT + 30, "<d>")}});

  const QList<MessageItem> inbox = await(cache->inbox(A, std::nullopt, 10));
  ASSERT_EQ(uidsOf(inbox), (QList<qint64>{2, 1}));
  EXPECT_EQ(inbox[0].threadSize, 2) << "copies count once; Trash and other accounts not at all";

  // Opens the archive copy of <a>, so the thread must show UID 11 and not its INBOX twin. For <b>
  // neither copy is the opened one and their dates are equal, so the tie has to go to the INBOX
  // row.
  const auto opened = await(cache->message(MessageRef{A, "[Gmail]/All", 11}));
  const QList<MessageItem> thread = await(cache->thread(*opened));
  EXPECT_EQ(thread.size(), 2);
  EXPECT_EQ(thread[0].ref, opened->ref) << "the opened copy stands for its message";
  EXPECT_EQ(thread[1].ref, (MessageRef{A, "INBOX", 2})) << "other copies collapse to the first in date order";

  const auto trashed = await(cache->message(MessageRef{A, "[Gmail]/Trash", 21}));
  EXPECT_EQ(await(cache->thread(*trashed)).size(), 2) << "a trashed message is not in its own thread";

  // The Message-ID carries the change over to UID 11 in the other mailbox; <b> shares the thread
  // but not the id, so it stays unread.
  await(cache->setSeen(MessageRef{A, "INBOX", 1}, true, QStringLiteral("<a>")));
  EXPECT_TRUE(await(cache->message(MessageRef{A, "[Gmail]/All", 11}))->summary.seen);
  EXPECT_FALSE(await(cache->message(MessageRef{A, "INBOX", 2}))->summary.seen);
  await(cache->setFlagged(MessageRef{A, "INBOX", 2}, true, QString()));
  EXPECT_TRUE(await(cache->message(MessageRef{A, "INBOX", 2}))->summary.flagged);
  EXPECT_FALSE(await(cache->message(MessageRef{A, "[Gmail]/All", 12}))->summary.flagged)
      << "without a Message-ID only the row itself changes";
}

// % and _ are wildcards in SQL LIKE, and SQLite's built-in case folding covers ASCII only. The
// rows are chosen so that either one leaking through would give a wrong match.
TEST_F(MailCacheTest, searchMatchesTokensLiterallyAndFoldsUnicodeCase) {
  const auto c = classified(MailCategory::important);
  MailSummary anna = summary(1, kT, "Скидка 50% для вас", "a@x.ru");
  anna.from.name = QStringLiteral("Анна Ёлкина");
  // Row 2 would match "50%" and row 4 would match "file_name" if the special characters acted as
  // wildcards.
  store(A, "INBOX", MailboxRole::inbox,
        {{c, anna},
         {c, summary(2, kT + 1, "Счёт на 500 рублей")},
         {c, summary(3, kT + 2, "file_name.txt")},
         {c, summary(4, kT + 3, "filexname")}});
  store(A, "Trash", MailboxRole::trash, {{c, summary(5, kT + 4, "Анна в корзине")}});
  struct Case {
    const char *query;
    QList<qint64> uids;
  };
  // Tokens must all match, but in any order and in different fields: "x.ru скидка" finds the
  // address and then the subject that stands before it. A query of blanks has no tokens and finds
  // nothing rather than everything. Trash is searched too, which is why "анна" gives 5 before the
  // older 1.
  const Case cases[] = {
      {"50%", {1}},    {"500", {2}}, {"file_name", {3}},   {"анна", {5, 1}}, {"АННА ёлкина", {1}},
      {"  \t\n ", {}}, {"", {}},     {"x.ru скидка", {1}}, {"\\", {}},       {"%", {1}},
  };
  for (const Case &row : cases)
    EXPECT_EQ(uidsOf(await(cache->search(QString::fromUtf8(row.query)))), row.uids) << row.query;
  // Several rows contain this letter; a limit of 1 must keep the newest.
  EXPECT_EQ(uidsOf(await(cache->search("а", 1))), (QList<qint64>{5}));
}

TEST_F(MailCacheTest, searchReturnsTheNewestMatchesWhateverTheOrderOfWriting) {
  const auto c = classified(MailCategory::important);
  QList<ClassifiedSummary> records;
  for (qint64 uid = 1; uid <= 40; ++uid) {
    // Dates out of UID order; every third message does not match.
    const qint64 date = kT + (uid * 7919) % 40 * 60'000;
    records.append(
        {c, summary(uid, date, uid % 3 == 0 ? QStringLiteral("другое") : QStringLiteral("Отчёт %1").arg(uid))});
  }
  store(A, "INBOX", MailboxRole::inbox, records);
  // The expected answer is worked out from the records in memory, not with another query. 7919
  // leaves 39 when divided by 40, so the dates are distinct and run against the UIDs: UID 1 is
  // newest, UID 40 oldest. Without the multiples of three, the newest five are 1, 2, 4, 5 and 7.
  QList<ClassifiedSummary> expected = records;
  expected.removeIf([](const ClassifiedSummary &r) { return r.summary.uid % 3 == 0; });
  std::sort(expected.begin(), expected.end(),
            [](const ClassifiedSummary &a, const ClassifiedSummary &b) { return a.summary.date > b.summary.date; });
  QList<qint64> newest;
  for (qsizetype i = 0; i < 5; ++i) newest << expected[i].summary.uid;
  EXPECT_EQ(uidsOf(await(cache->search("отчёт", 5))), newest);
  // With no limit given, all 27 matches must come back, so the default limit can't be below that.
  EXPECT_EQ(await(cache->search("отчёт")).size(), expected.size());
}

// The two limits differ at the edge: the query accepts an age of exactly 900,000 ms, while
// hasFreshCode() needs less. UID 1 is therefore listed but not fresh, and one millisecond earlier,
// at an age of 899,999, it still is. The manual clock makes such an exact edge testable.
TEST_F(MailCacheTest, recentCodesIncludeExactly900SecondsAgoButTheCodeIsNoLongerFresh) {
  const qint64 now = clock.nowMs();
  store(A, "INBOX", MailboxRole::inbox,
        {{classified(MailCategory::codes, "111"), summary(1, now - 900'000)},
         {classified(MailCategory::codes, "222"), summary(2, now - 900'001)},
         {classified(MailCategory::codes, "333"), summary(3, now - 1000)},
         {classified(MailCategory::codes), summary(4, now)}});
  // A code in Junk is left out although it is the newest, as is UID 4 above, which has the
  // category but no code.
  store(A, "Junk", MailboxRole::junk, {{classified(MailCategory::codes, "444"), summary(5, now)}});
  const QList<MessageItem> codes = await(cache->recentCodes());
  ASSERT_EQ(uidsOf(codes), (QList<qint64>{3, 1}));
  EXPECT_TRUE(codes[0].hasFreshCode(now));
  EXPECT_FALSE(codes[1].hasFreshCode(now));
  EXPECT_TRUE(codes[1].hasFreshCode(now - 1));
}

// Asking for spam gathers it from INBOX and Junk, while asking for no category means INBOX mail
// that isn't spam. UID 5, important but in Junk, and UID 7 in Sent therefore appear in neither
// list; folder() shows its mailbox whatever the category.
TEST_F(MailCacheTest, inboxListsByCategoryWithSpamFromInboxAndJunk) {
  store(A, "INBOX", MailboxRole::inbox,
        {{classified(MailCategory::important), summary(1, kT + 1)},
         {classified(MailCategory::spam), summary(2, kT + 2)},
         {classified(MailCategory::newsletters), summary(3, kT + 3)}});
  store(A, "Junk", MailboxRole::junk,
        {{classified(MailCategory::spam), summary(4, kT + 4)},
         {classified(MailCategory::important), summary(5, kT + 5)}});
  store(B, "INBOX", MailboxRole::inbox, {{classified(MailCategory::important), summary(6, kT + 6)}});
  store(A, "Sent", MailboxRole::sent, {{classified(MailCategory::important), summary(7, kT + 7)}});
  EXPECT_EQ(uidsOf(await(cache->inbox(std::nullopt, MailCategory::spam, 10))), (QList<qint64>{4, 2}));
  EXPECT_EQ(uidsOf(await(cache->inbox(std::nullopt, std::nullopt, 10))), (QList<qint64>{6, 3, 1}));
  EXPECT_EQ(uidsOf(await(cache->inbox(A, std::nullopt, 10))), (QList<qint64>{3, 1}));
  EXPECT_EQ(uidsOf(await(cache->inbox(std::nullopt, MailCategory::important, 1))), (QList<qint64>{6}));
  EXPECT_EQ(uidsOf(await(cache->folder(A, "Junk", 10))), (QList<qint64>{5, 4}));

  // Texts that name no category are still "not spam", whatever their place in text order.
  store(A, "INBOX", MailboxRole::inbox,
        {{classified(MailCategory::important), summary(8, kT + 8)},
         {classified(MailCategory::important), summary(9, kT + 9)},
         {classified(MailCategory::important), summary(10, kT + 10)},
         {classified(MailCategory::important), summary(11, kT + 11)}});
  // Raw SQL is needed because the enum can't express these texts. They sort before and after
  // 'spam', so a "not spam" condition built from text ranges must cover both sides. UID 11 becomes
  // real spam and has to vanish although it is the newest.
  sql("UPDATE messages SET category = CASE uid WHEN 8 THEN 'aaa' WHEN 9 THEN 'notifications2' WHEN 10 THEN 'zzz' "
      "WHEN 11 THEN 'spam' END WHERE uid IN (8, 9, 10, 11)");
  EXPECT_EQ(uidsOf(await(cache->inbox(std::nullopt, std::nullopt, 10))), (QList<qint64>{10, 9, 8, 6, 3, 1}));
  // The limit has to apply after rows of different categories are put in date order; cutting
  // earlier could lose 10 or 9.
  EXPECT_EQ(uidsOf(await(cache->inbox(A, std::nullopt, 2))), (QList<qint64>{10, 9}));
}

// Unknown text must not break reading, so it falls back to a default, but the counts leave it out
// instead of adding it to important.
TEST_F(MailCacheTest, unknownCategoryReadsAsImportantAndIsLeftOutOfCounts) {
  store(A, "INBOX", MailboxRole::inbox,
        {{classified(MailCategory::important), summary(1, kT)},
         {classified(MailCategory::codes), summary(2, kT)},
         {classified(MailCategory::codes), summary(3, kT)},
         {classified(MailCategory::spam), summary(4, kT)}});
  store(A, "Junk", MailboxRole::junk,
        {{classified(MailCategory::spam), summary(5, kT)}, {classified(MailCategory::newsletters), summary(6, kT)}});
  store(B, "INBOX", MailboxRole::inbox, {{classified(MailCategory::codes), summary(7, kT)}});
  sql("UPDATE messages SET category = 'promo', category_source = 'oracle' WHERE uid = 1");
  // This reaches across accounts and mailboxes, which works because no UID is used twice in this
  // test.
  sql("UPDATE messages SET seen = 1 WHERE uid IN (2, 5)");

  const auto odd = await(cache->message(MessageRef{A, "INBOX", 1}));
  EXPECT_EQ(odd->category, MailCategory::important);
  EXPECT_EQ(odd->categorySource, ClassificationSource::heuristics);

  using Counts = QMap<MailCategory, int>;
  // Over both accounts, codes are UIDs 2, 3 and 7 and spam is 4 and 5. With 2 and 5 read, that
  // leaves two codes and one spam unread. The newsletter in Junk isn't counted, and a category
  // with no messages is missing from the map rather than present as 0.
  const struct {
    std::optional<QString> account;
    bool unreadOnly;
    Counts expected;
  } cases[] = {
      {std::nullopt, false, {{MailCategory::codes, 3}, {MailCategory::spam, 2}}},
      {A, false, {{MailCategory::codes, 2}, {MailCategory::spam, 2}}},
      {std::nullopt, true, {{MailCategory::codes, 2}, {MailCategory::spam, 1}}},
      {A, true, {{MailCategory::codes, 1}, {MailCategory::spam, 1}}},
      {QStringLiteral("acc-none"), false, {}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(await(cache->categoryCounts(c.account, c.unreadOnly)), c.expected)
        << c.account.value_or("all").toStdString() << (c.unreadOnly ? " unread" : "");
  }

  // Unread counts follow the flags as they change.
  await(cache->setSeen(MessageRef{A, "INBOX", 3}, true, std::nullopt));
  // Reading UID 3 removes the last unread code of this account, and making UID 5 unread again
  // brings its spam to two.
  await(cache->updateFlags(A, "Junk", {{5, FlagState{false, false, false}}}));
  EXPECT_EQ(await(cache->categoryCounts(A, true)), (Counts{{MailCategory::spam, 2}}));
}

// Stored and requested addresses are normalised alike, so case and the leading space don't matter.
// The underscore in a domain must match only itself: as a wildcard it would also find UIDs 1, 2
// and 4.
TEST_F(MailCacheTest, senderAndDomainLookUpsFindEveryRowWhateverTheCase) {
  const auto c = classified(MailCategory::important);
  store(A, "INBOX", MailboxRole::inbox,
        {{c, summary(1, kT, "", "News@Shop.Example")},
         {c, summary(2, kT, "", "news@shop.example")},
         {c, summary(3, kT, "", "bob@shop_example")},
         {c, summary(4, kT, "", "bob@shopXexample")}});
  EXPECT_EQ(await(cache->fromSender(" NEWS@shop.example")).size(), 2);
  EXPECT_EQ(await(cache->fromDomain("SHOP.example")).size(), 2);
  EXPECT_EQ(uidsOf(await(cache->fromDomain("shop_example"))), (QList<qint64>{3}));
}

// UID 1 exists in three places, so a condition that forgets the mailbox or the account changes a
// row that is checked below.
TEST_F(MailCacheTest, flagsClassificationAndDeletionsChangeOnlyTheirRows) {
  const auto c = classified(MailCategory::important);
  store(A, "INBOX", MailboxRole::inbox, {{c, summary(1, kT)}, {c, summary(2, kT)}});
  store(A, "Sent", MailboxRole::sent, {{c, summary(1, kT)}});
  store(B, "INBOX", MailboxRole::inbox, {{c, summary(1, kT)}});
  // These four writes add data beside the messages, to show what the later deletions take along
  // and what they must leave.
  await(cache->saveBody(MessageRef{A, "INBOX", 1}, MessageBody{"<p>x</p>", "x", {}}));
  await(cache->saveMailboxes(A, {MailFolder{A, "INBOX", "Входящие", MailboxRole::inbox, 0}}));
  await(cache->recordSentTo({MailContact{"friend@x.ru", {}}}, QDateTime::fromMSecsSinceEpoch(kT)));
  await(cache->replaceRules(
      {SenderRule{"x.ru", SenderRuleKind::domain, MailCategory::codes, QDateTime::currentDateTimeUtc()}}));
  bumps = 0;

  // One call gives two UIDs different flags, so values can't be applied to the batch as a whole.
  await(cache->updateFlags(A, "INBOX", {{1, FlagState{true, true, true}}, {2, FlagState{false, true, false}}}));
  const auto first = await(cache->message(MessageRef{A, "INBOX", 1}))->summary;
  EXPECT_TRUE(first.seen && first.flagged && first.answered);
  EXPECT_FALSE(await(cache->message(MessageRef{A, "Sent", 1}))->summary.seen);

  await(cache->updateClassification(MessageRef{A, "INBOX", 2},
                                    Classification{MailCategory::spam, ClassificationSource::provider, "r", "9"}));
  const auto second = await(cache->message(MessageRef{A, "INBOX", 2}));
  EXPECT_EQ(second->category, MailCategory::spam);
  EXPECT_EQ(second->categorySource, ClassificationSource::provider);
  EXPECT_EQ(second->code, "9");

  await(cache->clearMailbox(A, "INBOX"));
  EXPECT_TRUE(await(cache->uids(A, "INBOX")).isEmpty());
  // Clearing a mailbox must remove the saved bodies too; otherwise a message that later got the
  // same UID could show an old body.
  EXPECT_FALSE(await(cache->body(MessageRef{A, "INBOX", 1})));
  EXPECT_EQ(await(cache->uids(A, "Sent")).size(), 1);

  await(cache->deleteAccount(A));
  EXPECT_TRUE(await(cache->uids(A, "Sent")).isEmpty());
  EXPECT_TRUE(await(cache->mailboxes(A)).isEmpty());
  EXPECT_EQ(await(cache->uids(B, "INBOX")).size(), 1);
  // Correspondents and sender rules belong to no account, so deleting one keeps them.
  EXPECT_EQ(await(cache->knownCorrespondents()), QSet<QString>{"friend@x.ru"});
  EXPECT_EQ(await(cache->rules()).size(), 1);
  // Flags, classification, clearing the mailbox and deleting the account each bump once.
  EXPECT_EQ(bumps, 4);
}

TEST_F(MailCacheTest, revisionGrowsOnTheEventLoopAfterEachChangingWrite) {
  // Declared before the cache whose callback refers to it, so it is destroyed after that cache.
  CacheRevision revision;
  QSignalSpy spy(&revision, &CacheRevision::changed);
  MailCache watched(
      database, [&] { revision.bump(); }, clock);
  await(watched.upsertMessages(A, "INBOX", MailboxRole::inbox, 1,
                               {{classified(MailCategory::important), summary(1, kT)}}));
  // Of the four writes, the upsert and setSeen() bump; saving the mailbox state or a body must
  // not, as the expected value of 2 shows.
  await(watched.saveMailboxState(A, "INBOX", "Входящие", MailboxRole::inbox, 1, 2, 1, 1));
  await(watched.saveBody(MessageRef{A, "INBOX", 1}, MessageBody{}));
  await(watched.setSeen(MessageRef{A, "INBOX", 1}, true));
  EXPECT_EQ(revision.value(), 2);
  ASSERT_EQ(spy.size(), 2);
  // The signal carries the new revision, so a listener needn't ask for it.
  EXPECT_EQ(spy.at(1).at(0).toLongLong(), 2);
}

// A view re-queries the moment the revision moves; its query, on the read
// connection, must already find what the write committed.
TEST_F(MailCacheTest, queryAskedAtTheBumpSeesTheWrite) {
  // The callback fills these by reference. A QCoro task starts running when it is created, so the
  // queries really are asked at the bump and only their results are awaited later.
  std::optional<QCoro::Task<QList<MessageItem>>> requery;
  std::optional<QCoro::Task<QMap<MailCategory, int>>> recount;
  MailCache watched(
      database,
      [&] {
        // Asks through the fixture's cache, which shares the database with the one being written.
        requery.emplace(cache->inbox(std::nullopt, std::nullopt, 10));
        recount.emplace(cache->categoryCounts(std::nullopt, true));
      },
      clock);
  // The steps build on each other: two unread codes are stored, UID 2 is marked read, which leaves
  // one, and deleting UID 1 removes the last unread one while UID 2 stays listed. Each write is
  // wrapped in a function so that it starts only when its turn comes.
  const struct {
    const char *name;
    std::function<QCoro::Task<>()> write;
    QList<qint64> inbox;
    int unread;
  } steps[] = {
      {"upsert",
       [&] {
         return watched.upsertMessages(A, "INBOX", MailboxRole::inbox, 1,
                                       {{classified(MailCategory::codes), summary(1, kT)},
                                        {classified(MailCategory::codes), summary(2, kT + 1)}});
       },
       {2, 1},
       2},
      {"seen",
       [&] {
         return watched.setSeen(MessageRef{A, "INBOX", 2}, true);
       },
       {2, 1},
       1},
      {"deleted", [&] { return watched.deleteMessages(A, "INBOX", {1}); }, {2}, 0},
  };
  for (const auto &step : steps) {
    // Emptied before each write, so the assertion below proves that this step bumped and not an
    // earlier one.
    requery.reset();
    recount.reset();
    await(step.write());
    ASSERT_TRUE(requery && recount) << step.name;
    EXPECT_EQ(uidsOf(await(std::move(*requery))), step.inbox) << step.name;
    // After the last step codes may be missing from the map, and value() then yields 0.
    EXPECT_EQ(await(std::move(*recount)).value(MailCategory::codes), step.unread) << step.name;
  }
}

} // namespace
} // namespace olvik::test
