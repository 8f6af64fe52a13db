/*
 * Keeps a list of messages in step with the cache by a cycle of plan, query and splice. plan()
 * picks the rows to replace and the date window to ask for, the query runs with them, and apply()
 * splices the answer into the rows and then checks whether the view needs more. Revision changes,
 * viewport moves and limit changes feed requests into the same runner. The fresh range records
 * which rows the last answer covered, and needsQuery() compares it with the viewport.
 */
#include "features/mail/presentation/list/message_list_model.h"

#include "core/storage/cache_revision.h"
#include "shared/domain/mail_error_text.h"

#include <algorithm>
#include <utility>

namespace olvik {

namespace {

qint64 dateOf(const MessageItem &item) { return item.summary.date.toMSecsSinceEpoch(); }

} // namespace

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent) {}

MessageListModel::MessageListModel(CacheRevision *revision, WindowQuery query, bool windowed, int limit,
                                   QObject *parent)
    : QAbstractListModel(parent), m_limit(limit) {
  setSource(revision, std::move(query), windowed);
}

MessageListModel::~MessageListModel() = default;

// The query and mode are stored before the request because the runner's callbacks read them, and a
// query may answer at once. The first request goes out here, so a caller that connects to
// valueApplied afterwards can miss the first result.
void MessageListModel::setSource(CacheRevision *revision, WindowQuery query, bool windowed) {
  m_revision = revision;
  m_query = std::move(query);
  m_windowed = windowed;
  m_runner = std::make_unique<CoalescedQuery<Result>>(
      [this]() -> QCoro::Task<Result> {
        // The plan is taken when the query starts: only a result changes the
        // rows, and one query runs at a time, so it still holds on arrival.
        Result result{plan(), {}};
        QCoro::Task<QList<MessageItem>> rows = m_query(result.plan.window);
        result.rows = co_await rows;
        co_return result;
      },
      [this](Result result) { apply(std::move(result)); }, [this](std::exception_ptr error) { fail(error); });
  if (m_revision) connect(m_revision, &CacheRevision::changed, this, &MessageListModel::refresh);
  m_runner->request();
  Q_EMIT stateChanged();
}

int MessageListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant MessageListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  return roleValue(m_rows[size_t(index.row())], role);
}

QVariant MessageListModel::roleValue(const MessageItem &item, int role) {
  const MailSummary &s = item.summary;
  switch (role) {
  case KeyRole: return item.ref.key();
  case AccountIdRole: return item.ref.accountId;
  case MailboxPathRole: return item.ref.mailbox;
  case UidRole: return item.ref.uid;
  case SubjectRole: return s.subject;
  case PreviewRole: return s.preview;
  case FromNameRole: return s.from.displayName();
  case FromAddressRole: return s.from.email;
  case DateRole: return s.date;
  case SeenRole: return s.seen;
  case FlaggedRole: return s.flagged;
  case AnsweredRole: return s.answered;
  case HasAttachmentsRole: return s.hasAttachments;
  case CategoryRole: return wireName(item.category);
  case CategoryReasonRole: return item.categoryReason;
  case CodeRole: return item.code.value_or(QString());
  case ThreadSizeRole: return item.threadSize;
  case ThreadKeyRole: return item.threadKey();
  case FolderRoleRole: return item.role.wireName();
  // The message itself, to hand back to the selection and the actions.
  case ItemRole: return QVariant::fromValue(item);
  default: return {};
  }
}

QHash<int, QByteArray> MessageListModel::roleNames() const { return roles(); }

QHash<int, QByteArray> MessageListModel::roles() {
  return {{KeyRole, "key"},
          {AccountIdRole, "accountId"},
          {MailboxPathRole, "mailbox"},
          {UidRole, "uid"},
          {SubjectRole, "subject"},
          {PreviewRole, "preview"},
          {FromNameRole, "fromName"},
          {FromAddressRole, "fromAddress"},
          {DateRole, "date"},
          {SeenRole, "seen"},
          {FlaggedRole, "flagged"},
          {AnsweredRole, "answered"},
          {HasAttachmentsRole, "hasAttachments"},
          {CategoryRole, "category"},
          {CategoryReasonRole, "categoryReason"},
          {CodeRole, "code"},
          {ThreadSizeRole, "threadSize"},
          {ThreadKeyRole, "threadKey"},
          {FolderRoleRole, "folderRole"},
          {ItemRole, "messageItem"}};
}

// False before the first result, so a view cannot ask for more rows until there is something to
// extend.
bool MessageListModel::canFetchMore(const QModelIndex &parent) const {
  return !parent.isValid() && m_windowed && m_ready && !m_complete && count() < m_limit;
}

