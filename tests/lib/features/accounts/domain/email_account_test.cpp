/*
 * Pins how an EmailAccount is written to JSON and read back, how copyWith edits one, and which
 * signature text an account ends up with. The tests start from sampleAccount when they need an
 * object and from minimalJson when they need input to read, and change their own copy. The
 * difference between no signature and an empty one runs through them: none is left out of the JSON
 * and gives the default text, while an empty one is written and gives no text at all.
 */
#include "features/accounts/domain/email_account.h"

#include "features/accounts/domain/signature.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using json::Json;

// Leaves the sender name, signature and both flags at their defaults. The two endpoints differ in
// host, port and security, so a mix-up between them would show.
EmailAccount sampleAccount() {
  EmailAccount account;
  account.id = QStringLiteral("3f1c0f4e-6b7a-4c1e-9d2b-0a8e5f6d7c11");
  account.email = QStringLiteral("ivan@yandex.ru");
  account.provider = MailProvider::yandex;
  account.auth = AuthMethod::oauthRelay;
  account.username = QStringLiteral("ivan@yandex.ru");
  account.imap = ServerEndpoint{QStringLiteral("imap.yandex.ru"), 993, ConnectionSecurity::tls};
  account.smtp = ServerEndpoint{QStringLiteral("smtp.yandex.ru"), 587, ConnectionSecurity::starttls};
  // The last three digits are milliseconds, so storing whole seconds would lose the 456 and break
  // the round trip.
  account.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'123'456);
  return account;
}

// Has the required keys and hardly any optional ones. The security is given for smtp but not for
// imap, so reading it also shows the default for that key.
Json minimalJson() {
  return Json::parse(R"({"id": "a1", "email": "a@b.ru", "username": "a",
                         "imap": {"host": "imap.b.ru", "port": 993},
                         "smtp": {"host": "smtp.b.ru", "port": 465, "security": "tls"}})");
}

TEST(EmailAccountTest, writesTheKeysInOrderAndLeavesOutAbsentOnes) {
  // The text is compared as a whole, which fixes key order and wire names. A true
  // notificationsEnabled is written even though it is the default, while a false onRelay is left
  // out.
  EXPECT_EQ(sampleAccount().toJson().dump(),
            R"({"id":"3f1c0f4e-6b7a-4c1e-9d2b-0a8e5f6d7c11","email":"ivan@yandex.ru","provider":"yandex",)"
            R"("auth":"oauth_relay","username":"ivan@yandex.ru",)"
            R"("imap":{"host":"imap.yandex.ru","port":993,"security":"tls"},)"
            R"("smtp":{"host":"smtp.yandex.ru","port":587,"security":"starttls"},)"
            R"("createdAt":1700000123456,"notificationsEnabled":true})");

  EmailAccount full = sampleAccount();
  full.senderName = QStringLiteral("Иван");
  // A null QString is still a value inside the optional, so the key is written with empty text
  // instead of being left out.
  full.signature = QString();
  full.notificationsEnabled = false;
  full.onRelay = true;
  const Json json = full.toJson();
  EXPECT_EQ(json.at("senderName"), "Иван");
  EXPECT_EQ(json.at("signatureText"), "");
  EXPECT_EQ(json.at("notificationsEnabled"), false);
  EXPECT_EQ(json.at("onRelay"), true);
  // The old key is still understood when reading, but must not be written any more.
  EXPECT_FALSE(json.contains("signature"));
}

TEST(EmailAccountTest, roundTripsThroughJson) {
  EmailAccount full = sampleAccount();
  full.senderName = QStringLiteral("Иван Петров");
  // The outer blanks must survive storage; trimming is left to signatureFor, when the text is
  // used.
  full.signature = QStringLiteral("  --\nИван  ");
  full.onRelay = true;
  // Goes through text instead of handing the Json object straight back, so escaping and number
  // formatting are covered as well.
  for (const EmailAccount &account : {sampleAccount(), full})
    EXPECT_EQ(EmailAccount::fromJson(Json::parse(account.toJson().dump())), account);
}

