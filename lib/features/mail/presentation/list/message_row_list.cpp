/*
 * Turns the messages of a source model into rows for QML and carries out the swipe, selection and
 * unfold actions on them. Source signals first update m_mirror, a vector of shared message copies
 * parallel to the source's items, and queue applyPending. That either patches the touched rows or
 * calls rebuildNow, whose fresh rows setRows merges into m_rows. The two coroutines for read state
 * and archiving run detached and reach the list through a QPointer, since it may be gone when they
 * resume. Without services from componentComplete or setServices, toggleSeen and archiveOrRestore
 * do nothing.
 */
#include "features/mail/presentation/list/message_row_list.h"

#include "core/services/service_registry.h"
#include "features/mail/presentation/actions/message_actions.h"
#include "features/mail/presentation/actions/message_actions_for.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/list/message_list_model.h"
#include "features/mail/presentation/reader/message_screen_texts.h"
#include "shared/domain/formatters.h"
#include "shared/widgets/snack_bar_host.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QQmlEngine>

namespace olvik {

namespace {

using Removal = std::shared_ptr<PendingRemoval>;

// There is no default case, so a compiler that checks switches can warn when a new kind is not
// mapped. The return after the switch covers a value outside the enumerators.
MessageRowList::RowKind rowKindOf(MessageRow::Kind kind) {
  switch (kind) {
  case MessageRow::header: return MessageRowList::Header;
  case MessageRow::message: return MessageRowList::Message;
  case MessageRow::thread: return MessageRowList::Thread;
  }
  return MessageRowList::Message;
}

// An empty optional becomes an invalid QVariant, which QML sees as undefined. That keeps "not
// applicable", such as no selection in progress or a message without a conversation, apart from
// false.
QVariant optionalBool(const std::optional<bool> &value) { return value ? QVariant(*value) : QVariant(); }

// `from` lets archiveGroup name the message that failed and those after it: with three items and
// from = 1 the result holds the refs of items 1 and 2.
QList<MessageRef> refsOf(const QList<MessageItem> &items, qsizetype from = 0) {
  QList<MessageRef> refs;
  for (qsizetype i = from; i < items.size(); ++i) refs.append(items[i].ref);
  return refs;
}

} // namespace

MessageRowList::MessageRowList(QObject *parent) : QAbstractListModel(parent) {}

MessageRowList::~MessageRowList() = default;

void MessageRowList::componentComplete() {
  // Services given through setServices before completion win over those of the engine.
  if (m_actions) return;
  QQmlEngine *engine = qmlEngine(this);
  if (!engine) return;
  const ServiceRegistry &registry = ServiceRegistry::of(engine);
  setServices(&registry.get<MessageActions>(), &registry.get<MessageSelection>());
}

void MessageRowList::setServices(MessageActions *actions, MessageSelection *selection) {
  // Drops every connection from the old service to this list. Otherwise a replaced service would
  // go on triggering rebuilds, and setting the same one again would connect it twice.
  if (m_actions) disconnect(m_actions, nullptr, this, nullptr);
  if (m_selection) disconnect(m_selection, nullptr, this, nullptr);
  m_actions = actions;
  m_selection = selection;
  if (m_actions) connect(m_actions, &MessageActions::accountsChanged, this, &MessageRowList::scheduleRebuild);
  if (m_selection) connect(m_selection, &MessageSelection::changed, this, &MessageRowList::scheduleRebuild);
  scheduleRebuild();
}

void MessageRowList::setItems(MessageListModel *items) {
  if (items == m_items) return;
  for (const QMetaObject::Connection &c : m_itemConnections) disconnect(c);
  m_itemConnections.clear();
  m_items = items;
  if (m_items) {
    // Each change is mirrored at once (only the changed messages are copied);
    // the rows follow at the next turn of the event loop.
    auto all = [this] {
      mirrorAll();
      scheduleRebuild();
    };
    // The handles are kept so that the next setItems can cut exactly these connections. On
    // destroyed the QPointer is already null, so mirrorAll just empties the mirror and the
    // following rebuild removes the rows.
    m_itemConnections = {
        connect(m_items, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) {
                  // Opens empty slots first, so that mirrorRange can fill them by item index:
                  // first = 2 and last = 4 open three slots. Messages after the gap keep their
                  // shared pointers, so their rows still compare equal in setRows.
                  m_mirror.insert(m_mirror.begin() + first, size_t(last - first + 1), nullptr);
                  mirrorRange(first, last);
                  scheduleRebuild();
                }),
        connect(m_items, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) {
                  if (size_t(last) < m_mirror.size())
                    m_mirror.erase(m_mirror.begin() + first, m_mirror.begin() + last + 1);
                  scheduleRebuild();
                }),
        connect(m_items, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                  // The keys of m_changedFrom are item indexes, which hold only while no insert,
                  // remove or move is waiting. Once a rebuild is due the record is not needed.
                  if (!m_structural) {
                    const int last = std::min(bottomRight.row(), int(m_mirror.size()) - 1);
                    // Only the first replaced pointer is kept. If a message goes from A to B to C
                    // before the rows are applied, the rows still hold A, so patchChangedRows must
                    // look for A and put in C.
                    for (int i = std::max(0, topLeft.row()); i <= last; ++i)
                      if (!m_changedFrom.contains(i)) m_changedFrom.insert(i, m_mirror[size_t(i)]);
                  }
                  // Must come after the loop above, because it overwrites the pointers that the
                  // loop records.
                  mirrorRange(topLeft.row(), bottomRight.row());
                  schedulePatch();
                }),
        connect(m_items, &QAbstractItemModel::rowsMoved, this, all),
        connect(m_items, &QAbstractItemModel::modelReset, this, all),
        connect(m_items, &QAbstractItemModel::layoutChanged, this, all),
        connect(m_items, &QObject::destroyed, this, all),
    };
  }
  mirrorAll();
  Q_EMIT itemsChanged();
  scheduleRebuild();
}

