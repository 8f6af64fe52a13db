/*
 * Pins how a mail summary is built, stored as JSON and turned into inputs for mail classification.
 * Contacts are cleaned first, a filled sample record then goes through JSON and back, and the same
 * sample supplies the signals that the caller completes with its own facts. The last table covers
 * the choice of a thread key from message identifiers.
 */
#include "summary/mail_summary.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using json::Json;

// A non-empty name wins. A null string counts as no name, just like nullopt, and then the part
// before "@" is shown. If nothing stands before "@", or there is no "@", the whole address is
// used.
TEST(MailContactTest, displayName) {
  const std::tuple<const char *, std::optional<QString>, const char *> rows[] = {
      {"ivan@example.org", QStringLiteral("Иван"), "Иван"},
      {"ivan@example.org", QString(), "ivan"},
      {"ivan@example.org", std::nullopt, "ivan"},
      {"@example.org", std::nullopt, "@example.org"},
      {"", std::nullopt, ""},
      {"plain", std::nullopt, "plain"},
  };
  for (const auto &[email, name, expected] : rows)
    EXPECT_EQ(MailContact({QString::fromUtf8(email), name}).displayName(), QString::fromUtf8(expected)) << email;
}

// The address is trimmed and lower-cased, while the name keeps its case and loses its quotes, even
// a single opening one. A name that is blank inside its quotes becomes nullopt, not an empty
// string.
TEST(MailContactTest, fromAddressCleansNameAndAddress) {
  EXPECT_EQ(MailContact::fromAddress(" Ivan@Example.ORG ", R"( "Иван Петров" )"),
            (MailContact{"ivan@example.org", QStringLiteral("Иван Петров")}));
  EXPECT_EQ(MailContact::fromAddress("a@b.c", R"( "" )"), (MailContact{"a@b.c", std::nullopt}));
  EXPECT_EQ(MailContact::fromAddress("a@b.c", R"("Quoted)"), (MailContact{"a@b.c", QStringLiteral("Quoted")}));
}

// Fills nearly every field so that a lost one breaks the round trip. inReplyTo stays unset to show
// that absent optionals are not written, and the uid is the largest 32-bit value, which a signed
// 32-bit reader would spoil.
MailSummary sample() {
  MailSummary s;
  s.uid = 4294967295;
  s.messageId = "<m1@example.org>";
  s.threadId = "gm:1785";
  s.from = {"shop@example.org", QStringLiteral("Магазин «Ромашка»")};
  s.to = {{"me@example.org", std::nullopt}};
  s.cc = {{"a@example.org", "A"}, {"b@example.org", std::nullopt}};
  s.replyTo = MailContact{"reply@example.org", std::nullopt};
  s.subject = QStringLiteral("Скидки недели");
  s.preview = QStringLiteral("Только до воскресенья…");
  s.date = QDateTime::fromMSecsSinceEpoch(1'700'000'123'456);
  s.seen = true;
  s.answered = true;
  s.hasAttachments = true;
  s.size = 20480;
  s.signalHeaders = {{"list-id", "<news.example.org>"}, {"precedence", "bulk"}};
  s.labels = {"\\Inbox", QStringLiteral("Покупки")};
  return s;
}

TEST(MailSummaryTest, jsonRoundTripKeepsEverything) {
  const MailSummary s = sample();
  const Json json = s.toJson();
  EXPECT_EQ(json["date"], 1'700'000'123'456);
  EXPECT_FALSE(json.contains("inReplyTo"));
  EXPECT_EQ(json["uid"], 4294967295LL);
  EXPECT_EQ(MailSummary::fromJson(Json::parse(json.dump())), s);
  // Checked separately because QDateTime equality compares instants and would not notice a
  // different time spec.
  EXPECT_EQ(MailSummary::fromJson(json).date.timeSpec(), Qt::LocalTime);
}

// Comparing the dumped text fixes the key order as well as the values. Unset optionals leave no
// key, but empty lists, the empty header map and false flags are still written.
TEST(MailSummaryTest, jsonWritesTheWireKeysInOrder) {
  MailSummary s;
  s.uid = 7;
  s.date = QDateTime::fromMSecsSinceEpoch(1000);
  EXPECT_EQ(s.toJson().dump(), R"({"uid":7,"from":{"email":""},"to":[],"cc":[],"subject":"","preview":"","date":1000,)"
                               R"("seen":false,"flagged":false,"answered":false,"hasAttachments":false,"size":0,)"
                               R"("signalHeaders":{},"labels":[]})");
}

// 12.0 is accepted as the integer 12, and null means the same as a missing key. Missing text,
// lists and sizes fall back to empty or zero.
TEST(MailSummaryTest, fromJsonFillsDefaultsAndReadsLoosely) {
  const MailSummary s = MailSummary::fromJson(
      Json::parse(R"({"uid": 12.0, "from": {"email": "x@y.z"}, "date": 5, "seen": 1, "flagged": true,
                      "replyTo": null, "messageId": null})"));
  EXPECT_EQ(s.uid, 12);
  EXPECT_FALSE(s.seen) << "only an exact true counts";
  EXPECT_TRUE(s.flagged);
  EXPECT_EQ(s.subject, "");
  EXPECT_EQ(s.size, 0);
  EXPECT_TRUE(s.to.isEmpty());
  EXPECT_TRUE(s.labels.isEmpty());
  EXPECT_FALSE(s.replyTo);
  EXPECT_FALSE(s.messageId);
}

// The uid, the sender's email and a numeric date are required. Optional fields may be absent, but
// a present one of the wrong type rejects the whole record, as does one bad contact in a list.
TEST(MailSummaryTest, fromJsonRejectsBadRecords) {
  const char *rows[] = {
      R"({"from": {"email": "x"}, "date": 1})",
      R"({"uid": "1", "from": {"email": "x"}, "date": 1})",
      R"({"uid": 1, "date": 1})",
      R"({"uid": 1, "from": {"name": "x"}, "date": 1})",
      R"({"uid": 1, "from": {"email": "x"}})",
      R"({"uid": 1, "from": {"email": "x"}, "date": "2024-01-01"})",
      R"({"uid": 1, "from": {"email": "x"}, "date": 1, "to": [{"name": "no email"}]})",
      R"({"uid": 1, "from": {"email": "x"}, "date": 1, "subject": 5})",
      R"({"uid": 1, "from": {"email": "x"}, "date": 1, "signalHeaders": {"a": 1}})",
      R"({"uid": 1, "from": {"email": "x"}, "date": 1, "labels": "x"})",
      R"([1])",
  };
  for (const char *row : rows) EXPECT_THROW(MailSummary::fromJson(Json::parse(row)), std::runtime_error) << row;
}

TEST(MailSummaryTest, signalsCarryTheSummaryAndTheCallersFacts) {
  const MailSummary s = sample();
  // The own address appears only in cc, so cc counts as being addressed. The recipient count of 3
  // is one "to" plus two "cc".
  const MailSignals mine = s.signals(true, false, {"b@example.org"});
  EXPECT_EQ(mine.sender(), "shop@example.org");
  EXPECT_EQ(mine.subject(), s.subject);
  EXPECT_EQ(mine.preview(), s.preview);
  EXPECT_EQ(mine.header(u"precedence"), "bulk");
  EXPECT_EQ(mine.labels(), s.labels);
  EXPECT_TRUE(mine.inJunk());
  EXPECT_FALSE(mine.knownCorrespondent());
  EXPECT_TRUE(mine.addressedToMe());
  EXPECT_EQ(mine.recipientCount(), 3);
  EXPECT_FALSE(s.signals(false, true, {"B@example.org", "other@example.org"}).addressedToMe())
      << "own addresses are compared exactly";
}

// The columns are tried in the order gmail, references, inReplyTo, messageId, and blank ones are
// passed over. From a list the first identifier is taken: "<c@x> <d@x>" gives "<c@x>", and without
// brackets "  a@x  b@y" gives "a@x".
TEST(ThreadKeyTest, table) {
  using O = std::optional<QString>;
  struct Row {
    O gmail, inReplyTo, messageId, references, expected;
  };
  const Row rows[] = {
      {"123", "<a@x>", "<b@x>", "<c@x>", "gm:123"},
      {"", "<a@x>", "<b@x>", "<c@x> <d@x>", "<c@x>"},
      {std::nullopt, "<a@x>", "<b@x>", "  <c@x>\r\n <d@x>", "<c@x>"},
      {std::nullopt, "  a@x  b@y", "<b@x>", std::nullopt, "a@x"},
      {std::nullopt, "   ", "<b@x>", "", "<b@x>"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", " ", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, "bare-id@x", "<>", "<>"},
  };
  for (const Row &row : rows)
    EXPECT_EQ(threadKey(row.gmail, row.inReplyTo, row.messageId, row.references), row.expected)
        << row.references.value_or("-").toStdString();
}

} // namespace
} // namespace olvik
