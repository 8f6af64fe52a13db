/*
 * Keeps a flat list of rows in step with a message model, the accounts, the selection and its own
 * sets of hidden and unfolded keys. Changes from outside go through scheduleRebuild, which queues
 * one rebuildNow; that builds the wanted rows afresh and hands them to setRows, which turns the
 * difference into insert, move, remove and change signals. Swipes start detached coroutines that
 * outlive the call and perhaps the list, so they hold it by QPointer and test it after waiting.
 * Archiving hides messages at once, and unhide brings them back when the action fails or has
 * settled.
 */
#include "features/mail/presentation/message_row_list.h"

#include "app/app_container.h"
#include "app/snack_bar_host.h"
#include "features/mail/presentation/message_actions_for.h"
#include "features/mail/presentation/message_actions_host.h"
#include "features/mail/presentation/message_list_model.h"
#include "features/mail/presentation/message_selection.h"
#include "shared/domain/formatters.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QQmlEngine>

namespace olvik {

namespace {

using Removal = std::shared_ptr<PendingRemoval>;

QString kindName(MessageRow::Kind kind) {
  switch (kind) {
  case MessageRow::header: return QStringLiteral("header");
  case MessageRow::message: return QStringLiteral("message");
  case MessageRow::thread: return QStringLiteral("thread");
  }
  return {};
}

// None becomes an invalid QVariant, which QML reads as undefined, so a delegate can tell "nothing
// is selected" from "not selected".
QVariant optionalBool(const std::optional<bool> &value) { return value ? QVariant(*value) : QVariant(); }

// Starts at `from`, so a failed group can name just its unfinished tail; a start at or past the
// end gives an empty list.
QStringList keysOf(const QList<MessageItem> &items, qsizetype from = 0) {
  QStringList keys;
  for (qsizetype i = from; i < items.size(); ++i) keys.append(items[i].ref.key());
  return keys;
}

} // namespace

MessageRowList::MessageRowList(QObject *parent) : QAbstractListModel(parent) {}

MessageRowList::~MessageRowList() = default;

// Services given earlier through setServices win over the container's. An object that was not made
// by QML has no engine and stays without services until setServices is called.
void MessageRowList::componentComplete() {
  if (m_actions) return;
  QQmlEngine *engine = qmlEngine(this);
  if (!engine) return;
  AppContainer &container = AppContainer::of(engine);
  setServices(&container.messageActions(), &container.messageSelection());
}

// The old senders are disconnected first; otherwise a replaced service would go on causing
// rebuilds, and setting the same one twice would connect it twice.
void MessageRowList::setServices(MessageActionsHost *actions, MessageSelection *selection) {
  if (m_actions) disconnect(m_actions, nullptr, this, nullptr);
  if (m_selection) disconnect(m_selection, nullptr, this, nullptr);
  m_actions = actions;
  m_selection = selection;
  if (m_actions) connect(m_actions, &MessageActionsHost::accountsChanged, this, &MessageRowList::scheduleRebuild);
  if (m_selection) connect(m_selection, &MessageSelection::changed, this, &MessageRowList::scheduleRebuild);
  scheduleRebuild();
}

void MessageRowList::setItems(MessageListModel *items) {
  if (items == m_items) return;
  for (const QMetaObject::Connection &c : m_itemConnections) disconnect(c);
  m_itemConnections.clear();
  m_items = items;
  if (m_items) {
    // The lambda takes no arguments, so it fits all these signals whatever they carry. Even
    // destroyed only queues a rebuild, which therefore runs after the model's destructor and not
    // inside it.
    auto changed = [this] { scheduleRebuild(); };
    m_itemConnections = {
        connect(m_items, &QAbstractItemModel::rowsInserted, this, changed),
        connect(m_items, &QAbstractItemModel::rowsRemoved, this, changed),
        connect(m_items, &QAbstractItemModel::rowsMoved, this, changed),
        connect(m_items, &QAbstractItemModel::dataChanged, this, changed),
        connect(m_items, &QAbstractItemModel::modelReset, this, changed),
        connect(m_items, &QAbstractItemModel::layoutChanged, this, changed),
        connect(m_items, &QObject::destroyed, this, changed),
    };
  }
  Q_EMIT itemsChanged();
  scheduleRebuild();
}

// Signals that come in a burst share one rebuild: three insertions before the event loop runs
// again queue a single call. The flag is cleared at the start of rebuildNow, so a change made
// during a rebuild queues the next one.
void MessageRowList::scheduleRebuild() {
  if (m_rebuildPending) return;
  m_rebuildPending = true;
  QMetaObject::invokeMethod(this, &MessageRowList::rebuildNow, Qt::QueuedConnection);
}

MessageRowContext MessageRowList::context() const {
  MessageRowContext context =
      MessageRowContext::forAccounts(m_actions ? m_actions->accounts() : QList<EmailAccount>{});
  context.hidden = m_hidden;
  context.unfolded = m_unfolded;
  // The test is set only while a selection is active; left empty, it makes the rows' `selected`
  // none instead of false. The raw pointer is enough because the context is used up within the
  // rebuild that asked for it.
  if (m_selection && m_selection->active())
    context.isSelected = [selection = m_selection.data()](const QString &key) { return selection->contains(key); };
  // A valid m_now fixes the clock for day headers and, in data and threadEntries, for date texts;
  // otherwise the current time is used.
  if (m_now.isValid()) context.now = m_now;
  return context;
}

void MessageRowList::rebuildNow() {
  m_rebuildPending = false;
  static const std::vector<MessageItem> none;
  const std::vector<MessageItem> &items = m_items ? m_items->items() : none;
  // A hidden message stays hidden only while the items still hold it.
  if (!m_hidden.isEmpty()) {
    QSet<QString> stillThere;
    for (const MessageItem &item : items) {
      const QString key = item.ref.key();
      if (m_hidden.contains(key)) stillThere.insert(key);
    }
    m_hidden = std::move(stillThere);
  }
  setRows(buildMessageRows(items, context()));
}

// Rows whose key is gone are removed, then the list is walked in the new
// order: a row already in place is updated when it differs, a row further
// down is moved up, a new row is inserted. Nothing is ever reset.
void MessageRowList::setRows(std::vector<MessageRow> rows) {
  // Keys must be unique in both lists. For example, A B C D becoming A D E C first loses B, then D
  // moves from 2 to 1, E is inserted at 2, and C is already in place.
  const int before = count();
  QHash<QString, int> wanted;
  wanted.reserve(qsizetype(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) wanted.insert(rows[i].key, int(i));

  // Walking from the end keeps the indexes still to be visited valid after an erase. Neighbours
  // that go are removed as one range: from A B C D with A and D wanted, the rows 1 to 2 go in one
  // step.
  for (int end = count(); end > 0;) {
    if (wanted.contains(m_rows[size_t(end - 1)].key)) {
      --end;
      continue;
    }
    int start = end - 1;
    while (start > 0 && !wanted.contains(m_rows[size_t(start - 1)].key)) --start;
    beginRemoveRows({}, start, end - 1);
    m_rows.erase(m_rows.begin() + start, m_rows.begin() + end);
    endRemoveRows();
    end = start;
  }

  // Taken after the removals, so it holds just the surviving keys: a target found here needs a
  // move, any other an insertion.
  QSet<QString> present;
  present.reserve(qsizetype(m_rows.size()));
  for (const MessageRow &row : m_rows) present.insert(row.key);

  // Before each step the rows below index i are final, so work is needed only at i or further
  // down.
  for (int i = 0; i < int(rows.size()); ++i) {
    MessageRow &target = rows[size_t(i)];
    if (i < count() && m_rows[size_t(i)].key == target.key) {
      if (!(m_rows[size_t(i)] == target)) {
        m_rows[size_t(i)] = std::move(target);
        Q_EMIT dataChanged(index(i), index(i));
      }
      continue;
    }
    if (!present.contains(target.key)) {
      // New rows that follow each other go in as one range; i then skips the run less one, because
      // the loop adds the last step itself.
      int run = 1;
      while (i + run < int(rows.size()) && !present.contains(rows[size_t(i + run)].key)) ++run;
      beginInsertRows({}, i, i + run - 1);
      m_rows.insert(m_rows.begin() + i, std::make_move_iterator(rows.begin() + i),
                    std::make_move_iterator(rows.begin() + i + run));
      endInsertRows();
      i += run - 1;
      continue;
    }
    // The search needs no bound: the key survived the removals and is not among the rows already
    // placed, so it lies below i.
    int from = i + 1;
    while (m_rows[size_t(from)].key != target.key) ++from;
    // The destination i means "before row i", and the rotation does the same to the vector: with i
    // = 1 and from = 3, A B C D becomes A D B C. Both must agree, or views would hold wrong
    // indexes.
    beginMoveRows({}, from, from, {}, i);
    std::rotate(m_rows.begin() + i, m_rows.begin() + from, m_rows.begin() + from + 1);
    endMoveRows();
    if (!(m_rows[size_t(i)] == target)) {
      m_rows[size_t(i)] = std::move(target);
      Q_EMIT dataChanged(index(i), index(i));
    }
  }
  // Compared with the count at the start, so a rebuild that removes one row and inserts another
  // emits no countChanged.
  if (before != count()) Q_EMIT countChanged();
}

int MessageRowList::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

// The pointer leads into m_rows and is valid only until the next rebuild; callers copy what they
// need before they start one.
const MessageRow *MessageRowList::rowAt(int row) const {
  return row >= 0 && row < count() ? &m_rows[size_t(row)] : nullptr;
}

QVariant MessageRowList::data(const QModelIndex &index, int role) const {
  const MessageRow *row = index.isValid() ? rowAt(index.row()) : nullptr;
  if (!row) return {};
  switch (role) {
  case KindRole: return kindName(row->kind);
  case RowKeyRole: return row->key;
  case HeaderTextRole: return row->headerText;
  default: break;
  }
  // The roles above suit every row. A header stands for no message, so it must leave before
  // representative() reads the group's first entry.
  if (row->kind == MessageRow::header) return {};
  const MessageItem &item = row->representative();
  switch (role) {
  case TitleRole: return tileDataOf(item, row->outgoing).title;
  case AvatarNameRole: return tileDataOf(item, row->outgoing).avatarName;
  case AvatarAddressRole: return tileDataOf(item, row->outgoing).avatarAddress;
  case SubjectTextRole: return tileDataOf(item, row->outgoing).subject;
  case DateTextRole: return shortMailDate(item.summary.date, m_now.isValid() ? m_now : QDateTime::currentDateTime());
  case OutgoingRole: return row->outgoing;
  case SelectedRole: return optionalBool(row->selected);
  case ExpandedRole: return optionalBool(row->expanded);
  case AccountLabelRole: return row->accountLabel;
  // The same test decides in archiveOrRestore, so what a row announces is what the swipe then
  // does.
  case RestoresRole: return !isArchivable(item);
  default: return MessageListModel::roleValue(item, role);
  }
}

QHash<int, QByteArray> MessageRowList::roleNames() const {
  // The item model's roles come first because data passes roles it does not know on to that model.
  QHash<int, QByteArray> names = MessageListModel::roles();
  names.insert({{KindRole, "kind"},
                {RowKeyRole, "rowKey"},
                {HeaderTextRole, "headerText"},
                {TitleRole, "title"},
                {AvatarNameRole, "avatarName"},
                {AvatarAddressRole, "avatarAddress"},
                {SubjectTextRole, "subjectText"},
                {DateTextRole, "dateText"},
                {OutgoingRole, "outgoing"},
                {SelectedRole, "selected"},
                {ExpandedRole, "expanded"},
                {AccountLabelRole, "accountLabel"},
                {RestoresRole, "restores"}});
  return names;
}

bool MessageRowList::canFetchMore(const QModelIndex &parent) const {
  return m_items && m_items->canFetchMore(parent);
}

// Messages fetched this way reach the rows through the signals connected in setItems, not from
// here.
void MessageRowList::fetchMore(const QModelIndex &parent) {
  if (m_items) m_items->fetchMore(parent);
}

// Message rows suffice, since their group already holds the whole conversation; adding thread rows
// would list the messages of an unfolded one twice.
QList<MessageItem> MessageRowList::shownItems() const {
  QList<MessageItem> shown;
  for (const MessageRow &row : m_rows)
    if (row.kind == MessageRow::message) shown.append(row.group);
  return shown;
}

// Translates rows to item indexes, as headers and folded conversations make the two differ. With a
// header, a message at item 0, a header and a message at item 4, rows 0 to 2 become items 0 to 4.
// Rows out of range are clamped, which needs at least one row.
void MessageRowList::setViewport(int firstRow, int lastRow) {
  if (!m_items || m_rows.empty()) return;
  auto itemIndex = [this](int row) {
    row = std::clamp(row, 0, count() - 1);
    // A header stands for the row below it.
    while (row < count() - 1 && m_rows[size_t(row)].kind == MessageRow::header) ++row;
    const MessageRow &r = m_rows[size_t(row)];
    return r.kind == MessageRow::header ? 0 : r.firstItem;
  };
  m_items->setViewport(itemIndex(firstRow), itemIndex(lastRow));
}

void MessageRowList::toggleThread(int row) {
  const MessageRow *r = rowAt(row);
  if (!r || r->kind != MessageRow::message) return;
  // Copied by value, as the rebuild below replaces the row. Being kept by thread key, the
  // unfolding survives a newer message becoming the representative.
  const QString key = r->representative().threadKey();
  if (m_unfolded.contains(key))
    m_unfolded.remove(key);
  else
    m_unfolded.insert(key);
  rebuildNow();
}

void MessageRowList::toggleSelection(int row) {
  const MessageRow *r = rowAt(row);
  if (!r || r->kind != MessageRow::message || !m_selection) return;
  // Only the representative is toggled, and the row itself changes later, through the selection's
  // changed signal.
  m_selection->toggle(r->representative());
}

void MessageRowList::toggleSeen(int row) {
  const MessageRow *r = rowAt(row);
  if (!r || r->kind != MessageRow::message || !m_actions) return;
  // The newest message sets the direction for the whole group, and messages already in that state
  // are skipped. If the newest is unread, one older is read and one unread, the two unread ones
  // are marked read.
  const bool read = !r->representative().summary.seen;
  QList<MessageItem> differing;
  for (const MessageItem &item : r->group)
    if (item.summary.seen != read) differing.append(item);
  runDetached(logUi(), "swipe read", [self = QPointer(this), gateway = m_actions->gateway(),
                                      messenger = QPointer(&m_actions->messenger()), differing, read] {
    return markGroup(self, gateway, messenger, differing, read);
  });
}

// Takes everything by value, so the coroutine owns its data across each wait. Messages are marked
// one after another and the first failure ends the run; those already marked stay so. If the list
// is gone, marking goes on but an error is not shown.
QCoro::Task<> MessageRowList::markGroup(QPointer<MessageRowList> self, MessageActionRunner::Gateway gateway,
                                        QPointer<SnackBarHost> messenger, QList<MessageItem> group, bool read) {
  for (const MessageItem &item : group) {
    try {
      QCoro::Task<> marking = gateway.setSeen(item, read);
      co_await marking;
    } catch (...) {
      if (self && messenger) showActionError(*messenger, std::current_exception());
      co_return;
    }
  }
}

void MessageRowList::archiveOrRestore(int row) {
  const MessageRow *r = rowAt(row);
  if (!r || r->kind != MessageRow::message || !m_actions) return;
  // The group and the direction are taken before rebuildNow, which drops the row that r points to.
  // Hiding comes before the action starts, so the row disappears without waiting for it.
  const QList<MessageItem> group = r->group;
  const bool restore = !isArchivable(r->representative());
  for (const MessageItem &item : group) m_hidden.insert(item.ref.key());
  rebuildNow();
  runDetached(logUi(), "swipe archive", [self = QPointer(this), gateway = m_actions->gateway(),
                                         messenger = QPointer(&m_actions->messenger()), group, restore] {
    return archiveGroup(self, gateway, messenger, group, restore);
  });
}

QCoro::Task<> MessageRowList::archiveGroup(QPointer<MessageRowList> self, MessageActionRunner::Gateway gateway,
                                           QPointer<SnackBarHost> messenger, QList<MessageItem> group,
                                           bool restore) {
  // The two lists run in parallel: entry i of `removed` is the key of the message behind removal
  // i. A message without a removal enters neither and is shown again at once.
  QList<Removal> removals;
  QStringList removed;
  for (qsizetype i = 0; i < group.size(); ++i) {
    try {
      QCoro::Task<Removal> removing = restore ? gateway.moveToInbox(group[i]) : gateway.archive(group[i]);
      Removal removal = co_await removing;
      if (removal) {
        removals.append(removal);
        removed.append(group[i].ref.key());
      } else if (self) {
        self->unhide({group[i].ref.key()});
      }
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      if (!self) co_return;
      // The messages the action did not reach come back at once.
      self->unhide(keysOf(group, i));
      if (messenger) showActionError(*messenger, error, removals);
      co_return;
    }
  }
  if (!self) co_return;
  if (messenger) showRemovalsSnackBar(*messenger, removals);
  // Once a removal has committed or been undone the items tell the truth
  // again; an undone message must not stay hidden.
  for (qsizetype i = 0; i < removals.size(); ++i) {
    QCoro::Task<> settling = removals[i]->settled();
    co_await settling;
    if (self) self->unhide({removed[i]});
  }
}

// Keys that a rebuild has already dropped change nothing and cause no rebuild. Scheduling instead
// of rebuilding lets several calls in a row share one.
void MessageRowList::unhide(const QStringList &keys) {
  bool changed = false;
  for (const QString &key : keys) changed |= m_hidden.remove(key);
  if (changed) scheduleRebuild();
}

namespace {

QString senderOf(const MessageItem &item, const QSet<QString> &own) {
  // The address is lower-cased because the own addresses are kept that way. Of the mailbox roles
  // only Sent counts here, so a draft is recognised by its sender alone.
  if (item.role == MailboxRole::sent || own.contains(item.summary.from.email.toLower())) return QStringLiteral("Вы");
  return item.summary.from.displayName();
}

} // namespace

QSet<QString> MessageRowList::ownAddresses() const {
  return MessageRowContext::forAccounts(m_actions ? m_actions->accounts() : QList<EmailAccount>{}).ownAddresses;
}

QString MessageRowList::senderLabel(const QVariant &messageItem) const {
  const QList<MessageItem> items = messageItemsFrom(messageItem);
  return items.isEmpty() ? QString() : senderOf(items.first(), ownAddresses());
}

QVariantList MessageRowList::threadEntries(MessageListModel *thread, const QString &leaveOut) const {
  QVariantList entries;
  if (!thread) return entries;
  // The addresses and the time are taken once before the loop, so all entries are judged against
  // the same values.
  const QSet<QString> own = ownAddresses();
  const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTime();
  const std::vector<MessageItem> &items = thread->items();
  // Walks the model backwards, so a thread held newest first is given oldest first. `leaveOut` is
  // a message key, and the entry that bears it is skipped.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const QString key = it->ref.key();
    if (key == leaveOut) continue;
    entries.append(QVariantMap{{QStringLiteral("key"), key},
                               {QStringLiteral("accountId"), it->ref.accountId},
                               {QStringLiteral("mailbox"), it->ref.mailbox},
                               {QStringLiteral("uid"), it->ref.uid},
                               {QStringLiteral("sender"), senderOf(*it, own)},
                               {QStringLiteral("unread"), !it->summary.seen},
                               {QStringLiteral("dateText"), shortMailDate(it->summary.date, now)},
                               {QStringLiteral("preview"), it->summary.preview}});
  }
  return entries;
}

} // namespace olvik
