#include "features/mail/presentation/list/message_rows.h"

#include "shared/domain/formatters.h"

namespace olvik {

MessageRowContext MessageRowContext::forAccounts(const QList<EmailAccount> &accounts) {
  MessageRowContext context;
  for (const EmailAccount &account : accounts) {
    context.ownAddresses.insert(account.email.toLower());
    if (accounts.size() >= 2) context.accountLabels.insert(account.id, account.email);
  }
  return context;
}

namespace {

// What messages are grouped by, without building the thread key's text.
struct GroupKey {
  QString account;
  QString thread; // empty: the message alone, by its ref
  QString mailbox;
  qint64 uid = 0;
  bool operator==(const GroupKey &) const = default;
};

size_t qHash(const GroupKey &key, size_t seed = 0) {
  return key.thread.isEmpty() ? qHashMulti(seed, key.account, key.mailbox, key.uid)
                              : qHashMulti(seed, key.account, key.thread);
}

GroupKey groupKeyOf(const MessageItem &item) {
  if (item.summary.threadId) return {item.ref.accountId, *item.summary.threadId, {}, 0};
  return {item.ref.accountId, {}, item.ref.mailbox, item.ref.uid};
}

} // namespace

size_t qHash(const MessageRow::Id &id, size_t seed) {
  return id.kind == MessageRow::header ? qHashMulti(seed, int(id.kind), id.header)
                                       : qHashMulti(seed, int(id.kind), id.ref);
}

QString MessageRow::key() const {
  switch (kind) {
  case header: return QStringLiteral("header:") + id.header;
  case message: return id.ref.key();
  case thread: return QStringLiteral("thread:") + representative().threadKey();
  }
  return {};
}

bool isOutgoing(const MessageItem &item, const QSet<QString> &ownAddresses) {
  if (item.role == MailboxRole::sent || item.role == MailboxRole::drafts) return true;
  if (ownAddresses.isEmpty()) return false;
  const QString &email = item.summary.from.email;
  // A few addresses are compared one by one: most differ in length, and
  // that is cheaper than hashing every sender.
  if (ownAddresses.size() <= 4) {
    for (const QString &own : ownAddresses)
      if (own.size() == email.size() && own.compare(email, Qt::CaseInsensitive) == 0) return true;
    return false;
  }
  // Cached addresses are lower-cased already; lower-case only what is not.
  return ownAddresses.contains(email) || (!email.isLower() && ownAddresses.contains(email.toLower()));
}

bool MessageRow::operator==(const MessageRow &other) const {
  return kind == other.kind && id == other.id && group == other.group && outgoing == other.outgoing &&
         selected == other.selected && expanded == other.expanded && headerText == other.headerText &&
         accountLabel == other.accountLabel;
}

QList<MessageItem> MessageRow::items() const {
  QList<MessageItem> items;
  items.reserve(group.size());
  for (const SharedItem &item : group) items.append(*item);
  return items;
}

std::vector<MessageRow> buildMessageRows(const std::vector<MessageItem> &items, const MessageRowContext &context) {
  std::vector<SharedItem> shared;
  shared.reserve(items.size());
  for (const MessageItem &item : items) shared.push_back(std::make_shared<const MessageItem>(item));
  return buildMessageRows(shared, context);
}

std::vector<MessageRow> buildMessageRows(const std::vector<SharedItem> &items, const MessageRowContext &context) {
  // One pass: a conversation's row is made at its newest message, which comes
  // first, so its day header and place are known then; its older messages
  // only join the row's group later.
  std::vector<MessageRow> rows;
  rows.reserve(items.size() + items.size() / 8 + 8);
  QHash<GroupKey, size_t> rowOf;
  // Day headers depend on the local day alone; formatting is the costly
  // part, so it happens once per day. Cached dates are local times, whose day
  // is read without a time-zone conversion (which can cost a file check each).
  QHash<QDate, QString> headers;
  QSet<QString> headerIds;
  QString previousHeader;
  QDate currentDay;
  QString header;
  for (size_t i = 0; i < items.size(); ++i) {
    const MessageItem &item = *items[i];
    if (!context.hidden.isEmpty() && context.hidden.contains(item.ref)) continue;
    // A message without a thread id is a conversation of its own: no lookup.
    std::optional<GroupKey> key;
    if (item.summary.threadId) {
      key = groupKeyOf(item);
      const auto found = rowOf.constFind(*key);
      if (found != rowOf.constEnd()) {
        rows[*found].group.append(items[i]);
        continue;
      }
    }
    // The header changes only with the day.
    bool newHeader = rows.empty();
    const QDateTime &date = item.summary.date;
    const QDate day = date.timeSpec() == Qt::LocalTime ? date.date() : date.toLocalTime().date();
    if (day != currentDay || header.isNull()) {
      currentDay = day;
      auto found = headers.find(day);
      if (found == headers.end()) found = headers.insert(day, dayHeader(date, context.now));
      header = *found;
      newHeader = newHeader || header != previousHeader;
    }
    if (newHeader) {
      previousHeader = header;
      MessageRow &headerRow = rows.emplace_back();
      headerRow.kind = MessageRow::header;
      headerRow.headerText = header;
      headerRow.id.kind = MessageRow::header;
      // Out-of-order items can repeat a header; ids stay unique.
      headerRow.id.header = header;
      for (int n = 2; headerIds.contains(headerRow.id.header); ++n)
        headerRow.id.header = QStringLiteral("%1#%2").arg(header).arg(n);
      headerIds.insert(headerRow.id.header);
    }
    if (key) rowOf.insert(std::move(*key), rows.size());
    MessageRow &row = rows.emplace_back();
    row.group.append(items[i]);
    row.firstItem = int(i);
    row.kind = MessageRow::message;
    row.id = {MessageRow::message, item.ref, {}};
    row.outgoing = isOutgoing(item, context.ownAddresses);
    if (context.isSelected) row.selected = context.isSelected(item.ref);
    const bool unfolded =
        item.threadSize >= 2 && !context.unfolded.isEmpty() && context.unfolded.contains(item.threadKey());
    if (item.threadSize >= 2) row.expanded = unfolded;
    if (!context.accountLabels.isEmpty()) row.accountLabel = context.accountLabels.value(item.ref.accountId);
    if (unfolded) {
      MessageRow &threadRow = rows.emplace_back();
      const MessageRow &folded = rows[rows.size() - 2];
      threadRow.kind = MessageRow::thread;
      threadRow.id = {MessageRow::thread, item.ref, {}};
      threadRow.group = {items[i]};
      threadRow.firstItem = int(i);
      threadRow.accountLabel = folded.accountLabel;
    }
  }
  return rows;
}

MessageTileData tileDataOf(const MessageItem &item, bool outgoing) {
  MessageTileData tile;
  const MailSummary &s = item.summary;
  tile.subject = s.subject.isEmpty() ? QStringLiteral("(без темы)") : s.subject;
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
