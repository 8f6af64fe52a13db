/*
 * Pins down the mail provider presets and the small value types around them: lookup by address,
 * login names, parsing of stored names, and the JSON form of a server endpoint. Parsing is mostly
 * lenient, with unknown names falling back to a default, whereas an endpoint without a proper host
 * and port throws.
 */
#include "account/mail_provider.h"

#include "account/mail_auth_exception.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

TEST(MailProviderTest, presetsHaveTheFixedShape) {
  // The columns hold what differs between presets. The IMAP side is the same for all five, port
  // 993 over TLS, and is checked in the loop.
  struct Row {
    MailProvider provider;
    const char *id;
    int domainCount;
    int smtpPort;
    ConnectionSecurity smtpSecurity;
    AuthMethod auth;
  };
  const Row rows[] = {
      {MailProvider::gmail, "gmail", 2, 465, ConnectionSecurity::tls, AuthMethod::oauthGoogle},
      {MailProvider::mailru, "mailru", 7, 465, ConnectionSecurity::tls, AuthMethod::password},
      {MailProvider::yandex, "yandex", 7, 465, ConnectionSecurity::tls, AuthMethod::password},
      {MailProvider::icloud, "icloud", 3, 587, ConnectionSecurity::starttls, AuthMethod::password},
      {MailProvider::rambler, "rambler", 6, 465, ConnectionSecurity::tls, AuthMethod::password},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(row.provider.id(), QLatin1String(row.id));
    EXPECT_EQ(row.provider.domains().size(), row.domainCount);
    // Fatal on purpose, since the next lines dereference the optional.
    ASSERT_TRUE(row.provider.imap());
    EXPECT_EQ(row.provider.imap()->port, 993);
    EXPECT_EQ(row.provider.imap()->security, ConnectionSecurity::tls);
    ASSERT_TRUE(row.provider.smtp());
    EXPECT_EQ(row.provider.smtp()->port, row.smtpPort);
    EXPECT_EQ(row.provider.smtp()->security, row.smtpSecurity);
    EXPECT_EQ(row.provider.authMethod(), row.auth);
    // Every listed domain must lead back to its own preset, so a domain claimed by two presets
    // would fail for one of them.
    for (const QString &domain : row.provider.domains()) EXPECT_EQ(MailProvider::forEmail("x@" + domain), row.provider);
  }
  const MailProvider custom = MailProvider::custom;
  EXPECT_EQ(custom.displayName(), QStringLiteral("Другая почта"));
  // The custom provider has no preset server and owns no domain; it is what the lookup returns
  // when nothing matches.
  EXPECT_FALSE(custom.imap());
  EXPECT_TRUE(custom.domains().isEmpty());
  EXPECT_TRUE(MailProvider(MailProvider::gmail).gmailExtensions());
  EXPECT_TRUE(MailProvider(MailProvider::gmail).storesSentMail());
  EXPECT_EQ(MailProvider(MailProvider::yandex).relayOAuth(), RelayOAuthProvider::yandex);
  EXPECT_EQ(MailProvider(MailProvider::mailru).relayOAuth(), RelayOAuthProvider::mailru);
  EXPECT_FALSE(MailProvider(MailProvider::rambler).relayOAuth());
}

TEST(MailProviderTest, forEmail) {
  const std::pair<const char *, MailProvider::Value> rows[] = {
      {"ivan@Yandex.RU ", MailProvider::yandex},  {"ivan@gmail.com", MailProvider::gmail},
      {"no-at-sign", MailProvider::custom},       {"odd@gmail.com@mail.ru", MailProvider::mailru},
      {"ivan@example.org", MailProvider::custom}, {"", MailProvider::custom},
  };
  for (const auto &[address, expected] : rows)
    EXPECT_EQ(MailProvider::forEmail(QString::fromUtf8(address)), expected) << address;
}

TEST(MailProviderTest, usernameFor) {
  // iCloud logs in with the part before the at sign, which may be empty; text without an at sign
  // passes through unchanged. The other providers keep the whole address.
  const MailProvider icloud = MailProvider::icloud;
  EXPECT_EQ(icloud.usernameFor("anna@icloud.com"), "anna");
  EXPECT_EQ(icloud.usernameFor("@icloud.com"), "");
  EXPECT_EQ(icloud.usernameFor("anna"), "anna");
  for (const MailProvider::Value value : MailProvider::values) {
    if (value == MailProvider::icloud) continue;
    EXPECT_EQ(MailProvider(value).usernameFor("anna@x.ru"), "anna@x.ru") << MailProvider(value).id().toStdString();
  }
}

