/*
 * Runs CallingMailRemote against a scripted function instead of a relay, checking what it sends
 * and how it reads what comes back. ScriptedCall records each operation with its dumped arguments
 * and replies with whatever answer holds, so a test sets answer before it makes the call. The
 * first test covers the requests; the others feed in well-formed and malformed answers. A
 * malformed answer is expected to surface as std::runtime_error, while an exception from the call
 * itself must arrive unchanged.
 */
#include "remote/calling_mail_remote.h"

#include "support/coro_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using olvik::test::await;

namespace olvik {
namespace {

using json::Json;

// Stands in for the relay gateway: records each call and answers from a script.
struct ScriptedCall {
  struct Call {
    QString operation;
    std::string arguments; // dumped, so key order is compared too
  };
  std::vector<Call> calls;
  Json answer;

  // The returned function keeps a pointer to this object, so the ScriptedCall has to outlive the
  // remote and stay where it is. The tests declare it first for that reason. Its parameters are
  // taken by value so that they live in the coroutine's own frame.
  RemoteCall function() {
    return [this](QString operation, Json arguments) -> QCoro::Task<Json> {
      // Recorded before the answer is given, so a call counts even when the remote then rejects
      // its answer.
      calls.push_back({operation, arguments.dump()});
      co_return Json(answer); // a copy: the script may answer again
    };
  }
};

TEST(CallingMailRemote, everyOperationSendsItsNameAndExactArgumentMap) {
  ScriptedCall relay;
  CallingMailRemote remote(relay.function());
  // The answer in each row has a shape the operation can read, so that the request is the only
  // thing under test.
  struct Row {
    std::function<void()> invoke;
    Json answer;
    const char *operation;
    const char *arguments;
  };
  const QString inbox = QStringLiteral("INBOX");
  // Values go out as given: the search text keeps its outer spaces, and an empty UID list or an
  // empty query still makes a call. Message bytes travel as base64, where the tail 0D 0A FF
  // becomes "DQr/", and append sends seen as true when the caller does not mention it. 4294967295
  // is the largest UID and must not wrap to a negative number.
  const Row rows[] = {
      {[&] { await(remote.folders()); }, Json::array(), "folders", "{}"},
      {[&] { await(remote.status("Входящие/Архив")); }, Json::object(), "status", R"({"path":"Входящие/Архив"})"},
      {[&] {
         await(remote.setFlag(inbox, {3, 4294967295}, MailFlag::flagged, false));
       },
       Json(), "setFlag", R"({"path":"INBOX","uids":[3,4294967295],"flag":"flagged","value":false})"},
      {[&] { await(remote.setFlag(inbox, {7}, MailFlag::seen, true)); }, Json(), "setFlag",
       R"({"path":"INBOX","uids":[7],"flag":"seen","value":true})"},
      {[&] { await(remote.uidsSince(inbox, 101)); }, Json::array(), "uidsSince", R"({"path":"INBOX","uid":101})"},
      {[&] { await(remote.latestUids(inbox, 50)); }, Json::array(), "latestUids", R"({"path":"INBOX","count":50})"},
      {[&] { await(remote.recentRecipients("Sent", 200)); }, Json::array(), "recentRecipients",
       R"({"path":"Sent","count":200})"},
      {[&] { await(remote.containsMessageId("Sent", "<a\"b@x>")); }, Json(true), "containsMessageId",
       R"({"path":"Sent","messageId":"<a\"b@x>"})"},
      {[&] { await(remote.append("Sent", QByteArray("Subject: x\r\n\r\n\xff"))); }, Json(), "append",
       R"({"path":"Sent","message":"U3ViamVjdDogeA0KDQr/","seen":true})"},
      {[&] { await(remote.attachment(inbox, 9, "2.1")); }, Json(""), "attachment",
       R"({"path":"INBOX","uid":9,"fetchId":"2.1"})"},
      {[&] { await(remote.body(inbox, 9, 0)); }, Json::object(), "body", R"({"path":"INBOX","uid":9,"size":0})"},
      {[&] {
         await(remote.deleteForever("Trash", {1, 2}));
       },
       Json(), "deleteForever", R"({"path":"Trash","uids":[1,2]})"},
      {[&] { await(remote.move(inbox, {5}, "Spam")); }, Json(), "move",
       R"({"path":"INBOX","uids":[5],"target":"Spam"})"},
      {[&] { await(remote.flags(inbox, 1)); }, Json::object(), "flags", R"({"path":"INBOX","fromUid":1})"},
      {[&] {
         await(remote.summaries(inbox, {10, 11}));
       },
       Json::array(), "summaries", R"({"path":"INBOX","uids":[10,11]})"},
      {[&] { await(remote.summaries(inbox, {})); }, Json::array(), "summaries", R"({"path":"INBOX","uids":[]})"},
      {[&] { await(remote.searchText(inbox, "  счёт \"2024\" ")); }, Json::array(), "searchText",
       R"({"path":"INBOX","query":"  счёт \"2024\" "})"},
      {[&] { await(remote.searchText(inbox, "")); }, Json::array(), "searchText", R"({"path":"INBOX","query":""})"},
      {[&] { await(remote.uidsBefore(inbox, 1)); }, Json::array(), "uidsBefore", R"({"path":"INBOX","uid":1})"},
      {[&] { await(remote.deleteForever(inbox, {})); }, Json(), "deleteForever", R"({"path":"INBOX","uids":[]})"},
  };
  for (const Row &row : rows) {
    // One relay serves all rows, so the record is emptied to make index 0 belong to this row.
    relay.calls.clear();
    relay.answer = row.answer;
    row.invoke();
    // Asserted, not just expected, because the next lines read the first element. It also shows
    // that one operation makes exactly one call.
    ASSERT_EQ(relay.calls.size(), 1u) << row.operation;
    EXPECT_EQ(relay.calls[0].operation, QString::fromLatin1(row.operation));
    EXPECT_EQ(relay.calls[0].arguments, row.arguments) << row.operation;
  }
}

