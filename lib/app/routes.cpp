/*
 * Holds the fixed table of routes and turns a location string into a route with the values its
 * page takes. matchLocation() cuts the path out, compares it segment by segment with each pattern,
 * and lets fillValues() check and collect the parameters and query values. Matches point into the
 * table, which is built once and stays unchanged, so comparing route pointers is enough to tell
 * routes apart. redirectFor() stands apart from matching and looks only at the path and the
 * account flag.
 */
#include "app/routes.h"

#include "account/mail_provider.h"

#include <QStringList>
#include <QUrl>

namespace olvik {

namespace {

const QString kPlaceholder = QStringLiteral("app/PlaceholderPage.qml");

QString decode(QStringView text, bool plusIsSpace) {
  QByteArray bytes = text.toUtf8();
  // Plus signs are replaced before percent-decoding, so an encoded plus survives: "a+b%2Bc"
  // becomes "a b+c". Path segments keep their plus as it is.
  if (plusIsSpace) bytes.replace('+', ' ');
  return QUrl::fromPercentEncoding(bytes);
}

// Fills the values the page of `route` takes; false when a required one is
// missing or malformed.
bool fillValues(const RouteDef &route, const QMap<QString, QString> &params, const QMap<QString, QString> &query,
                QVariantMap &values) {
  const QString &name = route.name;
  if (name == u"/add") {
    // The provider value is set even when the query has none; parse() then gets an empty string.
    values.insert(QStringLiteral("provider"), MailProvider::parse(query.value(QStringLiteral("provider"))).id());
    // Left out when absent, so the page can tell "no account given" from an empty one.
    if (query.contains(QStringLiteral("account")))
      values.insert(QStringLiteral("account"), query.value(QStringLiteral("account")));
    return true;
  }
  if (name == u"/folders/folder") {
    // Tests presence only: "?account=&path=" passes with two empty values.
    if (!query.contains(QStringLiteral("account")) || !query.contains(QStringLiteral("path"))) return false;
    values.insert(QStringLiteral("account"), query.value(QStringLiteral("account")));
    values.insert(QStringLiteral("path"), query.value(QStringLiteral("path")));
    // This value takes precedence over the route's own title in PageStackModel::data().
    values.insert(QStringLiteral("title"), query.value(QStringLiteral("title"), QStringLiteral("Папка")));
    return true;
  }
  if (name == u"/settings/account/:id") {
    values.insert(QStringLiteral("id"), params.value(QStringLiteral("id")));
    return true;
  }
  if (name == u"/message/:account/:uid") {
    const QString uidText = params.value(QStringLiteral("uid"));
    bool digits = !uidText.isEmpty();
    // toLongLong() alone would also take a sign, as in "-7". The digit test refuses that, while ok
    // catches an empty text or a number too large for 64 bits, such as 9223372036854775808.
    for (const QChar c : uidText) digits = digits && c >= u'0' && c <= u'9';
    bool ok = false;
    const qint64 uid = uidText.toLongLong(&ok);
    if (!digits || !ok) return false;
    values.insert(QStringLiteral("account"), params.value(QStringLiteral("account")));
    values.insert(QStringLiteral("uid"), uid);
    values.insert(QStringLiteral("mailbox"), query.value(QStringLiteral("mailbox"), QStringLiteral("INBOX")));
    return true;
  }
  // The other routes take no values; their query stays readable only in the location.
  return true;
}

} // namespace

// Built on first use. matchLocation() takes the first pattern that fits, so a fixed pattern must
// stand before one with a parameter in the same place. A parent is itself matched as a location by
// the router, so it has to name a route of this table.
const std::vector<RouteDef> &routeTable() {
  static const std::vector<RouteDef> table{
      {QStringLiteral("/welcome"),
       QStringLiteral("features/accounts/presentation/WelcomeScreen.qml"),
       QStringLiteral("Olvik"),
       -1,
       {},
       true,
       false},
      {QStringLiteral("/welcome/phone"), QStringLiteral("features/pairing/presentation/WebPairingScreen.qml"),
       QStringLiteral("Вход с телефона"), -1, QStringLiteral("/welcome"), true, false},
      {QStringLiteral("/add"),
       QStringLiteral("features/accounts/presentation/AddAccountScreen.qml"),
       QStringLiteral("Подключить ящик"),
       -1,
       {},
       true,
       false},
      {QStringLiteral("/inbox"),
       QStringLiteral("features/mail/presentation/inbox/InboxScreen.qml"),
       QStringLiteral("Входящие"),
       0,
       {},
       false,
       false},
      {QStringLiteral("/folders"),
       QStringLiteral("features/mail/presentation/folders/FoldersScreen.qml"),
       QStringLiteral("Папки"),
       1,
       {},
       true,
       false},
      {QStringLiteral("/folders/folder"), QStringLiteral("features/mail/presentation/folders/FolderScreen.qml"),
       QStringLiteral("Папка"), 1, QStringLiteral("/folders"), false, false},
      {QStringLiteral("/settings"),
       QStringLiteral("features/settings/presentation/SettingsScreen.qml"),
       QStringLiteral("Настройки"),
       2,
       {},
       true,
       false},
      {QStringLiteral("/settings/account/:id"),
       QStringLiteral("features/accounts/presentation/AccountSettingsScreen.qml"), QStringLiteral("Ящик"), 2,
       QStringLiteral("/settings"), true, false},
      {QStringLiteral("/settings/rules"), QStringLiteral("features/settings/presentation/RulesScreen.qml"),
       QStringLiteral("Правила"), 2, QStringLiteral("/settings"), true, false},
      {QStringLiteral("/settings/web"), QStringLiteral("features/pairing/presentation/PairingScanScreen.qml"),
       QStringLiteral("Почта в браузере"), 2, QStringLiteral("/settings"), true, false},
      {QStringLiteral("/settings/browsers"), QStringLiteral("features/pairing/presentation/BrowsersScreen.qml"),
       QStringLiteral("Где открыта почта"), 2, QStringLiteral("/settings"), true, false},
      {QStringLiteral("/settings/agent"), QStringLiteral("features/agent/presentation/AgentScreen.qml"),
       QStringLiteral("Доступ для агентов"), 2, QStringLiteral("/settings"), true, false},
      {QStringLiteral("/settings/storage"), QStringLiteral("features/settings/presentation/StorageScreen.qml"),
       QStringLiteral("Хранилище"), 2, QStringLiteral("/settings"), true, false},
      {QStringLiteral("/message/:account/:uid"),
       QStringLiteral("features/mail/presentation/reader/MessageScreen.qml"),
       QStringLiteral("Письмо"),
       -1,
       {},
       true,
       false},
      {QStringLiteral("/compose"),
       QStringLiteral("features/compose/presentation/ComposeScreen.qml"),
       QStringLiteral("Новое письмо"),
       -1,
       {},
       true,
       true},
      {QStringLiteral("/search"),
       QStringLiteral("features/mail/presentation/search/SearchScreen.qml"),
       QStringLiteral("Поиск"),
       -1,
       {},
       false,
       false},
  };
  return table;
}

// Looks up by pattern, not by location: "/settings/account/:id" is found, "/settings/account/5"
// gives null. The pointer stays valid for the whole run.
const RouteDef *findRoute(const QString &name) {
  for (const RouteDef &route : routeTable())
    if (route.name == name) return &route;
  return nullptr;
}

QString pathOf(const QString &location) {
  const qsizetype query = location.indexOf(u'?');
  QString path = query < 0 ? location : location.left(query);
  // A fragment can remain when there is no query or when it comes before the question mark:
  // "/inbox#top" gives "/inbox".
  const qsizetype fragment = path.indexOf(u'#');
  return fragment < 0 ? path : path.left(fragment);
}

QMap<QString, QString> queryOf(const QString &location) {
  QMap<QString, QString> result;
  const qsizetype start = location.indexOf(u'?');
  if (start < 0) return result;
  QStringView query = QStringView(location).mid(start + 1);
  if (const qsizetype fragment = query.indexOf(u'#'); fragment >= 0) query = query.left(fragment);
  // Empty parts are skipped, so "a=1&&b=2" gives two values.
  for (const QStringView pair : query.split(u'&', Qt::SkipEmptyParts)) {
    // Only the first equals sign separates: "q=a=b" gives the value "a=b". A key without one is
    // kept with an empty value, so contains() still finds it.
    const qsizetype eq = pair.indexOf(u'=');
    const QString key = decode(eq < 0 ? pair : pair.left(eq), true);
    // The first occurrence of a key wins, as it does for the toolkit's routers.
    if (!result.contains(key)) result.insert(key, eq < 0 ? QString() : decode(pair.mid(eq + 1), true));
  }
  return result;
}

std::optional<RouteMatch> matchLocation(const QString &location) {
  // Must outlive the loop below, because the segments are views into this string.
  const QString path = pathOf(location);
  if (!path.startsWith(u'/')) return std::nullopt;
  // Split while still encoded, so "%2F" inside a parameter does not start a new segment:
  // "/message/a%2Fb/7" has three segments, and the account becomes "a/b".
  QList<QStringView> segments = QStringView(path).mid(1).split(u'/');
  // A trailing slash names the same page.
  if (segments.size() > 1 && segments.last().isEmpty()) segments.removeLast();
  for (const RouteDef &route : routeTable()) {
    const QList<QStringView> pattern = QStringView(route.name).mid(1).split(u'/');
    // A parameter stands for exactly one segment, so the counts must agree; this also keeps the
    // index below within both lists.
    if (pattern.size() != segments.size()) continue;
    QMap<QString, QString> params;
    bool matches = true;
    for (qsizetype i = 0; i < pattern.size() && matches; ++i) {
      if (pattern[i].startsWith(u':')) {
        // An empty segment can't fill a parameter: "/message//7" matches nothing.
        matches = !segments[i].isEmpty();
        params.insert(pattern[i].mid(1).toString(), decode(segments[i], false));
      } else {
        // Fixed segments are compared undecoded and with case: "/Inbox" is not "/inbox".
        matches = pattern[i] == segments[i];
      }
    }
    if (!matches) continue;
    RouteMatch match{&route, location, path, {}};
    // Refused values end the search; later routes are not tried.
    if (!fillValues(route, params, queryOf(location), match.values)) return std::nullopt;
    return match;
  }
  return std::nullopt;
}

// Both targets pass the rule under the same flag, so a redirect never leads to a second one. With
// accounts, "/add" and "/welcome/phone" stay open, so a further mailbox can be added.
std::optional<QString> redirectFor(const QString &path, bool hasAccounts) {
  if (!hasAccounts && path != u"/welcome" && path != u"/welcome/phone" && path != u"/add")
    return QStringLiteral("/welcome");
  if (hasAccounts && path == u"/welcome") return QStringLiteral("/inbox");
  return std::nullopt;
}

} // namespace olvik
