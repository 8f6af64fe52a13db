#pragma once

#include "remote/mailbox_role.h"

#include <QString>

namespace olvik {

// One folder of an account as folder lists show it, with the number of its
// cached unread messages. A plain value; any thread.
struct MailFolder {
  QString accountId;
  QString path;
  QString name;
  MailboxRole role;
  int unread = 0;

  bool operator==(const MailFolder &) const = default;
};

} // namespace olvik
