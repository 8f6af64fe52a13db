/*
 * Pins the JSON that the relay value types write and accept, comparing whole dumps so that key
 * order counts as much as content. Types that are only sent are checked through toJson; types that
 * arrive are also read back with fromJson and compared. A table of readers then damages a valid
 * object one key at a time to show which fields are required, and later tests cover fields read
 * leniently. The last tests build pairing links with link and pass them, along with hand-written
 * ones, to parseLink.
 */
#include "relay/relay_account.h"
#include "relay/relay_account_info.h"
#include "relay/relay_browser.h"
#include "relay/relay_installation.h"
#include "relay/relay_oauth.h"
#include "relay/relay_pairing.h"
#include "relay/relay_send_request.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace olvik {
namespace {

using json::Json;

// Fixes the zone to UTC so that no expected value depends on the machine. QDateTime compares
// instants, so a value parsed from an offset such as +03:00 can still equal one built here.
QDateTime utcMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()); }

// The what() of the error that `read` raises, or "(no error)".
std::string errorOf(const std::function<void()> &read) {
  // Only std::exception is caught; anything else escapes and fails the calling test.
  try {
    read();
  } catch (const std::exception &e) {
    return e.what();
  }
  // This text does not contain "expiresAt", so the test that looks for that key in the message
  // fails if the read unexpectedly succeeds.
  return "(no error)";
}

TEST(InstallationRegistration, writesKeysInOrderAndLeavesOutAbsentOptionals) {
  InstallationRegistration full{"3f1c…", PushPlatform::desktop, "fcm-token", "1.4.0+27", "ru_RU", "a2V5", true};
  EXPECT_EQ(full.toJson().dump(),
            R"({"installationId":"3f1c…","platform":"desktop","pushToken":"fcm-token","appVersion":"1.4.0+27",)"
            R"("locale":"ru_RU","pushKey":"a2V5","hidePreview":true})");
  // pushToken and pushKey hold no value here, and their keys disappear instead of becoming null.
  // hidePreview is a plain bool, so false is still written.
  InstallationRegistration bare{"id", PushPlatform::desktop, std::nullopt, "1.0+1", "ru", std::nullopt, false};
  EXPECT_EQ(bare.toJson().dump(),
            R"({"installationId":"id","platform":"desktop","appVersion":"1.0+1","locale":"ru","hidePreview":false})");
}

