/*
 * Checks the routing rules as plain functions, with no router or window. redirectFor decides from
 * a path and the account flag whether to go elsewhere, matchLocation turns a location into a route
 * with decoded values, and the AppRoutes builders write such locations. Most tests run a table of
 * cases through one of these; the round-trip test joins builder and matcher, so a change to the
 * encoding on one side alone fails there.
 */
#include "app/routes.h"

#include "shared/domain/app_routes.h"
#include "shared/domain/mail_folder.h"
#include "shared/domain/message_ref.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

// Without accounts even an unknown path goes to the welcome page, so the redirect does not depend
// on a route existing. With accounts only /welcome itself is moved.
TEST(Routes, redirectMatrix) {
  struct Row {
    const char *path;
    bool hasAccounts;
    const char *target; // nullptr: stay
  };
  const Row rows[] = {
      {"/welcome", false, nullptr},
      {"/welcome/phone", false, nullptr},
      {"/add", false, nullptr},
      {"/inbox", false, "/welcome"},
      {"/compose", false, "/welcome"},
      {"/message/a/1", false, "/welcome"},
      {"/settings/account/x", false, "/welcome"},
      {"/nowhere", false, "/welcome"},
      {"/welcome", true, "/inbox"},
      {"/welcome/phone", true, nullptr},
      {"/add", true, nullptr},
      {"/inbox", true, nullptr},
      {"/compose", true, nullptr},
      {"/settings", true, nullptr},
  };
  // The two outcomes are checked apart: an expected target is compared as text, with "(stay)"
  // standing in for a missing one so that a failure reads clearly, and an expected stay must give
  // no value at all.
  for (const Row &row : rows) {
    const std::optional<QString> target = redirectFor(QString::fromLatin1(row.path), row.hasAccounts);
    if (row.target)
      EXPECT_EQ(target.value_or(QStringLiteral("(stay)")), QString::fromLatin1(row.target)) << row.path;
    else
      EXPECT_FALSE(target.has_value()) << row.path << " → " << target.value_or(QString()).toStdString();
  }
}

TEST(Routes, everyPathOfTheTableMatchesItsRoute) {
  const std::pair<const char *, const char *> rows[] = {
      {"/welcome", "/welcome"},
      {"/welcome/phone", "/welcome/phone"},
      {"/add?provider=gmail", "/add"},
      {"/inbox", "/inbox"},
      {"/folders", "/folders"},
      {"/folders/folder?account=a&path=INBOX", "/folders/folder"},
      {"/settings", "/settings"},
      {"/settings/account/abc", "/settings/account/:id"},
      {"/settings/rules", "/settings/rules"},
      {"/settings/web", "/settings/web"},
      {"/settings/browsers", "/settings/browsers"},
      {"/settings/agent", "/settings/agent"},
      {"/settings/storage", "/settings/storage"},
      {"/message/acc/42", "/message/:account/:uid"},
      {"/compose", "/compose"},
      {"/search", "/search"},
  };
  for (const auto &[location, route] : rows) {
    const std::optional<RouteMatch> match = matchLocation(QString::fromLatin1(location));
    // Stops the test before the match is dereferenced, which would be undefined for an empty
    // optional.
    ASSERT_TRUE(match) << location;
    EXPECT_EQ(match->route->name, QString::fromLatin1(route));
  }
  // The 16 rows name 16 different routes, so equal sizes mean that none is left out. A new route
  // fails here until it gets a row.
  EXPECT_EQ(routeTable().size(), std::size(rows));
}

TEST(Routes, parametersAndTheirDefaults) {
  // value() throws when nothing matches, so a broken location fails the test instead of yielding
  // empty values.
  auto values = [](const char *location) { return matchLocation(QString::fromUtf8(location)).value().values; };
  EXPECT_EQ(values("/message/acc/7").value("mailbox").toString(), QStringLiteral("INBOX"));
  EXPECT_EQ(values("/message/acc/7").value("uid").toLongLong(), 7);
  // This uid is 2^32 - 1, the largest unsigned 32-bit number. It does not fit a signed 32-bit int,
  // so uids have to be carried in a wider type.
  EXPECT_EQ(values("/message/acc/4294967295?mailbox=Sent").value("uid").toLongLong(), 4294967295LL);
  EXPECT_EQ(values("/message/acc/7?mailbox=Sent").value("mailbox").toString(), QStringLiteral("Sent"));
  EXPECT_EQ(values("/folders/folder?account=a&path=p").value("title").toString(), QStringLiteral("Папка"));
  EXPECT_EQ(values("/add").value("provider").toString(), QStringLiteral("custom"));
  // A provider that is not recognised is treated like a missing one: the location still matches
  // and the value becomes "custom".
  EXPECT_EQ(values("/add?provider=yahoo").value("provider").toString(), QStringLiteral("custom"));
  EXPECT_EQ(values("/add?provider=yandex").value("provider").toString(), QStringLiteral("yandex"));
  // The account has no default. Its key stays out of the map, so a reader can tell an absent
  // account by contains().
  EXPECT_FALSE(values("/add?provider=yandex").contains("account"));
  EXPECT_EQ(values("/add?provider=gmail&account=id-1").value("account").toString(), QStringLiteral("id-1"));
  // The path has to be split at its slashes before it is decoded. Decoded first, id%2F1 would
  // become two segments and the route would no longer match.
  EXPECT_EQ(values("/settings/account/id%2F1").value("id").toString(), QStringLiteral("id/1"));
}