// Gives every message a new shared pointer, even an unchanged one. Rows compare their groups by
// pointer, so after this setRows announces each message row it keeps as changed; the narrower
// mirrorRange calls avoid that.
void MessageRowList::mirrorAll() {
  m_mirror.clear();
  if (!m_items) return;
  m_mirror.resize(m_items->items().size());
  mirrorRange(0, int(m_mirror.size()) - 1);
}

void MessageRowList::mirrorRange(int first, int last) {
  if (!m_items) return;
  const std::vector<MessageItem> &items = m_items->items();
  // The range is cut to both the source and the mirror, so a signal that arrives while their sizes
  // differ writes nothing out of bounds.
  for (int i = std::max(0, first); i <= last && size_t(i) < items.size() && size_t(i) < m_mirror.size(); ++i)
    m_mirror[size_t(i)] = std::make_shared<const MessageItem>(items[size_t(i)]);
}

void MessageRowList::scheduleRebuild() {
  // Set before queueing, and it stays set until rebuildNow: data changes that arrive later in the
  // same turn cannot turn the rebuild back into a patch.
  m_structural = true;
  schedulePatch();
}

void MessageRowList::schedulePatch() {
  // One queued call serves all changes until the flag is cleared, whether by applyPending or by a
  // direct rebuildNow.
  if (m_rebuildPending) return;
  m_rebuildPending = true;
  QMetaObject::invokeMethod(this, &MessageRowList::applyPending, Qt::QueuedConnection);
}

void MessageRowList::applyPending() {
  // A direct rebuildNow may have done the work already; the queued call still arrives and has
  // nothing left to do.
  if (!m_rebuildPending) return;
  if (m_structural || !patchChangedRows()) {
    rebuildNow();
    return;
  }
  m_rebuildPending = false;
  m_changedFrom.clear();
}

