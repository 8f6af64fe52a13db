#pragma once

#include "classification/mail_category.h"
#include "features/mail/data/pending_removal.h"
#include "shared/domain/message_item.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace olvik {

// What the user can do to selected or opened messages; QML names them
// `MessageAction.Archive`, ….
namespace message_action {
Q_NAMESPACE
QML_NAMED_ELEMENT(MessageAction)
enum class Kind { MarkRead, MarkUnread, Flag, Unflag, Archive, ToInbox, Trash, Spam, NotSpam };
Q_ENUM_NS(Kind)
} // namespace message_action
using MessageAction = message_action::Kind;

// Whether `action` is one of the kinds above (QML may pass any number).
bool isMessageAction(MessageAction action);

// Which actions a set of messages offers: the selection bars and the actions
// sheet read it. A plain value; any thread.
struct MessageActionsFor {
  QList<MessageItem> items;

  // MarkRead while any item is unread, else MarkUnread.
  MessageAction seen() const;
  // Flag while any item is unflagged, else Unflag.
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