// These four operations return nothing, so even null or an unexpected object must not turn a
// finished change into an error.
TEST(CallingMailRemote, unreadAnswersMayBeAnything) {
  ScriptedCall relay;
  CallingMailRemote remote(relay.function());
  for (const Json &answer : {Json(), Json("ok"), Json::parse(R"({"moved":1})"), Json::array()}) {
    relay.answer = answer;
    EXPECT_NO_THROW(await(remote.setFlag("INBOX", {1}, MailFlag::answered, true)));
    EXPECT_NO_THROW(await(remote.append("INBOX", "x")));
    EXPECT_NO_THROW(await(remote.deleteForever("INBOX", {1})));
    EXPECT_NO_THROW(await(remote.move("INBOX", {1}, "Archive")));
  }
}

// The answer is parsed from text so that number forms such as 5.0 or 1.2e1 reach the reader as
// JSON holds them. The UID passed in has no influence on the answer.
QList<qint64> uidsFor(const char *answer) {
  ScriptedCall relay;
  relay.answer = Json::parse(answer);
  CallingMailRemote remote(relay.function());
  return await(remote.uidsSince("INBOX", 1));
}

// Valid UIDs run from 1 to 4294967295, and the order of the answer is kept.
TEST(CallingMailRemote, uidArraysAreNumbersMadeIntegersWithinTheUidRange) {
  EXPECT_EQ(uidsFor("[]"), QList<qint64>{});
  EXPECT_EQ(uidsFor("[3, 1, 2]"), (QList<qint64>{3, 1, 2}));
  // Fractions are cut off, so 6.7 becomes 6, and 1.2e1 is simply 12.
  EXPECT_EQ(uidsFor("[5.0, 6.7, 1.2e1]"), (QList<qint64>{5, 6, 12}));
  EXPECT_EQ(uidsFor("[4294967295, 1]"), (QList<qint64>{4294967295, 1}));
  // One bad element refuses the whole list. 0.5 fails because it is cut to 0, below the range. The
  // huge values must be caught before conversion: 18446744073709551615 would become -1 in a signed
  // 64-bit integer, and 1e300 fits in none.
  for (const char *bad : {"{}", "null", "\"1,2\"", "[1, \"2\"]", "[1, null]", "[[1]]", "[true]", "[0]", "[-1]", "[0.5]",
                          "[4294967296]", "[18446744073709551615]", "[1e300]", "[-9223372036854775808]"})
    EXPECT_THROW(uidsFor(bad), std::runtime_error) << bad;

  // The other three UID answers are read the same way.
  ScriptedCall relay;
  relay.answer = Json::parse("[2.5]");
  CallingMailRemote remote(relay.function());
  EXPECT_EQ(await(remote.latestUids("INBOX", 10)), QList<qint64>{2});
  EXPECT_EQ(await(remote.searchText("INBOX", "x")), QList<qint64>{2});
  EXPECT_EQ(await(remote.uidsBefore("INBOX", 10)), QList<qint64>{2});
  relay.answer = Json::parse("[0]");
  EXPECT_THROW(await(remote.latestUids("INBOX", 10)), std::runtime_error);
  EXPECT_THROW(await(remote.searchText("INBOX", "x")), std::runtime_error);
  EXPECT_THROW(await(remote.uidsBefore("INBOX", 10)), std::runtime_error);
}

