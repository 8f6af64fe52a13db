/*
 * Turns push fields into a MailPush and compares what comes out field by field. One path goes
 * through the awaited MailPush::decode(), which asks a callback for the content key and tries to
 * open the sealed "enc" field made by test::sealPush. The other goes through the plain fromData()
 * and toData() pair, which knows nothing of keys. The tests settle which source wins for each
 * value: the sealed part, the clear fields, the visible texts or the fixed texts of the push type.
 */
#include "features/notifications/domain/mail_push.h"

#include "support/coro_test.h"
#include "support/push_seal.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

// Both keys are 32 bytes long, so the "wrong key" row fails on the key's content and not on its
// length.
const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray kOtherKey(32, 'x');

// Wraps a fixed answer as the callback decode() awaits; std::nullopt plays a device that holds no
// key. The coroutine reads key from the closure and not from its own frame, so the returned
// ContentKey has to outlive the task it started.
MailPush::ContentKey keyOf(std::optional<QByteArray> key) {
  return [key]() -> QCoro::Task<std::optional<QByteArray>> { co_return key; };
}

// Runs the coroutine to its end within one expression, so the tests can check a plain value.
// Visible texts that are left out count as absent, not as empty.
MailPush decode(PushFields data, std::optional<QByteArray> key, std::optional<QString> title = std::nullopt,
                std::optional<QString> body = std::nullopt) {
  return await(MailPush::decode(std::move(data), std::move(body), std::move(title), keyOf(std::move(key))));
}

std::string describe(const MailPush &push) {
  return pushDataToJson(push.toData()).dump() + " title=" + push.title.value_or("<none>").toStdString() +
         " body=" + push.body.value_or("<none>").toStdString();
}

// An "enc" that cannot be opened, for whatever reason, keeps the clear data
// and shows the fixed texts of its type instead of the visible ones.
TEST(MailPush, anUnopenedPayloadShowsTheFixedTextsOfItsType) {
  const QString sealedForOther = test::sealPush(R"({"title":"Тайна"})", kOtherKey);
  // Each row breaks the opening at another step: the key, the base64, the length (10 bytes), the
  // JSON shape ("[1]" opens but is an array) or the key size (16 bytes). "reauth" and "browser"
  // have texts of their own, while "mail" and the unknown "other" share the new-mail ones.
  const struct {
    const char *why;
    QString type;
    QString enc;
    std::optional<QByteArray> key;
    QString title;
    QString body;
  } rows[] = {
      {"wrong key", "reauth", sealedForOther, kKey, "Войдите в ящик снова", "Откройте Olvik"},
      {"no key yet", "reauth", test::sealPush(R"({"title":"Тайна"})", kKey), std::nullopt, "Войдите в ящик снова",
       "Откройте Olvik"},
      {"not base64", "browser", "%%%", kKey, "Почта открыта в браузере", "Откройте Olvik"},
      {"too short", "mail", QString::fromLatin1(QByteArray(10, 'a').toBase64()), kKey, "Olvik", "Новое письмо"},
      {"not an object", "mail", test::sealPush("[1]", kKey), kKey, "Olvik", "Новое письмо"},
      {"a key of another length", "other", test::sealPush("{}", kKey), QByteArray(16, 'k'), "Olvik", "Новое письмо"},
  };
  for (const auto &row : rows) {
    // Visible texts are passed in every row, so a result that shows them would fail the comparison
    // below.
    const MailPush push = decode({{"type", row.type}, {"accountId", "a1"}, {"enc", row.enc}}, row.key,
                                 QStringLiteral("Видимый заголовок"), QStringLiteral("Видимый текст"));
    EXPECT_EQ(push.title, row.title) << row.why;
    EXPECT_EQ(push.body, row.body) << row.why;
    EXPECT_EQ(push.accountId, QStringLiteral("a1")) << row.why;
  }
}

// Inner values replace clear ones of the same name and the rest of the clear data stays: "inner"
// wins over "outer", while "INBOX" is kept from outside.
TEST(MailPush, anOpenedPayloadIsLaidOverTheClearDataAndBringsItsOwnTexts) {
  const QString enc =
      test::sealPush(QStringLiteral(R"({"accountId":"inner","uid":"42","title":"Анна","code":"1234"})").toUtf8(), kKey);
  const MailPush push = decode({{"type", "mail"}, {"accountId", "outer"}, {"mailbox", "INBOX"}, {"enc", enc}}, kKey,
                               QStringLiteral("Видимый"), QStringLiteral("Видимый текст"));
  EXPECT_EQ(push.accountId, QStringLiteral("inner"));
  // Sent as the text "42" and read as a number.
  EXPECT_EQ(push.uid, 42);
  EXPECT_EQ(push.code, QStringLiteral("1234"));
  EXPECT_EQ(push.title, QStringLiteral("Анна"));
  EXPECT_EQ(push.body, std::nullopt); // absent inside means absent, not the visible text
  // True only by merging: the uid comes from the sealed part and the mailbox from the clear one.
  EXPECT_TRUE(push.hasMessage()) << describe(push);

  // The folder may come from inside too.
  const QString whole = test::sealPush(R"({"mailbox":"INBOX","uid":"7"})", kKey);
  EXPECT_TRUE(decode({{"type", "mail"}, {"accountId", "a"}, {"enc", whole}}, kKey).hasMessage());
}

