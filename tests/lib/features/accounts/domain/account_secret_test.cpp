/*
 * Pins the JSON form of the password, Google and relay secrets, how they are read back, and when a
 * token counts as expired. Secrets are written from their concrete type and read through
 * AccountSecret, which returns a pointer to the base, so as() is used to check which kind came
 * out. A type that is not recognised falls back to a password, but a value that the chosen kind
 * needs and does not find is an error.
 */
#include "features/accounts/domain/account_secret.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using json::Json;

template <typename T>
const T &as(const AccountSecretPtr &secret) {
  // A null secret fails the cast as well and ends in the same exception as a secret of another
  // kind.
  const T *typed = dynamic_cast<const T *>(secret.get());
  if (!typed) throw std::logic_error("another kind of secret");
  return *typed;
}

TEST(AccountSecretTest, eachKindRoundTripsWithItsType) {
  const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  // The quotes must be escaped in the JSON while the Cyrillic letters stay as they are.
  const PasswordSecret password(QStringLiteral("пароль \"с\" кавычками"));
  const GoogleSecret google(QStringLiteral("ya29.a"), QStringLiteral("1//r"), expiry);
  const RelayOAuthSecret relay(QStringLiteral("y0_t"), expiry);

  // Comparing the dumped text fixes the order of the keys and the spelling of the type names too,
  // which comparing values could miss.
  EXPECT_EQ(password.toJson().dump(), R"({"type":"password","password":"пароль \"с\" кавычками"})");
  EXPECT_EQ(google.toJson().dump(),
            R"({"type":"google","accessToken":"ya29.a","refreshToken":"1//r","expiresAt":1700000000000})");
  EXPECT_EQ(relay.toJson().dump(), R"({"type":"relay_oauth","accessToken":"y0_t","expiresAt":1700000000000})");

  EXPECT_EQ(as<PasswordSecret>(AccountSecret::fromJsonText(password.toJsonText())), password);
  EXPECT_EQ(as<GoogleSecret>(AccountSecret::fromJsonText(google.toJsonText())), google);
  EXPECT_EQ(as<RelayOAuthSecret>(AccountSecret::fromJsonText(relay.toJsonText())), relay);
}

TEST(AccountSecretTest, anyOtherTypeReadsAsAPassword) {
  // The type is matched exactly, including case: "Google" is not "google". Even a number as the
  // type falls back to a password instead of failing.
  for (const char *text : {R"({"type": "imap", "password": "p"})", R"({"password": "p"})",
                           R"({"type": 7, "password": "p"})", R"({"type": "Google", "password": "p"})"}) {
    EXPECT_EQ(as<PasswordSecret>(AccountSecret::fromJson(Json::parse(text))).password, "p") << text;
  }
  // The fallback still needs a password that is text, so a missing or null one throws.
  for (const char *text : {R"({"type": "imap"})", R"({})", R"({"type": "password", "password": null})"})
    EXPECT_THROW(AccountSecret::fromJson(Json::parse(text)), std::runtime_error) << text;
}

TEST(AccountSecretTest, tokenKindsNeedTheirValues) {
  const GoogleSecret &google = as<GoogleSecret>(AccountSecret::fromJson(
      Json::parse(R"({"type": "google", "accessToken": "a", "refreshToken": "r", "expiresAt": 1700000000123.7})")));
  EXPECT_EQ(google.expiresAt.toMSecsSinceEpoch(), 1700000000123);
  // Every row lacks one needed value, except the third, where expiresAt is the text "1": text is
  // not converted to a number.
  for (const char *text :
       {R"({"type": "google", "accessToken": "a", "expiresAt": 1})",
        R"({"type": "google", "accessToken": "a", "refreshToken": "r"})",
        R"({"type": "google", "accessToken": "a", "refreshToken": "r", "expiresAt": "1"})",
        R"({"type": "relay_oauth", "expiresAt": 1})", R"({"type": "relay_oauth", "accessToken": "a"})"})
    EXPECT_THROW(AccountSecret::fromJson(Json::parse(text)), std::runtime_error) << text;
}

TEST(AccountSecretTest, aDamagedSecretFailsWithoutQuotingIt) {
  try {
    // The text breaks off inside the password, before its closing quote. Parser messages often
    // quote what was read last, which here would put the password into an error message.
    AccountSecret::fromJsonText(QStringLiteral(R"({"type":"password","password":"hunter2)"));
    FAIL() << "no failure";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
  }
}

TEST(AccountSecretTest, aTokenIsExpiredAMinuteBeforeItRunsOut) {
  // A token counts as expired when less than 60,000 ms remain. With the clock at 1,700,000,000,000
  // an expiry at 1,700,000,059,999 is expired, and one at 1,700,000,060,000 is not.
  const ManualClock clock(1'700'000'000'000);
  const auto expiringIn = [&](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(clock.nowMs() + ms); };
  EXPECT_TRUE(GoogleSecret("a", "r", expiringIn(30'000)).isExpired(clock));
  EXPECT_FALSE(GoogleSecret("a", "r", expiringIn(120'000)).isExpired(clock));
  EXPECT_FALSE(GoogleSecret("a", "r", expiringIn(60'000)).isExpired(clock)); // exactly at the margin: not yet
  EXPECT_TRUE(GoogleSecret("a", "r", expiringIn(59'999)).isExpired(clock));
  // Relay tokens are held to the same check: one that ran out 1 ms ago is expired, one with 61
  // seconds left is not.
  EXPECT_TRUE(RelayOAuthSecret("a", expiringIn(-1)).isExpired(clock));
  EXPECT_FALSE(RelayOAuthSecret("a", expiringIn(61'000)).isExpired(clock));
}

} // namespace
} // namespace olvik
