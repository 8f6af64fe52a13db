#pragma once

#include "features/accounts/domain/email_account.h"

#include <QList>

namespace olvik {

// The configured accounts in list order, as the screens read them. The
// accounts controller implements it (and says when it changed); tests hold a
// list of their own.
class AccountList {
public:
  virtual ~AccountList() = default;
  virtual const QList<EmailAccount> &accounts() const = 0;
};

} // namespace olvik
