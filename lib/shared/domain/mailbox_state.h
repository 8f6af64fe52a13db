#pragma once

#include <QtGlobal>

#include <optional>

namespace olvik {

// The stored synchronisation state of one folder: the server's UIDVALIDITY and
// UIDNEXT, the lowest UID fetched so far and the message count the server last
// reported; each none until known. A plain value; any thread.
struct MailboxState {
  std::optional<qint64> uidValidity;
  std::optional<qint64> uidNext;
  std::optional<qint64> oldestUid;
  std::optional<qint64> total;

  bool operator==(const MailboxState &) const = default;
};

} // namespace olvik