// The type key comes first and tells the three forms apart. The oauth_relay form carries a
// username and no credential at all.
TEST(RelayAuth, eachKindWritesItsType) {
  EXPECT_EQ(RelayPasswordAuth("u@ya.ru", "app-pass").toJson().dump(),
            R"({"type":"password","username":"u@ya.ru","password":"app-pass"})");
  EXPECT_EQ(RelayGoogleAuth("u@gmail.com", "1//rt", "cid.apps").toJson().dump(),
            R"({"type":"oauth_google","username":"u@gmail.com","refreshToken":"1//rt","clientId":"cid.apps"})");
  EXPECT_EQ(RelayStoredOAuth("u@mail.ru").toJson().dump(), R"({"type":"oauth_relay","username":"u@mail.ru"})");
}

// Returns a fresh account on each call, so a test may change its copy. The two endpoints differ in
// host, port and security, which makes a swap visible in the dump. senderName stays unset so that
// the test below can add it as the last key.
RelayAccount sampleAccount() {
  RelayAccount account;
  account.accountId = "acc-1";
  account.email = "anna@yandex.ru";
  account.provider = MailProvider::yandex;
  account.imap = {"imap.yandex.ru", 993, ConnectionSecurity::tls};
  account.auth = std::make_shared<RelayPasswordAuth>("anna@yandex.ru", "pw");
  account.smtp = {"smtp.yandex.ru", 587, ConnectionSecurity::starttls};
  account.notify = {MailCategory::codes, MailCategory::important};
  account.ownAddresses = {"anna@yandex.ru", "anna@ya.ru"};
  // The odd 123 milliseconds show that updatedAt is written as whole epoch milliseconds, not
  // rounded to seconds.
  account.rules = {{"shop.ru", SenderRuleKind::domain, MailCategory::newsletters, utcMs(1700000000123)}};
  account.knownSenderHashes = {"ab12"};
  return account;
}

TEST(RelayAccount, writesTheRelaysKeyOrder) {
  RelayAccount account = sampleAccount();
  // Left without its closing brace on purpose: the same text then serves as the complete account
  // once "}" is added, and as the prefix of the one with senderName.
  const std::string common =
      R"({"accountId":"acc-1","email":"anna@yandex.ru","provider":"yandex",)"
      R"("imap":{"host":"imap.yandex.ru","port":993,"security":"tls"},)"
      R"("auth":{"type":"password","username":"anna@yandex.ru","password":"pw"},)"
      R"("notify":["codes","important"],"ownAddresses":["anna@yandex.ru","anna@ya.ru"],)"
      R"("rules":[{"pattern":"shop.ru","kind":"domain","category":"newsletters","updatedAt":1700000000123}],)"
      R"("knownSenderHashes":["ab12"],"smtp":{"host":"smtp.yandex.ru","port":587,"security":"starttls"})";
  EXPECT_EQ(account.toJson().dump(), common + "}");
  account.senderName = "Анна";
  EXPECT_EQ(account.toJson().dump(), common + R"(,"senderName":"Анна"})");

  // Uses a new sample because account now has a senderName. Each account is nested exactly as it
  // is written on its own.
  RelayPairingApproval approval{"c0de", {sampleAccount()}};
  EXPECT_EQ(approval.toJson().dump(), R"({"code":"c0de","accounts":[)" + common + "}]}");
  // An empty account list is written as [] and the key stays.
  const RelayPairingApproval empty{"c", {}};
  EXPECT_EQ(empty.toJson().dump(), R"({"code":"c","accounts":[]})");
}

// The message is raw bytes, and 0xff is never valid in UTF-8, so it could not travel as JSON text.
// The last three bytes, 3E 3F FF, encode to "Pj//", which tells the standard alphabet from the
// URL-safe one, where "/" would be "_".
TEST(RelaySendRequest, sendsTheMessageAsStandardBase64) {
  const RelaySendRequest request{QByteArray("Subject: \xd0\x9f\r\n\r\n>?\xff"), {"a@b.ru", "c@d.ru"}};
  EXPECT_EQ(request.toJson().dump(), R"({"message":"U3ViamVjdDog0J8NCg0KPj//","recipients":["a@b.ru","c@d.ru"]})");
  EXPECT_EQ(OAuthStartRequest{"acc-1"}.toJson().dump(), R"({"accountId":"acc-1"})");
}

// Every received type reads back what it writes.
TEST(RelayWireTypes, receivedTypesRoundTrip) {
  const InstallationCredentials credentials{"s3cr3t"};
  EXPECT_EQ(InstallationCredentials::fromJson(credentials.toJson()), credentials);

  const OAuthStartResponse start{"https://oauth.yandex.ru/authorize?x=1"};
  EXPECT_EQ(OAuthStartResponse::fromJson(start.toJson()), start);

  // The second value has no name and expires at the epoch itself: zero is a real time and must not
  // be read back as a missing one.
  for (const OAuthAccess &access : {OAuthAccess{"tok", utcMs(1700000000999), "a@mail.ru", "Анна"},
                                    OAuthAccess{"tok", utcMs(0), "a@mail.ru", std::nullopt}})
    EXPECT_EQ(OAuthAccess::fromJson(access.toJson()), access);

  for (const RelayOAuthProviders &providers :
       {RelayOAuthProviders{{RelayOAuthProvider::mailru, RelayOAuthProvider::yandex}}, RelayOAuthProviders{}})
    EXPECT_EQ(RelayOAuthProviders::fromJson(providers.toJson()), providers);

  // Unlike the expiry of OAuthAccess, this one travels as ISO 8601 text in UTC, and its
  // milliseconds must survive: 1767225600123 ends in .123Z.
  const RelayPairing pairing{"p/1", "c 2", utcMs(1767225600123)};
  EXPECT_EQ(pairing.toJson().dump(), R"({"id":"p/1","code":"c 2","expiresAt":"2026-01-01T00:00:00.123Z"})");
  EXPECT_EQ(RelayPairing::fromJson(pairing.toJson()), pairing);

  // The default-constructed browser checks that a value with nothing set also survives writing and
  // reading.
  for (const RelayBrowser &browser :
       {RelayBrowser{"b1", "Firefox", "Linux", utcMs(1767225600000), utcMs(1767229200000)}, RelayBrowser{}})
    EXPECT_EQ(RelayBrowser::fromJson(browser.toJson()), browser);

  RelayAccountInfo full{"acc",
                        "a@b.ru",
                        MailProvider::mailru,
                        {"imap.mail.ru", 993, ConnectionSecurity::tls},
                        ServerEndpoint{"smtp.mail.ru", 465, ConnectionSecurity::tls},
                        "Анна",
                        "a",
                        "oauth_relay"};
  EXPECT_EQ(full.toJson().dump(),
            R"({"accountId":"acc","email":"a@b.ru","provider":"mailru",)"
            R"("imap":{"host":"imap.mail.ru","port":993,"security":"tls"},)"
            R"("smtp":{"host":"smtp.mail.ru","port":465,"security":"tls"},"senderName":"Анна","username":"a",)"
            R"("authType":"oauth_relay"})");
  EXPECT_EQ(RelayAccountInfo::fromJson(full.toJson()), full);
  // The provider is never assigned and is written as "custom", while the unset smtp, senderName,
  // username and authType leave no key behind.
  RelayAccountInfo bare;
  bare.accountId = "acc";
  bare.email = "a@b.ru";
  bare.imap = {"h", 143, ConnectionSecurity::starttls};
  EXPECT_EQ(
      bare.toJson().dump(),
      R"({"accountId":"acc","email":"a@b.ru","provider":"custom","imap":{"host":"h","port":143,"security":"starttls"}})");
  EXPECT_EQ(RelayAccountInfo::fromJson(bare.toJson()), bare);
}

TEST(RelayWireTypes, requiredKeysMissingNullOrOfTheWrongTypeFailTheWholeRead) {
  // Each row pairs a reader with an object holding only keys that the reader requires, so the loop
  // may damage any of them and expect a failure. The imap object has no security key and must
  // still read.
  const std::pair<std::function<void(const Json &)>, const char *> readers[] = {
      {[](const Json &j) { InstallationCredentials::fromJson(j); }, R"({"secret":"s"})"},
      {[](const Json &j) { OAuthStartResponse::fromJson(j); }, R"({"authorizeUrl":"https://x"})"},
      {[](const Json &j) { OAuthAccess::fromJson(j); }, R"({"accessToken":"t","expiresAt":1,"email":"e"})"},
      {[](const Json &j) { RelayPairing::fromJson(j); }, R"({"id":"i","code":"c","expiresAt":"2026-01-01T00:00:00Z"})"},
      {[](const Json &j) { RelayAccountInfo::fromJson(j); },
       R"({"accountId":"a","email":"e","imap":{"host":"h","port":993}})"},
  };
  for (const auto &[read, valid] : readers) {
    const Json good = Json::parse(valid);
    // The undamaged object has to read first; otherwise the failures below would prove nothing
    // about the key that was changed.
    EXPECT_NO_THROW(read(good)) << valid;
    EXPECT_THROW(read(Json::array()), std::exception) << valid;
    EXPECT_THROW(read(Json()), std::exception) << valid;
    // Damage is done to copies, so the object being iterated stays intact. For {"secret":"s"} this
    // gives five failing reads: null, true, 12, [] and the key removed.
    for (const auto &[key, value] : good.items()) {
      for (const Json &bad : {Json(), Json(true), Json(12), Json::array(), Json("text")}) {
        // Skips the replacement that has the right type, such as "text" for a string or 12 for
        // expiresAt. One side is wrapped in std::string because type_name returns a C string, and
        // two pointers would be compared by address.
        if (std::string(bad.type_name()) == value.type_name()) continue;
        Json changed = good;
        changed[key] = bad;
        EXPECT_THROW(read(changed), std::exception) << valid << " with " << key << "=" << bad.dump();
      }
      Json missing = good;
      missing.erase(key);
      EXPECT_THROW(read(missing), std::exception) << valid << " without " << key;
    }
  }
  // Text of the right type that is no date also fails here, whereas RelayBrowser turns such a date
  // into an absent one.
  EXPECT_THROW(RelayPairing::fromJson(Json::parse(R"({"id":"i","code":"c","expiresAt":"soon"})")), std::exception);
}

// The token sits beside the faulty field, so a message that quoted the whole object would reveal
// it. The faulty value itself must not appear either.
TEST(RelayWireTypes, errorTextsNameTheKeyButNeverASecretValue) {
  const Json access = Json::parse(R"({"accessToken":"ya29.SECRET","expiresAt":"later","email":"e"})");
  const std::string error = errorOf([&] { OAuthAccess::fromJson(access); });
  EXPECT_NE(error.find("expiresAt"), std::string::npos) << error;
  EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
  EXPECT_EQ(error.find("later"), std::string::npos) << error;
  // Here the secret is the field with the wrong type, so its digits must stay out of the message.
  const std::string secretError = errorOf([] { InstallationCredentials::fromJson(Json{{"secret", 4242424242}}); });
  EXPECT_EQ(secretError.find("4242424242"), std::string::npos) << secretError;
}

// The negative case separates truncation from rounding down: -1.9 becomes -1, where a floor would
// give -2. A null name reads the same as a missing one.
TEST(OAuthAccess, fractionalExpiryIsTruncatedTowardZero) {
  EXPECT_EQ(
      OAuthAccess::fromJson(Json::parse(R"({"accessToken":"t","expiresAt":1700000000999.9,"email":"e"})")).expiresAt,
      utcMs(1700000000999));
  EXPECT_EQ(OAuthAccess::fromJson(Json::parse(R"({"accessToken":"t","expiresAt":-1.9,"email":"e"})")).expiresAt,
            utcMs(-1));
  EXPECT_EQ(OAuthAccess::fromJson(Json::parse(R"({"accessToken":"t","expiresAt":5,"email":"e","name":null})")).name,
            std::nullopt);
}

TEST(RelayAccountInfo, providerIsOptionalTextAndUnknownIsCustom) {
  // A null pointer leaves the provider key out altogether. The smtp key is an explicit null, which
  // must read as no endpoint.
  const auto providerOf = [](const char *provider) {
    Json j = Json::parse(R"({"accountId":"a","email":"e","imap":{"host":"h","port":993},"smtp":null})");
    if (provider) j["provider"] = provider;
    return RelayAccountInfo::fromJson(j);
  };
  EXPECT_EQ(providerOf(nullptr).provider, MailProvider::custom);
  EXPECT_EQ(providerOf("outlook").provider, MailProvider::custom);
  // Names are matched with case, so "Yandex" is as unknown as "outlook".
  EXPECT_EQ(providerOf("Yandex").provider, MailProvider::custom);
  EXPECT_EQ(providerOf("yandex").provider, MailProvider::yandex);
  EXPECT_EQ(providerOf(nullptr).smtp, std::nullopt);
  EXPECT_THROW(RelayAccountInfo::fromJson(Json::parse(R"({"accountId":"a","email":"e","imap":"h:993"})")),
               std::exception);
}

// Anything but an exact name reads as expired, including other case, a leading space, and both the
// empty and the null QString.
TEST(RelayPairingStatus, parsesExactWireNamesAndElseExpired) {
  const std::pair<QString, RelayPairingStatus> rows[] = {
      {"pending", RelayPairingStatus::pending}, {"approved", RelayPairingStatus::approved},
      {"expired", RelayPairingStatus::expired}, {"PENDING", RelayPairingStatus::expired},
      {"", RelayPairingStatus::expired},        {QString(), RelayPairingStatus::expired},
      {" pending", RelayPairingStatus::expired}};
  for (const auto &[text, status] : rows) EXPECT_EQ(RelayPairingStatus::parse(text), status) << text.toStdString();
  // Walks the full list of values, so a status whose wireName is not understood by parse shows up
  // here as expired.
  for (const auto status : RelayPairingStatus::values)
    EXPECT_EQ(RelayPairingStatus::parse(RelayPairingStatus(status).wireName()), status);
}

TEST(RelayOAuthProviders, keepsKnownProvidersDropsUnknownTextAndRefusesOtherTypes) {
  const auto read = [](const char *text) { return RelayOAuthProviders::fromJson(Json::parse(text)).providers; };
  using List = QList<RelayOAuthProvider>;
  EXPECT_EQ(read(R"({"providers":["mailru","vk"]})"), List{RelayOAuthProvider::mailru});
  // Order follows the first appearance: the null and "Mailru" are dropped, and the second yandex
  // is a duplicate. The extra parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(read(R"({"providers":["yandex",null,"mailru","yandex","Mailru"]})"),
            (List{RelayOAuthProvider::yandex, RelayOAuthProvider::mailru}));
  EXPECT_EQ(read("{}"), List{});
  EXPECT_EQ(read(R"({"providers":null})"), List{});
  // A null entry is dropped, but a number is a type error that fails the whole read.
  EXPECT_THROW(read(R"({"providers":["yandex",1]})"), std::exception);
  EXPECT_THROW(read(R"({"providers":"yandex"})"), std::exception);
  EXPECT_TRUE(
      RelayOAuthProviders::fromJson(Json::parse(R"({"providers":["yandex"]})")).contains(RelayOAuthProvider::yandex));
}

TEST(RelayBrowser, readsDatesLenientlyAndEveryFieldIsOptional) {
  // A number is not accepted as a date here, even though the same instant as ISO text would be.
  // Neither bad date stops the id from being read.
  const RelayBrowser odd = RelayBrowser::fromJson(
      Json::parse(R"({"id":"b1","pairedAt":1767225600000,"lastSeenAt":"not a date","browser":null})"));
  EXPECT_EQ(odd.id, "b1");
  EXPECT_EQ(odd.pairedAt, std::nullopt);
  EXPECT_EQ(odd.lastSeenAt, std::nullopt);
  EXPECT_EQ(odd.browser, std::nullopt);
  EXPECT_EQ(RelayBrowser::fromJson(Json::object()), RelayBrowser{});
  // Three in the morning at +03:00 is midnight UTC, the instant on the right.
  EXPECT_EQ(RelayBrowser::fromJson(Json::parse(R"({"pairedAt":"2026-01-01T03:00:00+03:00"})")).pairedAt,
            utcMs(1767225600000));
}

// Scheme, host and port come from the site; its old path, query and fragment are all discarded.
TEST(RelayPairingLink, linkReplacesPathAndQueryOfTheSite) {
  const RelayPairing pairing{"p-1", "k2", {}};
  EXPECT_EQ(pairing.link(QUrl("https://olvik.app")).toString(QUrl::FullyEncoded),
            u"https://olvik.app/pair?id=p-1&c=k2");
  EXPECT_EQ(pairing.link(QUrl("https://olvik.app:8443/old/path?x=1#frag")).toString(QUrl::FullyEncoded),
            u"https://olvik.app:8443/pair?id=p-1&c=k2");
}

TEST(RelayPairingLink, oddIdsAndCodesSurviveTheRoundTrip) {
  const QUrl site("https://olvik.app");
  // Each value breaks a link that is not encoded fully: "&c=" would start another parameter, "+"
  // would read back as a space, "%41" would turn into "A" and "#" would begin the fragment.
  for (const QString &value : {QStringLiteral("a&c=b"), QStringLiteral("x+y z"), QStringLiteral("%41#/?"),
                               QStringLiteral("код-42"), QStringLiteral("..")}) {
    // The code gets a trailing "!" so that an id and a code that were swapped would not compare
    // equal.
    const RelayPairing pairing{value, value + "!", {}};
    const QString link = pairing.link(site).toString(QUrl::FullyEncoded);
    EXPECT_EQ(RelayPairing::parseLink(link, site), (RelayPairingLink{value, value + "!"})) << link.toStdString();
  }
}

TEST(RelayPairingLink, parseAcceptsOnlyThePairPathOnTheSitesHost) {
  const QUrl site("https://olvik.app");
  const std::optional<RelayPairingLink> ok = RelayPairingLink{"p1", "c1"};
  struct Row {
    const char *scanned;
    std::optional<RelayPairingLink> result;
  };
  // The host must match, without regard to case, but scheme and port are free. Surrounding white
  // space is trimmed, while a space inside the link is refused. Parameters may come in any order,
  // the first id wins, and an empty id or code counts as missing. The path must be /pair after
  // percent-decoding, with dot segments left unresolved, so /x/../pair fails.
  const Row rows[] = {
      {"https://olvik.app/pair?id=p1&c=c1", ok},
      {"  https://olvik.app/pair?id=p1&c=c1\n", ok},
      {"https://olvik.app/pair?x=0&c=c1&id=p1&y", ok},
      {"http://OLVIK.app:8080/pair?id=p1&c=c1", ok},
      {"olvik://olvik.app/pair?id=p1&c=c1", ok},
      {"https://olvik.app/pair?id=p%31&c=c+1", RelayPairingLink{"p1", "c 1"}},
      {"https://olvik.app/pair?id=p1&c=c1&id=p2", ok},
      {"https://evil.app/pair?id=p1&c=c1", std::nullopt},
      {"https://olvik.app.evil.app/pair?id=p1&c=c1", std::nullopt},
      {"https://evil.app/?u=https://olvik.app/pair?id=p1&c=c1", std::nullopt},
      {"https://olvik.app/pair/?id=p1&c=c1", std::nullopt},
      {"https://olvik.app/Pair?id=p1&c=c1", std::nullopt},
      {"https://olvik.app/p%61ir?id=p1&c=c1", ok}, // the same URI: "a" is unreserved
      {"https://olvik.app/x/../pair?id=p1&c=c1", std::nullopt},
      {"https://olvik.app/pair?id=p1&c=", std::nullopt},
      {"https://olvik.app/pair?id=p1&c", std::nullopt},
      {"https://olvik.app/pair?id=&c=c1", std::nullopt},
      {"https://olvik.app/pair?c=c1", std::nullopt},
      {"https://olvik.app/pair", std::nullopt},
      {"/pair?id=p1&c=c1", std::nullopt},
      {"https://olvik.app/pair?id=p1&c=c1 x", std::nullopt},
      {"not a link", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row &row : rows)
    EXPECT_EQ(RelayPairing::parseLink(QString::fromUtf8(row.scanned), site), row.result) << row.scanned;
}

} // namespace
} // namespace olvik
