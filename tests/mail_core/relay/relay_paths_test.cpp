/*
 * Checks the request paths built for the relay and the addresses it is configured with. Ids pass
 * through one encoding rule before being placed in a path, so a single table of ids is run against
 * each builder that takes one. The configuration test joins both ends of pairing by parsing a link
 * it has just built.
 */
#include "relay/relay_paths.h"

#include "relay/relay_config.h"
#include "relay/relay_pairing.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace olvik {
namespace {

TEST(RelayPaths, fixedPaths) {
  EXPECT_EQ(RelayPaths::installations(), u"/v1/installations");
  EXPECT_EQ(RelayPaths::pushToken(), u"/v1/installations/me/push-token");
  EXPECT_EQ(RelayPaths::installationAccounts(), u"/v1/installations/me/accounts");
  EXPECT_EQ(RelayPaths::browsers(), u"/v1/installations/me/browsers");
  EXPECT_EQ(RelayPaths::pairings(), u"/v1/pairings");
  EXPECT_EQ(RelayPaths::oauthProviders(), u"/v1/oauth/providers");
  EXPECT_EQ(RelayPaths::oauthStart(RelayOAuthProvider::yandex), u"/v1/oauth/yandex/start");
  EXPECT_EQ(RelayPaths::oauthStart(RelayOAuthProvider::mailru), u"/v1/oauth/mailru/start");
}

TEST(RelayPaths, idPathsPutTheIdInAsOneEncodedSegment) {
  struct Row {
    QString id;
    const char *segment;
  };
  // A raw slash would split the id into two segments, and ? or # would end the path. The percent
  // sign is encoded too, so the id %2F becomes %252F and decodes back to itself. Non-ASCII letters
  // go byte by byte in UTF-8: п gives %D0%BF. Lone . and .. are escaped because URL resolution
  // treats them as navigation; three dots have no such meaning.
  const Row rows[] = {
      {"acc-1_x.y~z", "acc-1_x.y~z"},
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"a b+c&d=e", "a%20b%2Bc%26d%3De"},
      {"!*'()", "!*'()"},
      {"%2F", "%252F"},
      {"почта@ya.ru", "%D0%BF%D0%BE%D1%87%D1%82%D0%B0%40ya.ru"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
  };
  for (const Row &row : rows) {
    const QString s = QString::fromLatin1(row.segment);
    EXPECT_EQ(RelayPaths::account(row.id), "/v1/accounts/" + s) << row.segment;
    EXPECT_EQ(RelayPaths::accountAccessToken(row.id), "/v1/accounts/" + s + "/access-token");
    EXPECT_EQ(RelayPaths::accountSend(row.id), "/v1/accounts/" + s + "/send");
    EXPECT_EQ(RelayPaths::accountMail(row.id), "/v1/accounts/" + s + "/mail");
    EXPECT_EQ(RelayPaths::browser(row.id), "/v1/installations/me/browsers/" + s);
    EXPECT_EQ(RelayPaths::pairing(row.id), "/v1/pairings/" + s);
    EXPECT_EQ(RelayPaths::pairingPreview(row.id), "/v1/pairings/" + s + "/preview");
    EXPECT_EQ(RelayPaths::pairingApprove(row.id), "/v1/pairings/" + s + "/approve");
  }
}

// With an empty id, account would yield /v1/accounts/ and address no single account. Null and
// empty strings are both refused.
TEST(RelayPaths, emptyIdIsRefusedRatherThanNamingTheCollection) {
  EXPECT_THROW(RelayPaths::account(QString()), std::invalid_argument);
  EXPECT_THROW(RelayPaths::pairingApprove(QStringLiteral("")), std::invalid_argument);
}

TEST(RelayConfig, buildSettingsAreUsableAddresses) {
  // QUrl also counts relative references as valid, so scheme and host need their own checks.
  EXPECT_TRUE(relayBaseUrl().isValid());
  EXPECT_EQ(relayBaseUrl().scheme(), u"https");
  EXPECT_FALSE(relayBaseUrl().host().isEmpty());
  EXPECT_FALSE(relayHostName().isEmpty());
  // A link made for the site must be accepted when scanned back.
  const RelayPairing pairing{"p1", "c1", {}};
  const QString link = pairing.link(relaySiteUrl()).toString(QUrl::FullyEncoded);
  // Building and parsing must use the same site address. Only the first two pairing values come
  // back from the link.
  EXPECT_EQ(RelayPairing::parseLink(link, relaySiteUrl()), (RelayPairingLink{"p1", "c1"}));
}

} // namespace
} // namespace olvik
