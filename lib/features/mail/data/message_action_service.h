#pragma once

#include "classification/mail_category.h"
#include "features/mail/data/pending_removal.h"
#include "shared/domain/message_item.h"

#include <QCoroTask>

#include <memory>

namespace olvik {

// What the screens do to one message: read and flag, the moves that take it
// out of its folder (each a PendingRemoval the user can still undo), and the
// category move. MailActions carries them out; screen tests stand in for it.
// Event-loop thread.
class MessageActionService {
public:
  virtual ~MessageActionService() = default;

  virtual QCoro::Task<> setSeen(MessageItem item, bool read) = 0;
  virtual QCoro::Task<> setFlagged(MessageItem item, bool flagged) = 0;
  virtual QCoro::Task<std::shared_ptr<PendingRemoval>> archive(MessageItem item) = 0;
  virtual QCoro::Task<std::shared_ptr<PendingRemoval>> trash(MessageItem item) = 0;
  virtual QCoro::Task<std::shared_ptr<PendingRemoval>> moveToInbox(MessageItem item) = 0;
  virtual QCoro::Task<std::shared_ptr<PendingRemoval>> markSpam(MessageItem item) = 0;
  // Null when the message stays where it is.
  virtual QCoro::Task<std::shared_ptr<PendingRemoval>> markNotSpam(MessageItem item) = 0;
  // Not undoable: any removal it makes is committed at once.
  virtual QCoro::Task<> moveToCategory(MessageItem item, MailCategory category) = 0;
};

} // namespace olvik
