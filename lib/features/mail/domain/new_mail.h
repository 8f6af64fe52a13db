#pragma once

#include "features/accounts/domain/email_account.h"
#include "shared/domain/classified_summary.h"
#include "shared/domain/mail_folder.h"

#include <QList>

namespace olvik {

// New messages that one chunk of an incremental Inbox synchronisation wrote,
// in the order the server returned them. Published by MailSync after the
// chunk's rows are committed. A plain value; event-loop thread.
struct NewMail {
  EmailAccount account;
  MailFolder folder;
  QList<ClassifiedSummary> records;
};

} // namespace olvik
