/*
 * Decides which actions a set of messages offers and words the snack bar for messages taken away.
 * The rules look only at the items' own state, such as role, category and flags, and change
 * nothing. Those that need every item to agree go through `allOf`, which is false for an empty
 * set, while archiving needs just one suitable item. The texts depend on the removal kinds and
 * their number.
 */
#include "features/mail/presentation/actions/message_actions_for.h"

#include "features/mail/data/mail_actions.h"

#include <QMetaEnum>

#include <algorithm>

namespace olvik {

namespace {

bool inArchiveOrTrash(const MessageItem &item) {
  return item.role == MailboxRole::archive || item.role == MailboxRole::trash;
}

// `std::all_of` is true for an empty range; the extra test keeps an empty selection from counting
// as spam or as lying in the trash.
template <typename Predicate>
bool allOf(const QList<MessageItem> &items, Predicate predicate) {
  return !items.isEmpty() && std::all_of(items.begin(), items.end(), predicate);
}

} // namespace

// `valueToKey` gives null for a number without an enumerator: the kinds run from 0 to 8, so 9 is
// refused. A kind added to the enum is accepted without a change here.
bool isMessageAction(MessageAction action) {
  return QMetaEnum::fromType<MessageAction>().valueToKey(int(action)) != nullptr;
}

bool isArchivable(const MessageItem &item) { return !inArchiveOrTrash(item); }

// One unread message among three gives `MarkRead`; an empty set gives `MarkUnread`.
MessageAction MessageActionsFor::seen() const {
  const bool anyUnread = std::any_of(items.begin(), items.end(), [](const MessageItem &i) { return !i.summary.seen; });
  return anyUnread ? MessageAction::MarkRead : MessageAction::MarkUnread;
}

MessageAction MessageActionsFor::flag() const {
  const bool anyUnflagged =
      std::any_of(items.begin(), items.end(), [](const MessageItem &i) { return !i.summary.flagged; });
  return anyUnflagged ? MessageAction::Flag : MessageAction::Unflag;
}

// Either sign is enough for each item, so a set may mix messages categorised as spam with others
// lying in the junk folder.
bool MessageActionsFor::areSpam() const {
  return allOf(items,
               [](const MessageItem &i) { return i.category == MailCategory::spam || i.role == MailboxRole::junk; });
}

bool MessageActionsFor::deletesForever() const {
  return allOf(items, [](const MessageItem &i) { return i.role == MailboxRole::trash; });
}

// One archivable item is enough, so a set of one inbox and one trash message can be archived. For
// a non-empty set this is the exact opposite of `onlyRestore`; for an empty one both are false.
bool MessageActionsFor::canArchive() const { return std::any_of(items.begin(), items.end(), isArchivable); }

bool MessageActionsFor::canMoveToInbox() const { return allOf(items, &MailActions::canMoveToInbox); }

bool MessageActionsFor::onlyRestore() const { return allOf(items, inArchiveOrTrash); }

// Has no value both for an empty set and for mixed categories.
std::optional<MailCategory> MessageActionsFor::commonCategory() const {
  if (items.isEmpty()) return std::nullopt;
  const MailCategory first = items.first().category;
  if (!allOf(items, [first](const MessageItem &i) { return i.category == first; })) return std::nullopt;
  return first;
}

QString removalText(RemovalKind kind) {
  switch (kind) {
  case RemovalKind::archive: return QStringLiteral("Письмо в архиве");
  case RemovalKind::trash: return QStringLiteral("Письмо в корзине");
  case RemovalKind::deleteForever: return QStringLiteral("Письмо удалено");
  case RemovalKind::spam: return QStringLiteral("Перенесено в спам");
  case RemovalKind::notSpam:
  case RemovalKind::toInbox: return QStringLiteral("Возвращено во «Входящие»");
  }
  // Reached only by a value that matches no enumerator; the switch has no `default`, which lets
  // compilers warn about an unhandled kind.
  return {};
}

QString removalsText(const QList<RemovalKind> &kinds) {
  if (kinds.isEmpty()) return {};
  // A single removal gets the full sentence, without a number.
  if (kinds.size() == 1) return removalText(kinds.first());
  const RemovalKind first = kinds.first();
  const bool oneKind = std::all_of(kinds.begin(), kinds.end(), [first](RemovalKind k) { return k == first; });
  // Kept when the kinds differ: one archived and one trashed message give "Убрано из списка: 2",
  // whereas three archived ones give "Перенесено в архив: 3". `notSpam` together with `toInbox`
  // also counts as different, although the two share their wording.
  QString prefix = QStringLiteral("Убрано из списка: ");
  if (oneKind) {
    switch (first) {
    case RemovalKind::archive: prefix = QStringLiteral("Перенесено в архив: "); break;
    case RemovalKind::trash: prefix = QStringLiteral("Перенесено в корзину: "); break;
    case RemovalKind::deleteForever: prefix = QStringLiteral("Удалено навсегда: "); break;
    case RemovalKind::spam: prefix = QStringLiteral("Перенесено в спам: "); break;
    case RemovalKind::notSpam:
    case RemovalKind::toInbox: prefix = QStringLiteral("Возвращено во «Входящие»: "); break;
    }
  }
  return prefix + QString::number(kinds.size());
}

// Every pointer must be non-null, as each is dereferenced for its kind.
QString removalsText(const QList<std::shared_ptr<PendingRemoval>> &removals) {
  QList<RemovalKind> kinds;
  kinds.reserve(removals.size());
  for (const auto &removal : removals) kinds.append(removal->kind());
  return removalsText(kinds);
}

} // namespace olvik
