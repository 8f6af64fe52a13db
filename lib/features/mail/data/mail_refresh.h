#pragma once

#include <QCoroTask>

namespace olvik {

// Pull-to-refresh's way to the synchronisation. MailSync implements it.
class MailRefresh {
public:
  virtual ~MailRefresh() = default;
  // Synchronises every account, waiting a bounded time; never fails.
  virtual QCoro::Task<> refreshAll() = 0;
};

} // namespace olvik