// A message whose place, conversation, day and direction stay as they were
// keeps its row: the row takes the new message and is redrawn, with no
// rebuild of the whole list. Anything else asks for the rebuild.
bool MessageRowList::patchChangedRows() {
  // Hidden messages need the pruning that rebuildNow does, and header texts are made relative to
  // the current day, so rows built on an earlier day cannot just be patched.
  if (!m_items || m_mirror.size() != m_items->items().size() || !m_hidden.isEmpty() ||
      m_builtOn != QDate::currentDate())
    return false;
  struct Patch {
    SharedItem from;
    SharedItem to;
  };
  std::vector<Patch> patches;
  for (auto it = m_changedFrom.cbegin(); it != m_changedFrom.cend(); ++it) {
    const SharedItem &from = it.value();
    const SharedItem &to = m_mirror[size_t(it.key())];
    if (!from || !to) return false;
    if (from == to) continue;
    // These are the fields that buildMessageRows takes a row's place or shape from: the ref gives
    // its id, threadId its group, the date its header, threadSize whether it can unfold, role and
    // sender address whether it is outgoing. A new field used there must be compared here too.
    if (!(from->ref == to->ref) || from->summary.threadId != to->summary.threadId ||
        from->summary.date != to->summary.date || from->threadSize != to->threadSize || from->role != to->role ||
        from->summary.from.email != to->summary.from.email)
      return false;
    patches.push_back({from, to});
  }
  // Every row is found before any changes, so a miss leaves the rows whole.
  struct Place {
    size_t row;
    qsizetype at;
    const SharedItem *to;
  };
  std::vector<Place> places;
  for (const Patch &patch : patches) {
    const size_t before = places.size();
    // The search does not stop at the first hit, because the newest message of an unfolded
    // conversation sits in two rows, the message row and the thread row below it. indexOf compares
    // pointers, which works because rows and mirror share them.
    for (size_t r = 0; r < m_rows.size(); ++r) {
      const qsizetype at = m_rows[r].group.indexOf(patch.from);
      if (at >= 0) places.push_back({r, at, &patch.to});
    }
    if (places.size() == before) return false;
  }
  for (const Place &place : places) {
    m_rows[place.row].group[place.at] = *place.to;
    Q_EMIT dataChanged(index(int(place.row)), index(int(place.row)));
  }
  return true;
}

MessageRowContext MessageRowList::context() const {
  MessageRowContext context = MessageRowContext::forAccounts(accounts());
  context.hidden = m_hidden;
  context.unfolded = m_unfolded;
  // Outside selection mode the callback stays unset, which leaves each row's `selected` empty
  // instead of false. The raw pointer it captures is used only while buildMessageRows runs in the
  // same call.
  if (m_selection && m_selection->active())
    context.isSelected = [selection = m_selection.data()](const MessageRef &ref) { return selection->contains(ref); };
  if (m_now.isValid()) context.now = m_now;
  return context;
}

void MessageRowList::rebuildNow() {
  m_rebuildPending = false;
  m_structural = false;
  // The recorded pointers belong to the rows about to be replaced. Keeping them would make the
  // next patch search for messages that no row holds.
  m_changedFrom.clear();
  m_builtOn = QDate::currentDate();
  // A mirror that lost step (a change it cannot follow) is made afresh.
  if (!m_items || m_mirror.size() != m_items->items().size()) mirrorAll();
  // A hidden message stays hidden only while the items still hold it.
  if (!m_hidden.isEmpty()) {
    QSet<MessageRef> stillThere;
    for (const SharedItem &item : m_mirror)
      if (m_hidden.contains(item->ref)) stillThere.insert(item->ref);
    // Refs whose message has left the items are dropped here, so the set does not grow, and an
    // emptied set makes patching possible again.
    m_hidden = std::move(stillThere);
  }
  setRows(buildMessageRows(m_mirror, context()));
}

