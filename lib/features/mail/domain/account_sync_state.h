#pragma once

#include <QDateTime>

#include <exception>
#include <optional>

namespace olvik {

// One account's synchronisation status for the screens' problem banners:
// whether a synchronisation runs, the failure of the last one and when one
// last succeeded. A plain value; event-loop thread (it holds an exception).
struct AccountSyncState {
  bool syncing = false;
  std::exception_ptr error; // none when the last synchronisation succeeded
  std::optional<QDateTime> lastSynced;

  bool operator==(const AccountSyncState &) const = default;
};

} // namespace olvik