TEST(CallingMailRemote, flagsAreReadByDecimalUidKeyAndExactlyTrueValues) {
  ScriptedCall relay;
  CallingMailRemote remote(relay.function());
  relay.answer = Json::object();
  EXPECT_TRUE(await(remote.flags("INBOX", 1)).isEmpty());

  // Only the JSON value true sets a flag, so the text "true" and the number 1 leave theirs unset,
  // and an empty object means no flags at all.
  relay.answer = Json::parse(R"({"7":{"seen":true,"flagged":"true","answered":1},
                                 "4294967295":{"flagged":true,"answered":true},"12":{}})");
  // FlagState is filled in the order seen, flagged, answered.
  const QMap<qint64, FlagState> expected{
      {7, FlagState{true, false, false}}, {12, FlagState{}}, {4294967295, FlagState{false, true, true}}};
  EXPECT_EQ(await(remote.flags("INBOX", 1)), expected);

  // A key must be plain decimal digits within the UID range, so a sign, a space or ".0" is
  // refused. The values inside an entry are read leniently, but the entry itself has to be an
  // object.
  for (const char *bad :
       {R"([])", R"(null)", R"({"x":{}})", R"({"":{}})", R"({"+7":{}})", R"({" 7":{}})", R"({"7.0":{}})", R"({"0":{}})",
        R"({"4294967296":{}})", R"({"99999999999":{}})", R"({"-1":{}})", R"({"7":true})", R"({"7":null})"}) {
    relay.answer = Json::parse(bad);
    EXPECT_THROW(await(remote.flags("INBOX", 1)), std::runtime_error) << bad;
  }
}

// No answer is an error here: whatever is not the boolean true, even an array that contains it,
// means the message was not found.
TEST(CallingMailRemote, containsMessageIdIsTrueOnlyForTheBooleanTrue) {
  ScriptedCall relay;
  CallingMailRemote remote(relay.function());
  const std::pair<Json, bool> rows[] = {{Json(true), true}, {Json(false), false}, {Json("true"), false},
                                        {Json(1), false},   {Json(), false},      {Json::parse("[true]"), false}};
  for (const auto &[answer, found] : rows) {
    relay.answer = answer;
    EXPECT_EQ(await(remote.containsMessageId("Sent", "<id@x>")), found) << answer.dump();
  }
}

TEST(CallingMailRemote, attachmentIsStrictBase64Text) {
  ScriptedCall relay;
  CallingMailRemote remote(relay.function());
  // The first twelve characters hold the nine bytes up to the line feed, and "/w==" holds the
  // single byte 0xff, which shows that binary content survives.
  relay.answer = "JVBERi0xLjQK/w==";
  EXPECT_EQ(await(remote.attachment("INBOX", 1, "2")), QByteArray("%PDF-1.4\n\xff"));
  // Empty text is a valid attachment of zero bytes, not a missing answer.
  relay.answer = "";
  EXPECT_EQ(await(remote.attachment("INBOX", 1, "2")), QByteArray());
  // Refused in turn: missing padding, a space inside, the URL-safe "_" in place of "/", and three
  // answers that are not text.
  for (const Json &bad : {Json("JVBERi0xLjQK/w"), Json("JVBE Ri0x"), Json("JVBERi0xLjQK_w=="), Json(), Json(12),
                          Json::parse(R"({"data":"JVBE"})")}) {
    relay.answer = bad;
    EXPECT_THROW(await(remote.attachment("INBOX", 1, "2")), std::runtime_error) << bad.dump();
  }
}

TEST(CallingMailRemote, foldersReadPathAndNameStrictlyAndRoleLeniently) {
  ScriptedCall relay;
  CallingMailRemote remote(relay.function());
  // A missing role and an unknown one such as "outbox" both read as other, so the folder is still
  // listed.
  relay.answer = Json::parse(R"([{"path":"INBOX","name":"INBOX","role":"inbox"},
                                 {"path":"Lists/Rust","name":"Rust"},
                                 {"path":"X","name":"X","role":"outbox"}])");
  const QList<RemoteFolder> expected{{"INBOX", "INBOX", MailboxRole::inbox},
                                     {"Lists/Rust", "Rust", MailboxRole::other},
                                     {"X", "X", MailboxRole::other}};
  EXPECT_EQ(await(remote.folders()), expected);
  // Without a text path and name the whole list is refused; the faulty folder is not skipped.
  for (const char *bad : {R"({"path":"INBOX","name":"INBOX"})", R"([{"path":"INBOX"}])", R"([{"name":"INBOX"}])",
                          R"([{"path":1,"name":"x"}])", R"(["INBOX"])", R"(null)"}) {
    relay.answer = Json::parse(bad);
    EXPECT_THROW(await(remote.folders()), std::runtime_error) << bad;
  }
}