TEST(MailProviderTest, parsers) {
  EXPECT_EQ(MailProvider::parse("rambler"), MailProvider::rambler);
  // Names match exactly, case included, so "Gmail" falls back to custom just as an empty string
  // does.
  EXPECT_EQ(MailProvider::parse("Gmail"), MailProvider::custom);
  EXPECT_EQ(MailProvider::parse(QString()), MailProvider::custom);

  EXPECT_EQ(AuthMethod::parse("oauth_google"), AuthMethod::oauthGoogle);
  EXPECT_EQ(AuthMethod::parse("oauth_relay"), AuthMethod::oauthRelay);
  // This is the enumerator's spelling, not the wire name "oauth_google", so it falls back to
  // password.
  EXPECT_EQ(AuthMethod::parse("oauthGoogle"), AuthMethod::password);
  EXPECT_EQ(AuthMethod::parse(QString()), AuthMethod::password);
  EXPECT_EQ(AuthMethod(AuthMethod::oauthRelay).wireName(), "oauth_relay");

  EXPECT_EQ(ConnectionSecurity::parse("starttls"), ConnectionSecurity::starttls);
  // The fallback is tls, so a misspelt or missing value does not select starttls.
  EXPECT_EQ(ConnectionSecurity::parse("STARTTLS"), ConnectionSecurity::tls);
  EXPECT_EQ(ConnectionSecurity::parse(QString()), ConnectionSecurity::tls);

  EXPECT_EQ(RelayOAuthProvider::parse("mailru"), RelayOAuthProvider::mailru);
  // There is no default here: an unknown relay provider gives an empty result.
  EXPECT_FALSE(RelayOAuthProvider::parse("gmail"));
}

TEST(ServerEndpointTest, jsonTextAndEquality) {
  const ServerEndpoint endpoint{"imap.example.org", 143, ConnectionSecurity::starttls};
  EXPECT_EQ(endpoint.toString(), "imap.example.org:143 (starttls)");
  // Compared as text, so the order of the keys is fixed too.
  EXPECT_EQ(endpoint.toJson().dump(), R"({"host":"imap.example.org","port":143,"security":"starttls"})");
  EXPECT_EQ(ServerEndpoint::fromJson(endpoint.toJson()), endpoint);
  // Equal endpoints must hash alike to work as keys in a QHash or QSet.
  EXPECT_EQ(qHash(endpoint), qHash(ServerEndpoint::fromJson(endpoint.toJson())));
  EXPECT_NE(endpoint, (ServerEndpoint{"imap.example.org", 143, ConnectionSecurity::tls}));

  // A port written as 993.0 is accepted as a whole number, and a missing security value means tls.
  const ServerEndpoint fractional = ServerEndpoint::fromJson(json::Json::parse(R"({"host":"h","port":993.0})"));
  EXPECT_EQ(fractional.port, 993);
  EXPECT_EQ(fractional.security, ConnectionSecurity::tls);
  EXPECT_EQ(ServerEndpoint::fromJson(json::Json::parse(R"({"host":"h","port":1,"security":"bogus"})")).security,
            ConnectionSecurity::tls);
  // Host and port are both required and must have the right type: a number as host, a quoted port
  // or an array instead of an object all throw.
  for (const char *bad :
       {R"({"port":993})", R"({"host":"h"})", R"({"host":1,"port":993})", R"({"host":"h","port":"993"})", R"([])"})
    EXPECT_THROW(ServerEndpoint::fromJson(json::Json::parse(bad)), std::runtime_error) << bad;
}

TEST(MailAuthExceptionTest, textForm) {
  // what() carries the type name before the text in UTF-8, while message() returns the bare text.
  const MailAuthException error(QStringLiteral("Неверный пароль"));
  EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("MailAuthException: Неверный пароль"));
  EXPECT_EQ(error.message(), QStringLiteral("Неверный пароль"));
}

} // namespace
} // namespace olvik