TEST(EmailAccountTest, readsDefaultsForOptionalKeys) {
  const EmailAccount account = EmailAccount::fromJson(minimalJson());
  EXPECT_EQ(account.provider, MailProvider::custom);
  EXPECT_EQ(account.auth, AuthMethod::password);
  // A missing creation time reads as the epoch, not as an invalid date, and is in local time.
  EXPECT_EQ(account.createdAt.toMSecsSinceEpoch(), 0);
  EXPECT_EQ(account.createdAt.timeSpec(), Qt::LocalTime);
  EXPECT_TRUE(account.notificationsEnabled);
  EXPECT_FALSE(account.onRelay);
  EXPECT_FALSE(account.mailViaRelay());
  EXPECT_EQ(account.senderName, std::nullopt);
  EXPECT_EQ(account.signature, std::nullopt);
  EXPECT_EQ(account.imap.security, ConnectionSecurity::tls);

  Json odd = minimalJson();
  // An unknown name falls back to the default instead of failing, so one unfamiliar value does not
  // make the whole account unreadable. A value of the wrong type does fail, as a later test shows.
  odd["provider"] = "hotmail";
  odd["auth"] = "oauthGoogle"; // the value name, not the wire name
  // The fraction is cut off, not rounded: rounding would give 1700000001000.
  odd["createdAt"] = 1700000000999.9;
  EXPECT_EQ(EmailAccount::fromJson(odd).provider, MailProvider::custom);
  EXPECT_EQ(EmailAccount::fromJson(odd).auth, AuthMethod::password);
  EXPECT_EQ(EmailAccount::fromJson(odd).createdAt.toMSecsSinceEpoch(), 1700000000999);
}

TEST(EmailAccountTest, readsTheSignatureFromTheNewKeyElseANonBlankOldOne) {
  struct Row {
    const char *name;
    const char *extra;
    std::optional<QString> expected;
  };
  // The presence of signatureText decides: even when it is null, the old key is ignored. A blank
  // text under the old key means no signature, whereas an empty one under the new key stays an
  // empty signature.
  const std::vector<Row> rows{
      {"new key, empty", R"({"signatureText": ""})", QString("")},
      {"new key, text", R"({"signatureText": " Ваш Иван "})", QString(" Ваш Иван ")},
      {"new key null wins over old", R"({"signatureText": null, "signature": "Старая"})", std::nullopt},
      {"new key wins over old", R"({"signatureText": "Новая", "signature": "Старая"})", QString("Новая")},
      {"old key, untrimmed", R"({"signature": "  Старая\n"})", QString("  Старая\n")},
      {"old key, blanks", R"({"signature": "  \n\t"})", std::nullopt},
      {"old key, not text", R"({"signature": 5})", std::nullopt},
      {"neither", R"({})", std::nullopt},
  };
  for (const Row &row : rows) {
    Json json = minimalJson();
    // Adds the row's keys to the required ones, so the signature keys are all that differs between
    // rows.
    json.update(Json::parse(row.extra));
    EXPECT_EQ(EmailAccount::fromJson(json).signature, row.expected) << row.name;
  }
}

TEST(EmailAccountTest, failsWithoutARequiredKeyOrWithAWrongType) {
  // Each pass starts from a fresh object, so exactly one required key is missing at a time.
  for (const char *key : {"id", "email", "username", "imap", "smtp"}) {
    Json json = minimalJson();
    json.erase(key);
    EXPECT_THROW(EmailAccount::fromJson(json), std::runtime_error) << key;
  }
  // Optional keys may be absent but not of another type: without provider the account is custom,
  // with the number 3 there it is refused.
  const std::vector<std::pair<const char *, Json>> wrong{
      {"id", 5}, {"imap", "imap.b.ru"}, {"notificationsEnabled", "yes"}, {"provider", 3}, {"createdAt", "now"}};
  for (const auto &[key, value] : wrong) {
    Json json = minimalJson();
    json[key] = value;
    EXPECT_THROW(EmailAccount::fromJson(json), std::runtime_error) << key;
  }
  // The port is required inside an endpoint, unlike the security, which has a default.
  Json noPort = minimalJson();
  noPort["imap"].erase("port");
  EXPECT_THROW(EmailAccount::fromJson(noPort), std::runtime_error);
  EXPECT_THROW(EmailAccount::fromJson(Json::array()), std::runtime_error);
}