// The cases cover a uid that is a word, negative or empty, a folder without its path or its
// account, an unknown page, a missing leading slash and a missing segment. The folder's title may
// be absent, as it has a default.
TEST(Routes, malformedLocationsMatchNothing) {
  for (const char *location : {"/message/acc/abc", "/message/acc/-1", "/message/acc/", "/folders/folder?account=a",
                               "/folders/folder?path=p", "/nowhere", "inbox", "/settings/account"})
    EXPECT_FALSE(matchLocation(QString::fromLatin1(location))) << location;
}

TEST(AppRoutes, buildThePathsOfTheTable) {
  EXPECT_EQ(AppRoutes::message({QStringLiteral("a@b.ru"), QStringLiteral("INBOX"), 12}),
            QStringLiteral("/message/a%40b.ru/12?mailbox=INBOX"));
  EXPECT_EQ(AppRoutes::accountSettings(QStringLiteral("x y")), QStringLiteral("/settings/account/x%20y"));
  EXPECT_EQ(AppRoutes::addAccount(MailProvider::gmail), QStringLiteral("/add?provider=gmail"));
  // An unencoded & would end the account value after "id" and begin another parameter.
  EXPECT_EQ(AppRoutes::addAccount(MailProvider::mailru, QStringLiteral("id&1")),
            QStringLiteral("/add?provider=mailru&account=id%261"));
  // The path keeps the mailbox name, while the title comes from the role: the encoded text is the
  // Russian title for sent mail, not "Sent Mail".
  EXPECT_EQ(
      AppRoutes::folder({QStringLiteral("a"), QStringLiteral("[Gmail]/Sent Mail"), QStringLiteral("Sent Mail"),
                         MailboxRole::sent, 3}),
      QStringLiteral("/folders/folder?account=a&path=%5BGmail%5D%2FSent%20Mail&title=%D0%9E%D1%82%D0%BF%D1%80%D0%B0"
                     "%D0%B2%D0%BB%D0%B5%D0%BD%D0%BD%D1%8B%D0%B5"));
  // These marks stay as they are, the same set that JavaScript's encodeURIComponent leaves alone.
  EXPECT_EQ(AppRoutes::encodeComponent(QStringLiteral("a-_.!~*'()b")), QStringLiteral("a-_.!~*'()b"));
  // A space becomes %20 and a plus %2B, so a reader that takes + for a space and one that does not
  // get the same value.
  EXPECT_EQ(AppRoutes::encodeComponent(QStringLiteral("+ ?#=")), QStringLiteral("%2B%20%3F%23%3D"));
}

TEST(AppRoutes, valuesArriveUnchangedThroughEncodingAndRouteDecoding) {
  // Each value holds something a careless step would change. In the one with a literal %20, the
  // percent sign is itself encoded as %25, giving %2520; decoding twice would turn it into a
  // space. The value of two spaces shows that nothing is trimmed.
  const QString values[] = {
      QStringLiteral("plain"),
      QStringLiteral("a/b/c"),
      QStringLiteral("with space"),
      QStringLiteral("user@example.com"),
      QStringLiteral("Входящие/Работа"),
      QStringLiteral("&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-"), // modified UTF-7: & , + -
      QStringLiteral("a+b=c&d?e#f%20g"),
      QStringLiteral("  "),
      QStringLiteral("\xF0\x9F\x93\xA7 почта"),
  };
  for (const QString &value : values) {
    const auto message = matchLocation(AppRoutes::message({value, value, 5}));
    ASSERT_TRUE(message) << value.toStdString();
    EXPECT_EQ(message->values.value("account").toString(), value);
    EXPECT_EQ(message->values.value("mailbox").toString(), value);

    const auto settings = matchLocation(AppRoutes::accountSettings(value));
    ASSERT_TRUE(settings) << value.toStdString();
    EXPECT_EQ(settings->values.value("id").toString(), value);

    // The role has to be "other" here, since a known role would put its own title in place of the
    // value being checked.
    const auto folder = matchLocation(AppRoutes::folder({value, value, value, MailboxRole::other, 0}));
    ASSERT_TRUE(folder) << value.toStdString();
    EXPECT_EQ(folder->values.value("account").toString(), value);
    EXPECT_EQ(folder->values.value("path").toString(), value);
    EXPECT_EQ(folder->values.value("title").toString(), value);

    const auto add = matchLocation(AppRoutes::addAccount(MailProvider::icloud, value));
    ASSERT_TRUE(add) << value.toStdString();
    EXPECT_EQ(add->values.value("account").toString(), value);
  }
}

// Path and name are the same in each row, so the role alone makes the difference. Only "other"
// falls back to the folder's name.
TEST(AppRoutes, folderTitleByRole) {
  const std::pair<MailboxRole, const char *> rows[] = {
      {MailboxRole::inbox, "Входящие"},  {MailboxRole::sent, "Отправленные"}, {MailboxRole::drafts, "Черновики"},
      {MailboxRole::junk, "Спам"},       {MailboxRole::trash, "Корзина"},     {MailboxRole::archive, "Архив"},
      {MailboxRole::other, "Bulk Mail"},
  };
  for (const auto &[role, title] : rows) {
    const MailFolder folder{QStringLiteral("acc"), QStringLiteral("[Gmail]/Junk"), QStringLiteral("Bulk Mail"), role,
                            0};
    EXPECT_EQ(AppRoutes::folderTitle(folder), QString::fromUtf8(title));
    // The title also has to survive the trip through the location, since the folder page gets it
    // from there.
    EXPECT_EQ(matchLocation(AppRoutes::folder(folder))->values.value("title").toString(), QString::fromUtf8(title));
  }
}

} // namespace
} // namespace olvik
