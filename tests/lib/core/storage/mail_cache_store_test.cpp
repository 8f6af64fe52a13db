/*
 * Calls the mail cache, waits for the answer, and checks it through the cache's own reads and
 * through raw SQL on the same database. The raw statements plant rows such as an unknown role name
 * or broken JSON, and read columns directly. Some tests watch the counter bumps: saving the folder
 * list or replacing the rules raises it by one, while saving a folder's state and the body calls
 * leave it alone.
 */
#include "lib/core/storage/mail_cache_fixture.h"

#include <QTimeZone>

using olvik::test::await;

namespace olvik::test {
namespace {

const QString A = QStringLiteral("acc-1");

MailFolder folder(const char *path, const char *name, MailboxRole role) {
  return MailFolder{A, QString::fromUtf8(path), QString::fromUtf8(name), role, 0};
}

TEST_F(MailCacheTest, savingFoldersDropsUnlistedOnesButKeepsStateOfListedOnesAndAllMessages) {
  await(cache->saveMailboxes(
      A, {folder("INBOX", "Входящие", MailboxRole::inbox), folder("Old", "Old", MailboxRole::other)}));
  await(cache->saveMailboxState(A, "INBOX", "Входящие", MailboxRole::inbox, 7, 100, 50, 60));
  await(cache->saveMailboxState(A, "Old", "Old", MailboxRole::other, 8, 10, 1, 9));
  store(A, "Old", MailboxRole::other, {{classified(MailCategory::important), summary(1, 1)}});
  // The setup has raised the counter too; from here it shows the second saveMailboxes alone.
  bumps = 0;

  await(cache->saveMailboxes(A, {folder("INBOX", "Inbox", MailboxRole::inbox)}));
  EXPECT_EQ(bumps, 1);
  // INBOX was listed again under another name, and its four numbers must still be those saved
  // before.
  EXPECT_EQ(await(cache->mailboxState(A, "INBOX")), (MailboxState{7, 100, 50, 60}));
  EXPECT_EQ(await(cache->mailboxState(A, "Old")), std::nullopt);
  EXPECT_EQ(await(cache->uids(A, "Old")).size(), 1);
  EXPECT_EQ(await(cache->mailboxes(A)), (QList<MailFolder>{folder("INBOX", "Inbox", MailboxRole::inbox)}));

  // An empty list is a real answer and removes the last folder; it is not skipped as nothing to
  // do.
  await(cache->saveMailboxes(A, {}));
  EXPECT_TRUE(await(cache->mailboxes(A)).isEmpty());
}

TEST_F(MailCacheTest, savedStateKeepsTheOldestUidWhenNoneIsGivenButClearsUidNext) {
  await(cache->saveMailboxState(A, "INBOX", "Входящие", MailboxRole::inbox, 7, 100, 50, 60));
  await(cache->saveMailboxState(A, "INBOX", "Другое", MailboxRole::junk, 9, std::nullopt, std::nullopt, 61));
  // Of the two values left out, the next UID becomes empty while the oldest UID stays 50.
  EXPECT_EQ(await(cache->mailboxState(A, "INBOX")), (MailboxState{9, std::nullopt, 50, 61}));
  const auto stored = await(cache->mailboxByRole(A, MailboxRole::inbox));
  ASSERT_TRUE(stored) << "name and role are written only for a new row";
  EXPECT_EQ(stored->name, "Входящие");
  EXPECT_EQ(bumps, 0);
  const qint64 syncedAt = await(database->run([](SqliteConnection &c) {
    auto st = c.prepare("SELECT synced_at FROM mailboxes");
    st.step();
    return st.integer(0);
  }));
  EXPECT_EQ(syncedAt, clock.nowMs());
}

TEST_F(MailCacheTest, foldersSortByRoleThenNameInPlainTextOrderWithUnreadCounts) {
  // Three names share the archive role to show the order by character code: Archive (A is 65),
  // Bills (B is 66), then archive (a is 97). Ignoring case would put l before b.
  await(cache->saveMailboxes(A, {folder("b", "Bills", MailboxRole::archive), folder("x", "Misc", MailboxRole::other),
                                 folder("a", "Archive", MailboxRole::archive),
                                 folder("l", "archive", MailboxRole::archive),
                                 folder("INBOX", "Входящие", MailboxRole::inbox),
                                 folder("s", "Sent", MailboxRole::sent), folder("w", "Weird", MailboxRole::other)}));
  // A role text that no role has. Reading it gives other instead of failing, as the last check
  // shows.
  sql("UPDATE mailboxes SET role = 'mystery' WHERE path = 'w'");
  store(A, "INBOX", MailboxRole::inbox,
        {{classified(MailCategory::important), summary(1, 1)}, {classified(MailCategory::important), summary(2, 1)}});
  sql("UPDATE messages SET seen = 1 WHERE uid = 2");

  QStringList order;
  for (const MailFolder &f : await(cache->mailboxes(A))) order << f.path;
  EXPECT_EQ(order, (QStringList{"INBOX", "s", "a", "b", "l", "x", "w"}));
  EXPECT_EQ(await(cache->mailboxes(A)).at(0).unread, 1);
  EXPECT_EQ(await(cache->mailboxByRole(A, MailboxRole::archive))->path, "a");
  EXPECT_EQ(await(cache->mailboxByRole(A, MailboxRole::trash)), std::nullopt);
  EXPECT_EQ(await(cache->mailboxes(A)).last().role, MailboxRole::other);
}

TEST_F(MailCacheTest, bodiesRoundTripTrackLastUseAndSizeInUtf8Bytes) {
  const MessageRef ref{A, "INBOX", 5};
  const MessageBody body{"<p>Привет</p>",
                         std::nullopt,
                         {AttachmentInfo{"2", "счёт.pdf", "application/pdf", 1024},
                          AttachmentInfo{"3", "a.txt", "text/plain", std::nullopt}}};
  await(cache->saveBody(ref, body));
  EXPECT_EQ(await(cache->body(ref)), body);
  EXPECT_EQ(await(cache->body(MessageRef{A, "INBOX", 6})), std::nullopt);

  // Moves the clock away from the time of saving, so the check on sizes passes only if touchBody
  // stored the new time.
  clock.advance(std::chrono::seconds(10));
  await(cache->touchBody(ref));
  const QList<BodySize> sizes = await(cache->bodySizes());
  ASSERT_EQ(sizes.size(), 1);
  const qint64 attachmentsJson = await(database->run([](SqliteConnection &c) {
    auto st = c.prepare("SELECT LENGTH(attachments_json) FROM bodies");
    st.step();
    return st.integer(0);
  }));
  // The html is 13 characters but 19 bytes, as its six Cyrillic letters take two bytes each; a
  // size counted in characters would fail here.
  EXPECT_EQ(sizes[0], (BodySize{QString("<p>Привет</p>").toUtf8().size() + attachmentsJson, ref, clock.nowMs()}));

  await(cache->saveBody(MessageRef{A, "INBOX", 6}, MessageBody{}));
  await(cache->deleteBodies({ref}));
  EXPECT_EQ(await(cache->bodySizes()).size(), 1);
  await(cache->clearBodies());
  EXPECT_EQ(await(cache->body(MessageRef{A, "INBOX", 6})), std::nullopt);
  EXPECT_TRUE(await(cache->bodySizes()).isEmpty());
  EXPECT_EQ(bumps, 0);
}

TEST_F(MailCacheTest, inlinePicturesAreKeptOnceWithTheirBodyAndCountInItsSize) {
  const MessageRef ref{A, "INBOX", 5};
  const QByteArray logo(100'000, 'x');
  const MessageBody body{QString("<img src=\"cid:logo@x\">").repeated(1000),
                         std::nullopt,
                         {},
                         {InlinePart{"logo@x", "image/png", logo}, InlinePart{"Ъ@x", "image/gif", "GIF89a"}}};
  await(cache->saveBody(ref, body));
  EXPECT_EQ(await(cache->body(ref)), body);
  const QList<BodySize> sizes = await(cache->bodySizes());
  ASSERT_EQ(sizes.size(), 1);
  // The html is 22 characters repeated 1000 times, so the total lies between 122,000 and 123,000:
  // the picture counts once, however often the html refers to it. The slack covers the second
  // picture and the encoding.
  EXPECT_GT(sizes[0].bytes, body.html->size() + logo.size());
  EXPECT_LT(sizes[0].bytes, body.html->size() + logo.size() + 1000);

  // A folder refilled under a new UIDVALIDITY keeps the pictures with the body.
  sql("UPDATE bodies SET uid = 9");
  EXPECT_EQ(await(cache->body(MessageRef{A, "INBOX", 9})), body);
  // A blob that does not decode makes the read throw instead of giving a body without its
  // pictures.
  sql("UPDATE bodies SET inline_parts = X'0105'");
  EXPECT_THROW(await(cache->body(MessageRef{A, "INBOX", 9})), std::runtime_error);
}

TEST_F(MailCacheTest, malformedAttachmentListMakesThatBodyFail) {
  await(cache->saveBody(MessageRef{A, "INBOX", 1}, MessageBody{}));
  sql("UPDATE bodies SET attachments_json = '[{\"fetchId\": 1'");
  EXPECT_THROW(await(cache->body(MessageRef{A, "INBOX", 1})), std::runtime_error);
}

TEST_F(MailCacheTest, contactsCountEverySendingByAddressWhateverItsCase) {
  // The later time is recorded first, so last_at must keep the greater value, 2000, and not that
  // of the last call.
  const QDateTime later = QDateTime::fromMSecsSinceEpoch(2000);
  const QDateTime earlier = QDateTime::fromMSecsSinceEpoch(1000);
  // The same address in two spellings within one call counts twice, and the entry with an empty
  // address leaves no row. With the second call that makes 3.
  await(cache->recordSentTo(
      {MailContact{"Anna@X.ru", "Анна"}, MailContact{"anna@x.ru", std::nullopt}, MailContact{"", "Никто"}}, later));
  await(cache->recordSentTo({MailContact{"ANNA@x.ru", std::nullopt}}, earlier));
  const auto row = await(database->run([](SqliteConnection &c) {
    auto st = c.prepare("SELECT email, name, sent_count, last_at FROM contacts");
    QStringList rows;
    while (st.step())
      rows << QStringLiteral("%1 %2 %3 %4").arg(st.text(0), st.text(1)).arg(st.integer(2)).arg(st.integer(3));
    return rows;
  }));
  EXPECT_EQ(row, QStringList{"anna@x.ru Анна 3 2000"}) << "the name survives none, last_at never goes back";
  EXPECT_EQ(await(cache->knownCorrespondents()), QSet<QString>{"anna@x.ru"});
}

TEST_F(MailCacheTest, suggestionsMatchWildcardsLiterallyAndNamesInAnyCase) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(1000);
  await(cache->recordSentTo(
      {MailContact{"ann_b@x.ru", {}}, MailContact{"annab@x.ru", {}}, MailContact{"boss@corp.ru", "АННА Петрова"}}, at));
  auto emails = [&](const char *text) {
    QStringList result;
    for (const MailContact &c : await(cache->suggestContacts(QString::fromUtf8(text)))) result << c.email;
    return result;
  };
  // Unescaped, the underscore is LIKE's any-character sign and annab would be found as well; the
  // percent sign below would find everyone.
  EXPECT_EQ(emails("ann_"), QStringList{"ann_b@x.ru"});
  EXPECT_EQ(emails("анна"), QStringList{"boss@corp.ru"});
  EXPECT_EQ(emails("Петрова"), QStringList{"boss@corp.ru"});
  EXPECT_EQ(emails("%"), QStringList{});

  QList<MailContact> many;
  for (int i = 0; i < 8; ++i) many << MailContact{QStringLiteral("p%1@many.ru").arg(i), {}};
  await(cache->recordSentTo(many, at));
  // The eight contacts share one time, so the second sending, not a newer date, is what puts p7
  // first. The list stops at 6 of the 8.
  await(cache->recordSentTo({MailContact{"p7@many.ru", {}}}, at));
  const QStringList top = emails("many");
  EXPECT_EQ(top.size(), 6);
  EXPECT_EQ(top.first(), "p7@many.ru");
}

TEST_F(MailCacheTest, rulesReadBackByWireNamesAndAFailedReplacementKeepsTheOldOnes) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(5000, QTimeZone::utc());
  await(cache->replaceRules({SenderRule{"x.ru", SenderRuleKind::domain, MailCategory::codes, at},
                             SenderRule{"a@y.ru", SenderRuleKind::address, MailCategory::spam, at.addSecs(1)}}));
  EXPECT_EQ(bumps, 1);
  // Neither the kind nor the category is a known name; the row reads back as an address rule for
  // important.
  sql("INSERT INTO sender_rules VALUES ('wildcard', 'z@z.ru', 'junkish', 1)");
  const QList<SenderRule> rules = await(cache->rules());
  ASSERT_EQ(rules.size(), 3);
  // Comparing rules leaves updatedAt out, as these expected values have none; the time gets its
  // own check below. The order is not that of insertion, where x.ru came first.
  EXPECT_EQ(rules[0], (SenderRule{"a@y.ru", SenderRuleKind::address, MailCategory::spam, {}}));
  EXPECT_EQ(rules[1], (SenderRule{"x.ru", SenderRuleKind::domain, MailCategory::codes, {}}));
  EXPECT_EQ(rules[1].updatedAt, at);
  EXPECT_EQ(rules[2], (SenderRule{"z@z.ru", SenderRuleKind::address, MailCategory::important, {}}));

  const SenderRule twice{"q.ru", SenderRuleKind::domain, MailCategory::codes, at};
  // The repeated rule makes the replacement fail, and all of it has to be undone: the three old
  // rules remain and the counter is not raised.
  EXPECT_THROW(await(cache->replaceRules({twice, twice})), std::runtime_error);
  EXPECT_EQ(await(cache->rules()).size(), 3);
  EXPECT_EQ(bumps, 1);
}

} // namespace
} // namespace olvik::test