TEST(EmailAccountTest, copyWithChangesOnlyWhatIsGiven) {
  EmailAccount account = sampleAccount();
  account.senderName = QStringLiteral("Иван");
  account.signature = QStringLiteral("Подпись");

  // An empty set of changes keeps every compared field, including the optional ones.
  EXPECT_EQ(account.copyWith({}), account);
  // Fields not named here count as not given, which is different from being given as false or
  // empty.
  const EmailAccount muted = account.copyWith({.notificationsEnabled = false});
  EXPECT_FALSE(muted.notificationsEnabled);
  EXPECT_EQ(muted.signature, account.signature);
  EXPECT_EQ(account.copyWith({.senderName = QStringLiteral("Пётр")}).senderName, QStringLiteral("Пётр"));
  // A signature passed as none clears it; the sender name cannot be cleared this way.
  const EmailAccount cleared = account.copyWith({.signature = std::optional<QString>()});
  EXPECT_EQ(cleared.signature, std::nullopt);
  EXPECT_EQ(cleared.senderName, QStringLiteral("Иван"));
  // Given as empty text, the signature becomes an empty one of the account's own. That is a third
  // case besides keeping it and clearing it, and it suppresses the default text.
  EXPECT_EQ(account.copyWith({.signature = QString()}).signature, QString(""));
}

TEST(EmailAccountTest, senderIsTheAddressWithTheSenderName) {
  EmailAccount account = sampleAccount();
  account.senderName = QStringLiteral("Иван");
  // The extra parentheses keep the macro from taking the comma inside the braces as the start of
  // another argument.
  EXPECT_EQ(account.sender(), (MailContact{QStringLiteral("ivan@yandex.ru"), QStringLiteral("Иван")}));
  account.onRelay = true;
  EXPECT_TRUE(account.mailViaRelay());
}

TEST(SignatureTest, theAccountsOwnElseTheDefaultFromTheSenderName) {
  struct Row {
    const char *name;
    std::optional<QString> signature;
    std::optional<QString> senderName;
    QString expected;
  };
  // An own signature wins even when blank, and then the result is empty, not the default. In the
  // last row the outer blanks go but the two spaces before Иван stay, since only the ends are
  // trimmed.
  const std::vector<Row> rows{
      {"default with trimmed name", std::nullopt, QString("  Иван Петров \n"),
       "С уважением,\nИван Петров\n\nОтправлено из Olvik"},
      {"empty own signature", QString(""), QString("Иван"), ""},
      {"blank own signature", QString(" \n "), QString("Иван"), ""},
      {"neither", std::nullopt, std::nullopt, "Отправлено из Olvik"},
      {"blank name", std::nullopt, QString("   "), "Отправлено из Olvik"},
      {"own, trimmed", QString("\n  --\n  Иван  \n"), QString("Пётр"), "--\n  Иван"},
  };
  for (const Row &row : rows) {
    EmailAccount account = sampleAccount();
    account.signature = row.signature;
    account.senderName = row.senderName;
    EXPECT_EQ(signatureFor(account), row.expected) << row.name;
  }
  // Without a name the greeting and its blank line are dropped and only the closing line remains;
  // a name is trimmed before it is put in.
  EXPECT_EQ(defaultSignature(std::nullopt), "Отправлено из Olvik");
  EXPECT_EQ(defaultSignature(QString(" Анна ")), "С уважением,\nАнна\n\nОтправлено из Olvik");
}

} // namespace
} // namespace olvik