void MessageListModel::fetchMore(const QModelIndex &parent) {
  if (!canFetchMore(parent)) return;
  // Acts as if the view had reached the end. With 100 rows and a limit of 500 the last visible row
  // becomes at least 100, the wanted count at least 150, and needsQuery() asks for the missing
  // rows.
  setViewport(m_viewFirst, std::max(m_viewLast, count()));
}

bool MessageListModel::loading() const { return m_runner && m_runner->inFlight(); }

int MessageListModel::queriesStarted() const { return m_runner ? m_runner->started() : 0; }

void MessageListModel::setLimit(int limit) {
  if (limit == m_limit) return;
  m_limit = limit;
  Q_EMIT limitChanged();
  if (!m_runner) return;
  // The limit is part of what an unwindowed list asks for, so its whole value is computed again.
  if (!m_windowed) {
    m_runner->invalidate();
    return;
  }
  if (count() > m_limit) truncate(m_limit);
  if (needsQuery()) m_runner->request();
}

// The viewport is stored even when no request may start. Before the first result or in the middle
// of a row change the move is not lost: the check at the end of apply() sees it.
void MessageListModel::setViewport(int first, int last) {
  m_viewFirst = std::max(0, first);
  m_viewLast = std::max(m_viewFirst, last);
  if (m_runner && m_windowed && m_ready && !m_changing && needsQuery()) m_runner->request();
}

void MessageListModel::refresh() {
  // An empty fresh range makes the held rows stale. The request re-reads those near the viewport;
  // the others wait until the view comes to them.
  m_freshFrom = m_freshTo = 0;
  if (m_runner) m_runner->request();
}

// The stretch of rows the view needs fresh: the viewport with its margin,
// reaching to the end of the list when the view nears it.
bool MessageListModel::needsQuery() const {
  if (!m_windowed || !m_ready) return true;
  const int n = count();
  const int wanted = std::min(m_limit, m_viewLast + kMargin);
  if (wanted > n && !m_complete) return true;
  // With 300 rows, the view on 120 to 140 and a limit of 1000, rows 70 to 189 must be fresh. If
  // only [0, 150) is, the end 190 lies past it and a query is needed.
  const int from = std::min(n, std::max(0, m_viewFirst - kMargin));
  const int to = std::min(n, wanted);
  return from < m_freshFrom || to > m_freshTo;
}

MessageListModel::Plan MessageListModel::plan() const {
  Plan p;
  const int n = count();
  // With no rows to anchor dates on, the window stays open at both ends and the answer replaces
  // the whole list. A first windowed load with the view at 0 asks for 100 rows, or for the limit
  // if that is lower.
  if (!m_windowed || !m_ready || n == 0) {
    p.asked = m_windowed ? std::min(m_limit, std::max(kFirstRows, m_viewLast + kMargin)) : m_limit;
    p.from = 0;
    p.to = n;
    p.window.limit = p.asked;
    return p;
  }
  // The view may still point past the end of a list that has shrunk, so the start is held to the
  // last row, and the wanted end lies at least one past it.
  const int a = std::min(n - 1, std::max(0, m_viewFirst - kMargin));
  const int wanted = std::min(m_limit, std::max(m_viewLast + kMargin, a + 1));
  const int b = std::min(n, wanted);
  // Rows of one date are never split: the bounds are inclusive dates, so the
  // replaced stretch widens to every row sharing a boundary date.
  if (a > 0) {
    // There is a newest bound only below the top of the list; at row 0 it stays open so that newly
    // arrived messages come in. If rows 68 and 69 share the date of row 70, the stretch starts at
    // 68.
    const qint64 newest = dateOf(m_rows[size_t(a)]);
    p.window.newestMs = newest;
    p.from = a;
    while (p.from > 0 && dateOf(m_rows[size_t(p.from - 1)]) == newest) --p.from;
  }
  // A stretch that reaches the last row gets no oldest bound, so the answer can also bring older
  // rows that extend the list.
  p.openTail = b >= n;
  if (p.openTail) {
    p.to = n;
    // Room for rows that arrived above: they push the old ones down.
    p.asked = std::min(std::max(wanted, n) + kMargin, m_limit) - p.from;
  } else {
    const qint64 oldest = dateOf(m_rows[size_t(b - 1)]);
    p.window.oldestMs = oldest;
    p.to = b;
    while (p.to < n && dateOf(m_rows[size_t(p.to)]) == oldest) ++p.to;
    // Both ends matter here: the oldest date closes the window, and the count is only a ceiling,
    // the room left under the limit from the first replaced row.
    p.asked = m_limit - p.from;
  }
  p.window.limit = std::max(1, p.asked);
  return p;
}

