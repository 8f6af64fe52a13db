/*
 * Turns a flat, newest-first list of messages into list rows, and a single message into the texts
 * its tile draws. Rows are built in two steps: the first folds visible items into one group per
 * thread key, the second walks the groups and puts day headers before them and thread rows after
 * unfolded ones. Everything besides the items comes in through the context; forAccounts fills just
 * the account data, so hidden, unfolded and the selection test start out empty.
 */
#include "features/mail/presentation/message_rows.h"

#include "shared/domain/formatters.h"

namespace olvik {

MessageRowContext MessageRowContext::forAccounts(const QList<EmailAccount> &accounts) {
  MessageRowContext context;
  for (const EmailAccount &account : accounts) {
    context.ownAddresses.insert(account.email.toLower());
    // With a single account nothing is stored, so the lookup in buildMessageRows yields an empty
    // label.
    if (accounts.size() >= 2) context.accountLabels.insert(account.id, account.email);
  }
  return context;
}

bool isOutgoing(const MessageItem &item, const QSet<QString> &ownAddresses) {
  // The folder decides first, so a sent message counts as outgoing even when its sender address is
  // not among ownAddresses.
  if (item.role == MailboxRole::sent || item.role == MailboxRole::drafts) return true;
  // Works only if the set holds lower-cased addresses, as forAccounts stores them.
  return ownAddresses.contains(item.summary.from.email.toLower());
}

std::vector<MessageRow> buildMessageRows(const std::vector<MessageItem> &items, const MessageRowContext &context) {
  // Groups in the order of their newest message.
  std::vector<MessageRow> groups;
  QHash<QString, size_t> groupOf;
  groups.reserve(items.size());
  groupOf.reserve(qsizetype(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    const MessageItem &item = items[i];
    if (!context.hidden.isEmpty() && context.hidden.contains(item.ref.key())) continue;
    const QString threadKey = item.threadKey();
    const auto found = groupOf.constFind(threadKey);
    // Items A1, B1, A2 give the groups [A1, A2] and [B1]: a later message joins its group without
    // moving it. If A1 is hidden, A2 represents the conversation, and B1 then comes first.
    if (found != groupOf.constEnd()) {
      groups[*found].group.append(item);
      continue;
    }
    // The size before push_back is the index the new group is about to get.
    groupOf.insert(threadKey, groups.size());
    MessageRow row;
    row.group.append(item);
    // Counts hidden items too, so it is an index into the caller's items, not into the groups.
    row.firstItem = int(i);
    groups.push_back(std::move(row));
  }

  std::vector<MessageRow> rows;
  rows.reserve(groups.size() + groups.size() / 8 + 8);
  // Day headers depend on the date alone; ICU formatting is the costly part.
  QHash<QDate, QString> headers;
  QSet<QString> headerKeys;
  QString previousHeader;
  for (MessageRow &row : groups) {
    const MessageItem &first = row.representative();
    const QDate day = first.summary.date.date();
    auto header = headers.find(day);
    if (header == headers.end()) header = headers.insert(day, dayHeader(first.summary.date, context.now));
    // Compares the texts, not the dates, so neighbouring days with the same header text share one
    // header.
    if (rows.empty() || *header != previousHeader) {
      previousHeader = *header;
      MessageRow headerRow;
      headerRow.kind = MessageRow::header;
      headerRow.headerText = *header;
      // Out-of-order items can repeat a header; keys stay unique.
      headerRow.key = QStringLiteral("header:") + *header;
      // A third header with the text X gets "header:X#3", after "header:X" and "header:X#2".
      for (int n = 2; headerKeys.contains(headerRow.key); ++n)
        headerRow.key = QStringLiteral("header:%1#%2").arg(*header).arg(n);
      headerKeys.insert(headerRow.key);
      rows.push_back(std::move(headerRow));
    }
    row.kind = MessageRow::message;
    row.key = first.ref.key();
    row.outgoing = isOutgoing(first, context.ownAddresses);
    if (context.isSelected) row.selected = context.isSelected(row.key);
    const QString threadKey = first.threadKey();
    // threadSize comes from the message, not from the group, so a conversation with one message in
    // this list can still unfold.
    const bool unfolded = first.threadSize >= 2 && context.unfolded.contains(threadKey);
    if (first.threadSize >= 2) row.expanded = unfolded;
    row.accountLabel = context.accountLabels.value(first.ref.accountId);
    // Filled before row is moved into rows, because first and accountLabel belong to row.
    MessageRow threadRow;
    if (unfolded) {
      threadRow.kind = MessageRow::thread;
      threadRow.key = QStringLiteral("thread:") + threadKey;
      threadRow.group = {first};
      threadRow.firstItem = row.firstItem;
      threadRow.accountLabel = row.accountLabel;
    }
    rows.push_back(std::move(row));
    if (unfolded) rows.push_back(std::move(threadRow));
  }
  return rows;
}

MessageTileData tileDataOf(const MessageItem &item, bool outgoing) {
  MessageTileData tile;
  const MailSummary &s = item.summary;
  tile.subject = s.subject.isEmpty() ? QStringLiteral("(без темы)") : s.subject;
  // For outgoing mail the avatar is the first To contact, else the first Cc contact; with neither
  // it stays the sender.
  const MailContact *avatar = &s.from;
  if (outgoing) {
    QStringList names;
    for (const MailContact &c : s.to) names.append(c.displayName());
    for (const MailContact &c : s.cc) names.append(c.displayName());
    tile.title = names.isEmpty() ? QStringLiteral("Без получателя") : QStringLiteral("Кому: ") + names.join(u", ");
    if (!s.to.isEmpty())
      avatar = &s.to.first();
    else if (!s.cc.isEmpty())
      avatar = &s.cc.first();
  } else {
    tile.title = s.from.displayName();
  }
  tile.avatarName = avatar->name.value_or(QString());
  tile.avatarAddress = avatar->email;
  return tile;
}

} // namespace olvik