// The rows that keep their place at both ends are only updated; in the
// stretch between, rows whose id is gone are removed, then the stretch is
// walked in the new order: a row already in place is updated when it
// differs, a row further down is moved up, a new row is inserted. Nothing is
// ever reset.
void MessageRowList::setRows(std::vector<MessageRow> rows) {
  // Kept for the end, where countChanged is emitted only if the total differs, whatever was
  // removed and inserted in between.
  const int initial = count();
  const int target = int(rows.size());
  // A window that took new rows at the top often drops as many at the bottom:
  // drop those first, so the rest lines up at the end and needs no lookup.
  if (initial > 0 && target > 0 && !(m_rows.back().id == rows.back().id)) {
    constexpr int kMaxDropped = 16;
    for (int dropped = 1; dropped <= kMaxDropped && dropped < initial; ++dropped) {
      // Looks for the new last row near the old end. With old rows A B C D and new rows X A B, B
      // matches at dropped = 2, so rows 2 and 3 go; A B then match as the suffix and only X is
      // inserted.
      if (!(m_rows[size_t(initial - 1 - dropped)].id == rows.back().id)) continue;
      beginRemoveRows({}, initial - dropped, initial - 1);
      m_rows.erase(m_rows.end() - dropped, m_rows.end());
      endRemoveRows();
      break;
    }
  }
  const int before = count();
  auto update = [this](int i, MessageRow &row) {
    if (m_rows[size_t(i)] == row) {
      // Equality leaves firstItem out, since it shifts whenever messages arrive above. It is still
      // copied, because setViewport depends on it, but no role shows it, so no signal is needed.
      m_rows[size_t(i)].firstItem = row.firstItem;
      return;
    }
    m_rows[size_t(i)] = std::move(row);
    Q_EMIT dataChanged(index(i), index(i));
  };
  int prefix = 0;
  while (prefix < before && prefix < target && m_rows[size_t(prefix)].id == rows[size_t(prefix)].id) ++prefix;
  int suffix = 0;
  while (suffix < before - prefix && suffix < target - prefix &&
         m_rows[size_t(before - 1 - suffix)].id == rows[size_t(target - 1 - suffix)].id)
    ++suffix;
  // Both ends are updated before the middle is edited: the suffix positions are counted from
  // `before` and would be wrong once rows are inserted or removed.
  for (int i = 0; i < prefix; ++i) update(i, rows[size_t(i)]);
  for (int i = 0; i < suffix; ++i) update(before - 1 - i, rows[size_t(target - 1 - i)]);

  // The middle: old rows [prefix, before - suffix), new rows [prefix, target - suffix).
  const int newEnd = target - suffix;
  // Ids must be unique within the new rows. A message row's id is the ref of its conversation's
  // newest message, so a new arrival in a conversation removes the old row and inserts another.
  QHash<MessageRow::Id, int> wanted;
  for (int i = prefix; i < newEnd; ++i) wanted.insert(rows[size_t(i)].id, i);
  // Goes from the end so that a removal does not shift positions still to be visited, and takes
  // neighbours together: if A and D are wanted out of A B C D, rows 1 and 2 go in one step.
  for (int end = count() - suffix; end > prefix;) {
    if (wanted.contains(m_rows[size_t(end - 1)].id)) {
      --end;
      continue;
    }
    int start = end - 1;
    while (start > prefix && !wanted.contains(m_rows[size_t(start - 1)].id)) --start;
    beginRemoveRows({}, start, end - 1);
    m_rows.erase(m_rows.begin() + start, m_rows.begin() + end);
    endRemoveRows();
    end = start;
  }

  // Filled after the removals, so each id in it is also wanted. A wanted row found here but not at
  // its place must therefore stand further down, which is what ends the search for `from` below.
  QSet<MessageRow::Id> present;
  for (int i = prefix; i < count() - suffix; ++i) present.insert(m_rows[size_t(i)].id);
  for (int i = prefix; i < newEnd; ++i) {
    MessageRow &wantedRow = rows[size_t(i)];
    if (i < count() && m_rows[size_t(i)].id == wantedRow.id) {
      update(i, wantedRow);
      continue;
    }
    if (!present.contains(wantedRow.id)) {
      int run = 1;
      while (i + run < newEnd && !present.contains(rows[size_t(i + run)].id)) ++run;
      beginInsertRows({}, i, i + run - 1);
      m_rows.insert(m_rows.begin() + i, std::make_move_iterator(rows.begin() + i),
                    std::make_move_iterator(rows.begin() + i + run));
      endInsertRows();
      // The loop's own increment adds the last one, so the walk goes on right behind the inserted
      // run.
      i += run - 1;
      continue;
    }
    int from = i + 1;
    while (!(m_rows[size_t(from)].id == wantedRow.id)) ++from;
    beginMoveRows({}, from, from, {}, i);
    // Takes the row at `from` to i and shifts those between down by one: A B C with i = 0 and from
    // = 2 becomes C A B. It has to sit between the begin and end calls, as views expect the old
    // order until then.
    std::rotate(m_rows.begin() + i, m_rows.begin() + from, m_rows.begin() + from + 1);
    endMoveRows();
    update(i, wantedRow);
  }
  if (initial != count()) Q_EMIT countChanged();
}

int MessageRowList::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

const MessageRow *MessageRowList::rowAt(int row) const {
  return row >= 0 && row < count() ? &m_rows[size_t(row)] : nullptr;
}