void MessageListModel::apply(Result result) {
  const Plan &p = result.plan;
  const int received = int(result.rows.size());
  const int before = count();
  m_changing = true;
  splice(p.from, std::min(p.to, before), std::move(result.rows));
  bool complete = m_complete;
  // Only an answer with an open tail shows whether the cache has run out: 130 rows for 190 asked
  // means complete, while exactly 190 leaves it open. A stretch closed by an oldest date says
  // nothing about the end, so the old value stays.
  if (p.openTail || !m_windowed) complete = received < p.asked;
  if (count() > m_limit) {
    truncate(m_limit);
    // The rows just cut off exist in the cache, so the list cannot be called complete.
    complete = false;
  }
  // The range is replaced, not joined with the earlier one: after reading [70, 190), scrolling
  // back to row 10 queries again.
  m_freshFrom = p.from;
  m_freshTo = p.from + received;
  m_changing = false;
  setState(true, {}, complete);
  if (before != count()) Q_EMIT countChanged();
  Q_EMIT valueApplied();
  // The view may have moved while the query ran, or asked for rows during the change signals, when
  // setViewport() starts nothing.
  if (m_windowed && needsQuery()) m_runner->request();
}

// A failure keeps the rows, so the view goes on showing the last good value. A list that has had
// no result yet stays not ready, and the next applied result clears the error.
void MessageListModel::fail(std::exception_ptr error) { setState(m_ready, describeMailError(error), m_complete); }

void MessageListModel::setState(bool ready, QString error, bool complete) {
  m_ready = ready;
  m_error = std::move(error);
  m_complete = complete;
  Q_EMIT stateChanged();
}

// Replaces rows [from, to) by `rows` with the smallest edit: rows that keep
// their message at both ends are updated in place, the middle is removed and
// inserted.
void MessageListModel::splice(int from, int to, QList<MessageItem> rows) {
  // Old A B C D against new A X C D gives a prefix of 1 and a suffix of 2, so B is removed, X is
  // inserted and the other rows keep their place in the view.
  const int oldSize = to - from;
  const int newSize = int(rows.size());
  int prefix = 0;
  while (prefix < oldSize && prefix < newSize && m_rows[size_t(from + prefix)].ref == rows[prefix].ref) ++prefix;
  int suffix = 0;
  // The prefix is taken off both sizes so that no row is matched from both ends.
  while (suffix < oldSize - prefix && suffix < newSize - prefix &&
         m_rows[size_t(to - 1 - suffix)].ref == rows[newSize - 1 - suffix].ref)
    ++suffix;
  // Matching is by ref alone, so a kept row may still have new values, such as its seen flag; the
  // view is told only when something differs.
  auto update = [&](int row, MessageItem &item) {
    MessageItem &current = m_rows[size_t(row)];
    if (current == item) return;
    current = std::move(item);
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
  };
  for (int i = 0; i < prefix; ++i) update(from + i, rows[i]);
  // Runs before the removal and insertion, while indexes counted back from `to` still point at the
  // old rows.
  for (int i = 0; i < suffix; ++i) update(to - 1 - i, rows[newSize - 1 - i]);
  const int removeFrom = from + prefix;
  const int removeTo = to - suffix;
  if (removeTo > removeFrom) {
    beginRemoveRows({}, removeFrom, removeTo - 1);
    m_rows.erase(m_rows.begin() + removeFrom, m_rows.begin() + removeTo);
    endRemoveRows();
  }
  const int insertCount = newSize - prefix - suffix;
  if (insertCount > 0) {
    beginInsertRows({}, removeFrom, removeFrom + insertCount - 1);
    // The middle items can still be moved from: the updates above took items only from the two
    // ends.
    m_rows.insert(m_rows.begin() + removeFrom, std::make_move_iterator(rows.begin() + prefix),
                  std::make_move_iterator(rows.begin() + prefix + insertCount));
    endInsertRows();
  }
}

void MessageListModel::truncate(int size) {
  if (count() <= size) return;
  // The earlier value is put back at the end because apply() calls this with the flag already set
  // and must keep it set, while setLimit() calls it with the flag clear.
  const bool changing = std::exchange(m_changing, true);
  beginRemoveRows({}, size, count() - 1);
  m_rows.resize(size_t(size));
  endRemoveRows();
  m_changing = changing;
  // Rows cut off no longer count as fresh, so they are read again if the list grows back.
  m_freshTo = std::min(m_freshTo, size);
  Q_EMIT countChanged();
}

} // namespace olvik
