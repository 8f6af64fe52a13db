#pragma once

#include "classification/mail_category.h"
#include "features/mail/data/pending_removal.h"
#include "shared/domain/message_item.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace olvik {

// What the user can do to selected or opened messages.
enum class MessageAction { markRead, markUnread, flag, unflag, archive, toInbox, trash, spam, notSpam };

// "markRead", "toInbox", …: the names views pass actions by.
QString wireName(MessageAction action);
std::optional<MessageAction> tryParseMessageAction(QStringView text);

// Which actions a set of messages offers: the selection bars and the actions
// sheet read it. A plain value; any thread.
struct MessageActionsFor {
  QList<MessageItem> items;

  // markRead while any item is unread, else markUnread.
  MessageAction seen() const;
  // flag while any item is unflagged, else unflag.
  MessageAction flag() const;
  bool areSpam() const;
  bool deletesForever() const;
  bool canArchive() const;
  bool canMoveToInbox() const;
  // Every item lies in the archive or the trash: the bar offers to bring them back.
  bool onlyRestore() const;
  std::optional<MailCategory> commonCategory() const;
};

// Whether an archive action moves the item: it lies neither in the archive nor the trash.
bool isArchivable(const MessageItem &item);

// The snack-bar text of one removal, and of the removals of one action.
QString removalText(RemovalKind kind);
QString removalsText(const QList<RemovalKind> &kinds);
QString removalsText(const QList<std::shared_ptr<PendingRemoval>> &removals);

} // namespace olvik