TEST(CallingMailRemote, objectAnswersAreReadWithTheValueTypesJson) {
  ScriptedCall relay;
  CallingMailRemote remote(relay.function());

  // 42.0 is accepted as the integer 42. FolderStatus is filled in the order uidValidity, uidNext,
  // exists.
  relay.answer = Json::parse(R"({"uidValidity":17,"uidNext":42.0,"exists":3})");
  EXPECT_EQ(await(remote.status("INBOX")), (FolderStatus{17, 42, 3}));
  relay.answer = Json::array();
  EXPECT_THROW(await(remote.status("INBOX")), std::runtime_error);

  // The html key is missing and must read as absent, and the fractional size 750.9 is cut to 750.
  relay.answer = Json::parse(R"({"plain":"Привет","attachments":[{"fetchId":"2","fileName":"a.pdf",
                                 "mediaType":"application/pdf","size":750.9}]})");
  const MailBody body = await(remote.body("INBOX", 3, 1024));
  EXPECT_EQ(body.html, std::nullopt);
  EXPECT_EQ(body.plain, u"Привет");
  ASSERT_EQ(body.attachments.size(), 1);
  EXPECT_EQ(body.attachments[0].size, 750);
  relay.answer = Json("<html>");
  EXPECT_THROW(await(remote.body("INBOX", 3, 0)), std::runtime_error);

  relay.answer = Json::parse(R"([{"recipients":[{"email":"a@b.ru","name":"Анна"}],"date":1700000000000}])");
  const QList<SentEnvelope> envelopes = await(remote.recentRecipients("Sent", 200));
  ASSERT_EQ(envelopes.size(), 1);
  EXPECT_EQ(envelopes[0].recipients.value(0).email, u"a@b.ru");
  EXPECT_EQ(envelopes[0].date.toMSecsSinceEpoch(), 1700000000000);
  // An envelope without a date is refused, although an empty recipient list is present.
  relay.answer = Json::parse(R"([{"recipients":[]}])");
  EXPECT_THROW(await(remote.recentRecipients("Sent", 200)), std::runtime_error);
}

TEST(CallingMailRemote, summariesAreReadWholeAndTheirUidsChecked) {
  ScriptedCall relay;
  CallingMailRemote remote(relay.function());
  MailSummary summary;
  summary.uid = 4294967295;
  summary.from = MailContact{"news@shop.ru", "Магазин"};
  summary.subject = "Скидки";
  summary.date = QDateTime::fromMSecsSinceEpoch(1700000000000);
  // The answer is made with the type's own toJson, so it is complete, and the cases below can
  // spoil the uid alone.
  relay.answer = Json::array({summary.toJson()});
  // then reduces the finished task to the subject. value(0) yields a default summary for an empty
  // list, so a failure shows as a mismatch and not as an out-of-range read.
  EXPECT_EQ(
      await(remote.summaries("INBOX", {4294967295}).then([](QList<MailSummary> s) { return s.value(0).subject; })),
      u"Скидки");

  // Both values lie one step outside the valid range. The bad entry follows a good one, which
  // shows that a single wrong UID refuses the entire answer.
  for (const qint64 uid : {qint64(0), qint64(4294967296)}) {
    Json bad = summary.toJson();
    bad["uid"] = uid;
    relay.answer = Json::array({summary.toJson(), bad});
    EXPECT_THROW(await(remote.summaries("INBOX", {1, 2})), std::runtime_error) << uid;
  }
  // A valid uid alone is not enough; a summary lacking its other required fields fails.
  relay.answer = Json::parse(R"([{"uid":5}])");
  EXPECT_THROW(await(remote.summaries("INBOX", {5})), std::runtime_error);
}

TEST(CallingMailRemote, failuresOfTheCallPassThroughUnchanged) {
  // A type of its own lets EXPECT_THROW notice if the remote caught the error and threw a
  // different runtime_error instead.
  struct RelayGone : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // The co_return after the throw is never reached, yet it is what makes the lambda a coroutine.
  // The exception is therefore stored in the task and rethrown on await, as with a call that fails
  // while running.
  CallingMailRemote remote([](QString, Json) -> QCoro::Task<Json> {
    throw RelayGone("mail_timeout");
    co_return Json();
  });
  EXPECT_THROW(await(remote.folders()), RelayGone);
  EXPECT_THROW(await(remote.move("INBOX", {1}, "Trash")), RelayGone);
}

TEST(CallingMailRemote, answerErrorsNeverQuoteTheAnswer) {
  ScriptedCall relay;
  CallingMailRemote remote(relay.function());
  // The text has 22 characters and no padding, so the strict base64 reader refuses it.
  relay.answer = "cGFzc3dvcmQ9aHVudGVyMg";
  try {
    await(remote.attachment("INBOX", 1, "2"));
    // Without this, an answer that was wrongly accepted would let the test pass without checking
    // any message.
    FAIL();
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()).find("cGFzc3dvcmQ9aHVudGVyMg"), std::string::npos) << e.what();
  }
}

} // namespace
} // namespace olvik