QVariant MessageRowList::data(const QModelIndex &index, int role) const {
  const MessageRow *row = index.isValid() ? rowAt(index.row()) : nullptr;
  if (!row) return {};
  switch (role) {
  case KindRole: return int(rowKindOf(row->kind));
  case RowKeyRole: return row->key();
  case HeaderTextRole: return row->headerText;
  default: break;
  }
  // A header has no messages in its group, so every role below, which reads the representative
  // message, must stay out of its reach.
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
  // Tests the same message as archiveOrRestore does, so the swipe's label agrees with what the
  // swipe will do.
  case RestoresRole: return !isArchivable(item);
  default: return MessageListModel::roleValue(item, role);
  }
}

QHash<int, QByteArray> MessageRowList::roleNames() const {
  // The source model's roles are offered too; data() answers them in its default branch from the
  // row's representative message.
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

bool MessageRowList::canFetchMore(const QModelIndex &parent) const { return m_items && m_items->canFetchMore(parent); }

void MessageRowList::fetchMore(const QModelIndex &parent) {
  // Fetched messages are not returned here; they reach the rows through the source's rowsInserted
  // signal.
  if (m_items) m_items->fetchMore(parent);
}

QList<MessageItem> MessageRowList::shownItems() const {
  QList<MessageItem> shown;
  for (const MessageRow &row : m_rows)
    if (row.kind == MessageRow::message) shown.append(row.items());
  return shown;
}

void MessageRowList::setViewport(int firstRow, int lastRow) {
  // The check for no rows also protects the clamp below, which needs an upper bound of at least 0.
  if (!m_items || m_rows.empty()) return;
  // Translates a row to an index in the source's items, as headers and thread rows make the two
  // differ. For the rows header, message 0, its thread row, message 1, a viewport of rows 0 to 3
  // becomes items 0 to 1.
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
  // Copied out before rebuildNow, which replaces the rows that r points into. Being keyed by
  // conversation, the unfolded state survives rows that move or are made anew.
  const QString key = r->representative().threadKey();
  if (m_unfolded.contains(key))
    m_unfolded.remove(key);
  else
    m_unfolded.insert(key);
  rebuildNow();
}

int MessageRowList::nextMessageRow(int row, int step) const {
  // A step of 0 counts as forward. For the rows header, message, thread, header, message, going
  // forward from 1 gives 4, from 4 stays at 4, and from -1 gives 1.
  const int direction = step < 0 ? -1 : 1;
  for (int i = row + direction; i >= 0 && i < count(); i += direction)
    if (m_rows[size_t(i)].kind == MessageRow::message) return i;
  if (row >= 0 && row < count() && m_rows[size_t(row)].kind == MessageRow::message) return row;
  for (int i = 0; i < count(); ++i)
    if (m_rows[size_t(i)].kind == MessageRow::message) return i;
  return -1;
}

void MessageRowList::toggleSelection(int row) {
  const MessageRow *r = rowAt(row);
  if (!r || r->kind != MessageRow::message || !m_selection) return;
  // The row stands for its conversation, as a swipe does: the selection's
  // actions then reach every message of it in this list, not just the newest.
  QList<MessageItem> group;
  group.reserve(r->group.size());
  for (const SharedItem &item : r->group) group.append(*item);
  m_selection->toggleGroup(group);
}

void MessageRowList::toggleSeen(int row) {
  const MessageRow *r = rowAt(row);
  if (!r || r->kind != MessageRow::message || !m_actions) return;
  // The representative message decides for the whole conversation: if it is read and an older one
  // is unread, the target is unread and only the messages now read are sent. The rows are not
  // touched here; they follow when the source reports the change.
  const bool read = !r->representative().summary.seen;
  QList<MessageItem> differing;
  for (const SharedItem &item : r->group)
    if (item->summary.seen != read) differing.append(*item);
  runDetached(logUi(), "swipe read",
              [self = QPointer(this), runner = m_actions->runner(), messenger = QPointer(&m_actions->messenger()),
               differing, read] { return markGroup(self, runner, messenger, differing, read); });
}

// The parameters are taken by value so that they live in the coroutine's frame; references would
// dangle after the first suspension. Messages are marked one after another, and the first failure
// ends the loop with the earlier ones left marked.
QCoro::Task<> MessageRowList::markGroup(QPointer<MessageRowList> self, MessageActionRunner runner,
                                        QPointer<SnackBarHost> messenger, QList<MessageItem> group, bool read) {
  for (const MessageItem &item : group) {
    try {
      QCoro::Task<> marking = runner.actions().setSeen(item, read);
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
  // Copies the messages, and the next line reads the direction, before rebuildNow makes r invalid.
  const QList<MessageItem> group = r->items();
  const bool restore = !isArchivable(r->representative());
  for (const MessageItem &item : group) m_hidden.insert(item.ref);
  // Takes the row away at once, ahead of the action's result; archiveGroup brings back what was
  // not removed.
  rebuildNow();
  runDetached(logUi(), "swipe archive",
              [self = QPointer(this), runner = m_actions->runner(), messenger = QPointer(&m_actions->messenger()),
               group, restore] { return archiveGroup(self, runner, messenger, group, restore); });
}

QCoro::Task<> MessageRowList::archiveGroup(QPointer<MessageRowList> self, MessageActionRunner runner,
                                           QPointer<SnackBarHost> messenger, QList<MessageItem> group, bool restore) {
  QList<Removal> removals;
  // Runs parallel to removals: removed[i] is the ref of removals[i]. Both are appended together,
  // and the settling loop relies on the shared order.
  QList<MessageRef> removed;
  for (qsizetype i = 0; i < group.size(); ++i) {
    try {
      QCoro::Task<Removal> removing =
          restore ? runner.actions().moveToInbox(group[i]) : runner.actions().archive(group[i]);
      Removal removal = co_await removing;
      if (removal) {
        removals.append(removal);
        removed.append(group[i].ref);
      } else if (self) {
        // No removal came back, so there is nothing to wait for later and the message must
        // reappear now.
        self->unhide({group[i].ref});
      }
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      if (!self) co_return;
      // The messages the action did not reach come back at once.
      self->unhide(refsOf(group, i));
      if (messenger) showActionError(*messenger, error, removals);
      co_return;
    }
  }
  if (!self) co_return;
  if (messenger) showRemovalsSnackBar(*messenger, removals);
  // Once a removal has committed or been undone the items tell the truth
  // again; an undone message must not stay hidden.
  std::vector<QCoro::Task<>> settling;
  // Every wait is obtained before the handles are dropped on the next line, in the order of
  // `removed`.
  for (const Removal &removal : removals) settling.push_back(removal->settled());
  removals.clear(); // the wait holds no removal alive
  for (size_t i = 0; i < settling.size(); ++i) {
    co_await settling[i];
    if (self) self->unhide({removed[qsizetype(i)]});
  }
}

void MessageRowList::unhide(const QList<MessageRef> &refs) {
  bool changed = false;
  // remove returns false for a ref that rebuildNow has already pruned, so a committed removal
  // whose message has left the items causes no further rebuild.
  for (const MessageRef &ref : refs) changed |= m_hidden.remove(ref);
  if (changed) scheduleRebuild();
}

QList<EmailAccount> MessageRowList::accounts() const {
  // Without accounts, only messages in the sent or drafts role count as outgoing, and no row gets
  // an account label.
  return m_actions ? m_actions->accounts() : QList<EmailAccount>{};
}

QString MessageRowList::senderLabel(const QVariant &messageItem) const {
  const QList<MessageItem> items = messageItemsFrom(messageItem);
  // A value that holds no message gives an empty label.
  return items.isEmpty() ? QString() : conversationSender(items.first(), accounts());
}

QVariantList MessageRowList::threadEntries(MessageListModel *thread, const QString &leaveOut) const {
  QVariantList entries;
  if (!thread) return entries;
  const QList<EmailAccount> own = accounts();
  // Taken once, so that all entries are dated against the same moment. The result is a snapshot:
  // later changes of `thread` need another call.
  const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTime();
  const std::vector<MessageItem> &items = thread->items();
  // Walks backwards because this model's items run from oldest to newest, while the entries are
  // wanted newest first.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const QString key = it->ref.key();
    if (key == leaveOut) continue;
    entries.append(QVariantMap{{QStringLiteral("key"), key},
                               {QStringLiteral("accountId"), it->ref.accountId},
                               {QStringLiteral("mailbox"), it->ref.mailbox},
                               {QStringLiteral("uid"), it->ref.uid},
                               {QStringLiteral("sender"), conversationSender(*it, own)},
                               {QStringLiteral("unread"), !it->summary.seen},
                               {QStringLiteral("dateText"), shortMailDate(it->summary.date, now)},
                               {QStringLiteral("preview"), it->summary.preview}});
  }
  return entries;
}

} // namespace olvik
