#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// How one account's server search ended: its error text when it failed.
struct ServerSearchOutcome {
  QString accountId;
  std::optional<QString> error = std::nullopt;
  bool operator==(const ServerSearchOutcome &) const = default;
};

// Searches mail on the servers that the cache may not hold yet and stores the
// hits in the cache. MailSync is the real one; screens and tests see only this.
class ServerSearch {
public:
  virtual ~ServerSearch() = default;
  // Gives each account's outcome in account order (none for a blank query);
  // never fails as a whole.
  virtual QCoro::Task<QList<ServerSearchOutcome>> searchServer(QString query) = 0;
};

} // namespace olvik
