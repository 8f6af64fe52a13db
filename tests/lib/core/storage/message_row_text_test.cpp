/*
 * Stores summaries made of awkward texts and checks that the message rows hold the same bytes as
 * Qt's or the JSON library's own conversion. Each test gives its records rising uids, stores them
 * through the fixture and reads the columns back in uid order, so that row i belongs to record i.
 * The expected bytes are worked out here by the plain route, and the same summary also goes
 * through MessageRowText::fill directly. A failure in both comparisons points at the writer, a
 * failure in the stored row alone at the storing.
 */
#include "core/storage/message_row_text.h"

#include "lib/core/storage/mail_cache_fixture.h"
#include "util/json_fields.h"

using olvik::test::await;

namespace olvik::test {
namespace {

constexpr qint64 kT = 1'700'000'000'000;
const QString A = QStringLiteral("acc-1");

// The search text and the sender address are written as UTF-8 straight from
// the summary; they must be byte for byte what Qt's lower-casing and UTF-8
// give, which the sender look-up and the search queries are made with.
TEST_F(MailCacheTest, searchTextAndSenderAreStoredExactlyAsQtLowerCasesThem) {
  // Half of a surrogate pair has no UTF-8 form of its own, so the writer must put the same
  // substitute as Qt does.
  const QString loneHigh(QChar(0xD800));
  const QString loneLow(QChar(0xDC00));
  const QString deseret = QString::fromUcs4(U"\U00010400\U00010428"); // capital and small, beyond the basic plane
  struct Case {
    QString subject;
    std::optional<QString> name;
    QString email;
    QString preview;
  };
  // The rows cover letters that change length in lower case (İ becomes i and a combining dot), a
  // no-break space and an em space to trim, a pair beyond the basic plane, and a low half before a
  // high one, which must not be joined. A missing name and an empty one both occur.
  const QList<Case> cases{
      {"Ваш ЗАКАЗ №5 Straße ÄÖÜ", "Анна Ёлкина", "  Shop@Example.ORG ", "Привет, МИР! ΟΔΟΣ"},
      {"İstanbul İİ", std::nullopt, "\u00A0\tİ@x.TR\u2003", "ǅ ǈ ǋ ǲ ß ẞ"},
      {deseret + u'x', deseret, deseret + "@x.ru", u'A' + loneHigh + u'B' + loneLow + loneHigh},
      {"", "", "", ""},
      {loneHigh, std::nullopt, "a@b" + loneLow, QString(QChar(u'\0')) + "NUL\x7F\x01"},
      {"Ｆｕｌｌ ｗｉｄｔｈ ＡＢＣ", "Ω Å K", "MIXED@ÄÖ.de", "Ⅻ Ⓐ 🄰"},
  };
  QList<ClassifiedSummary> records;
  for (qsizetype i = 0; i < cases.size(); ++i) {
    MailSummary s = summary(i + 1, kT, cases[i].subject, cases[i].email);
    s.from.name = cases[i].name;
    s.preview = cases[i].preview;
    records.append({classified(MailCategory::important), s});
  }
  store(A, "INBOX", MailboxRole::inbox, records);
  const auto stored = await(database->run([](SqliteConnection &c) {
    QList<std::pair<QByteArray, QByteArray>> out;
    // As hex, an embedded NUL cannot cut the text short on its way back. SQLite writes the digits
    // in upper case, hence toUpper() on the expected side.
    auto st = c.prepare("SELECT hex(from_email), hex(search_text) FROM messages ORDER BY uid");
    while (st.step()) out.append({st.text(0).toLatin1(), st.text(1).toLatin1()});
    return out;
  }));
  ASSERT_EQ(stored.size(), cases.size());
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const Case &row = cases[i];
    const QString email = row.email.trimmed().toLower();
    // A missing name adds nothing but keeps its separators: the row of empty texts gives three
    // spaces, not an empty string.
    const QString search =
        (row.subject + u' ' + row.name.value_or(QString()) + u' ' + email + u' ' + row.preview).toLower();
    EXPECT_EQ(stored[i].first, email.toUtf8().toHex().toUpper()) << i;
    EXPECT_EQ(stored[i].second, search.toUtf8().toHex().toUpper()) << i;
    MessageRowText text;
    text.fill(records[i].summary);
    EXPECT_EQ(QByteArray::fromStdString(text.fromEmail), email.toUtf8()) << i;
    EXPECT_EQ(QByteArray::fromStdString(text.search), search.toUtf8()) << i;
    // The look-up gets the address as it was written, with its blanks and capitals, and must still
    // find its own row. Exactly one uid is expected, so the addresses must stay distinct after
    // trimming and lower-casing.
    EXPECT_EQ(uidsOf(await(cache->fromSender(row.email))), QList<qint64>{i + 1}) << i;
  }
}

// The JSON columns are written straight from the summary's texts; they must be
// byte for byte what the JSON values dump, escapes and all.
TEST_F(MailCacheTest, jsonColumnsAreStoredExactlyAsTheJsonValuesDumpThem) {
  const QString loneHigh(QChar(0xD800));
  // These texts reach the different cases of JSON string writing: short escapes, numbered control
  // characters, characters left as they are, and halves of pairs. The NUL is built from a QChar
  // because fromUtf8 would stop at it in a literal.
  const QStringList texts{
      "plain",
      "Кириллица и Straße",
      "quote\" back\\slash /solidus",
      QString::fromUtf8("\b\f\n\r\t\x01\x1f\x7f end"),
      QString(QChar(u'\0')) + "nul",
      QString::fromUcs4(U"\U00010400 \U0001F600 \uFFFE\uFFFF"),
      "",
      loneHigh + "x",
      "x" + QString(QChar(0xDC00)),
  };
  QList<ClassifiedSummary> records;
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const QString &t = texts[i];
    MailSummary s = summary(i + 1, kT);
    s.to = {MailContact{t, t}, MailContact{"b@x.ru", std::nullopt}};
    s.cc = {MailContact{t, std::nullopt}};
    s.replyTo = MailContact{t, QStringLiteral("Имя")};
    s.signalHeaders = {{t, t}, {QStringLiteral("list-id"), t}};
    s.labels = {t, QStringLiteral("\\Important")};
    records.append({classified(MailCategory::important), s});
  }
  // Uid 100 sorts after the nine texts, so this row is read last, as it stands last in the
  // records.
  MailSummary empty = summary(100, kT); // no reply-to, nothing in the lists
  records.append({classified(MailCategory::important), empty});
  store(A, "INBOX", MailboxRole::inbox, records);
  const auto stored = await(database->run([](SqliteConnection &c) {
    QList<QStringList> out;
    auto st = c.prepare("SELECT hex(reply_to_json), hex(to_json), hex(cc_json), hex(headers_json), hex(labels_json) "
                        "FROM messages ORDER BY uid");
    while (st.step()) out.append({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4)});
    return out;
  }));
  ASSERT_EQ(stored.size(), records.size());
  const auto hex = [](const std::string &text) { return QByteArray::fromStdString(text).toHex().toUpper(); };
  MessageRowText text;
  for (qsizetype i = 0; i < records.size(); ++i) {
    const MailSummary &s = records[i].summary;
    json::Json headers = json::Json::object();
    for (auto it = s.signalHeaders.cbegin(); it != s.signalHeaders.cend(); ++it)
      headers[json::utf8(it.key())] = json::utf8(it.value());
    // hex() of a NULL is an empty string, so that is expected where there is no reply-to. An empty
    // set of headers is still written out, as {} or 7B7D.
    const QStringList expected{s.replyTo ? hex(s.replyTo->toJson().dump()) : QString(),
                               hex(contactsToJson(s.to).dump()), hex(contactsToJson(s.cc).dump()), hex(headers.dump()),
                               hex(json::stringListToJson(s.labels).dump())};
    EXPECT_EQ(stored[i], expected) << i;
    // The writer itself, row after row in one reused instance as a batch does.
    text.fill(s);
    // The last record is the empty one, so lists left over from the row before it would show here.
    EXPECT_EQ((QStringList{s.replyTo ? hex(text.replyTo) : QString(), hex(text.to), hex(text.cc), hex(text.headers),
                           hex(text.labels)}),
              expected)
        << i;
  }
}

} // namespace
} // namespace olvik::test
