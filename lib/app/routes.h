#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace olvik {

// One entry of the route table: the pattern (":name" segments are path
// parameters), the QML page it shows, the branch of the home shell it lives in
// (-1 for pages above the shell), its parent route and how it is wrapped.
struct RouteDef {
  QString name;              // the pattern, which is also its identity: "/settings/account/:id"
  QString page;              // QML file under qrc:/Olvik/
  QString title;             // shown by placeholder pages
  int branch = -1;           // 0 inbox, 1 folders, 2 settings
  QString parent;            // the route under which this one stacks ("" for a top route)
  bool readableWidth = true; // wrapped in ReadableWidth (760 px)
  bool fullscreenDialog = false;
};

// The whole route table, in the order the router holds it.
const std::vector<RouteDef> &routeTable();
const RouteDef *findRoute(const QString &name);

// A location matched against the route table: the route and the values its
// page receives (path parameters decoded, query values with their defaults).
struct RouteMatch {
  const RouteDef *route = nullptr;
  QString location; // as navigated to
  QString path;     // the location without its query
  QVariantMap values;

  bool operator==(const RouteMatch &other) const {
    return route == other.route && location == other.location && values == other.values;
  }
};

// Matches a location ("/message/a%40b/7?mailbox=Sent"). Gives no value for an
// unknown path or one whose parameters the page cannot take (a UID that is not
// a number, a folder page without account or path).
std::optional<RouteMatch> matchLocation(const QString &location);

// The redirect rule, on the path of the target location (without its query):
// without accounts everything but the welcome pages and "/add" leads to
// "/welcome"; with accounts "/welcome" leads to "/inbox". No value: stay.
std::optional<QString> redirectFor(const QString &path, bool hasAccounts);

// "/a/b?x=1" → "/a/b".
QString pathOf(const QString &location);
// Query values of a location; keys and values percent-decoded ("+" as a space).
QMap<QString, QString> queryOf(const QString &location);

} // namespace olvik