// With no "enc" field nothing has to be opened, so a missing key does not bring in the fixed
// texts.
TEST(MailPush, withoutASealedPartTheClearDataAndVisibleTextsAreUsed) {
  const MailPush push = decode({{"type", "mail"}, {"accountId", "a"}, {"mailbox", "INBOX"}, {"uid", "5"}}, std::nullopt,
                               QStringLiteral("Заголовок"), QStringLiteral("Текст"));
  EXPECT_EQ(push.title, QStringLiteral("Заголовок"));
  EXPECT_EQ(push.body, QStringLiteral("Текст"));
  EXPECT_TRUE(push.hasMessage());
}

// A value that does not parse as a whole is dropped, not repaired: "12a" gives no uid instead of
// 12, "-3" gives none, and "Codes" fails because category names are matched by case. The other
// fields of the same push are still read.
TEST(MailPush, readsEachFieldStrictly) {
  const struct {
    const char *data;
    std::optional<qint64> uid;
    std::optional<MailCategory> category;
    // Needs type "mail" together with an account, a mailbox and a uid. The "codes" row has uid 12
    // but no mailbox, and the "browser" row has all three under another type, so both are false.
    bool hasMessage;
  } rows[] = {
      {R"({"type":"mail","accountId":"a","mailbox":"INBOX","uid":"12"})", 12, std::nullopt, true},
      {R"({"type":"mail","accountId":"a","mailbox":"INBOX","uid":"12a"})", std::nullopt, std::nullopt, false},
      {R"({"type":"mail","accountId":"a","mailbox":"INBOX","uid":"-3"})", std::nullopt, std::nullopt, false},
      {R"({"type":"mail","accountId":"a","mailbox":"INBOX","uid":12})", 12, std::nullopt, true},
      {R"({"type":"mail","accountId":"a","uid":"12","category":"codes"})", 12, MailCategory::codes, false},
      {R"({"type":"mail","category":"Codes"})", std::nullopt, std::nullopt, false},
      {R"({"type":"mail","category":"weird"})", std::nullopt, std::nullopt, false},
      {R"({"type":"browser","accountId":"a","mailbox":"INBOX","uid":"1"})", 1, std::nullopt, false},
  };
  for (const auto &row : rows) {
    const MailPush push = MailPush::fromData(json::Json::parse(row.data));
    EXPECT_EQ(push.uid, row.uid) << row.data;
    EXPECT_EQ(push.category, row.category) << row.data;
    EXPECT_EQ(push.hasMessage(), row.hasMessage) << row.data;
  }
  const MailPush untyped = MailPush::fromData(json::Json::parse(R"({"accountId":7})"));
  EXPECT_EQ(untyped.accountId, QStringLiteral("7")); // a number in its text form
  EXPECT_FALSE(untyped.type);
  // Without a type the push belongs to no kind, not to mail by default.
  EXPECT_FALSE(untyped.isNewMail() || untyped.isBrowser() || untyped.isReauth());
}

TEST(MailPush, toDataAndBackKeepsEveryFieldButTheTexts) {
  // Filled by position: type, account, mailbox, uid, category, code, title, body. A code stays
  // text, so "0042" keeps its leading zeros.
  MailPush full{
      QStringLiteral("mail"), QStringLiteral("a b"),  QStringLiteral("Входящие/Архив"), 9,
      MailCategory::codes,    QStringLiteral("0042"), QStringLiteral("Заголовок"),      QStringLiteral("Текст")};
  const PushFields data = full.toData();
  EXPECT_EQ(data, (PushFields{{"type", "mail"},
                              {"accountId", "a b"},
                              {"mailbox", "Входящие/Архив"},
                              {"uid", "9"},
                              {"category", "codes"},
                              {"code", "0042"}}));
  // toData() does not carry the texts, so they are cleared before the round trip is compared with
  // the original.
  full.title.reset();
  full.body.reset();
  EXPECT_EQ(MailPush::fromData(data), full);

  // Fields that are not set are left out of the map instead of being written as empty strings, and
  // reading the map back leaves them unset.
  const MailPush bare{QStringLiteral("reauth"), QStringLiteral("a")};
  EXPECT_EQ(bare.toData(), (PushFields{{"type", "reauth"}, {"accountId", "a"}}));
  EXPECT_EQ(MailPush::fromData(bare.toData()), bare);
}

} // namespace
} // namespace olvik
