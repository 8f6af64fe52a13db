#pragma once

#include "core/storage/mail_cache.h"
#include "features/mail/presentation/list/coalesced_query.h"
#include "shared/domain/message_item.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace olvik {

class CacheRevision;

// A list of cached messages that follows the cache revision: the provider
// behind the inbox, folder, search, thread and fresh-code lists. It keeps its
// rows while a new result is computed and changes them by the smallest edit.
//
// A windowed list (inbox, folder) never re-reads every row it holds: after a
// revision change it re-reads the rows on screen plus a margin of 50 by their
// dates (DateWindow) and splices the answer in; rows outside that window are
// re-read when the view comes to them. It loads its rows lazily up to `limit`,
// and `complete` says that the cache holds no further row for it. Other lists
// re-read their whole value each time. One query runs at a time with at most
// one pending (CoalescedQuery); a failure is kept in `error` until the next
// revision. Event-loop thread; the queries run on the database thread.
class MessageListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Message lists come from MailLists or from their own elements")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  Q_PROPERTY(bool complete READ complete NOTIFY stateChanged)
  Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)

public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    AccountIdRole,
    MailboxPathRole,
    UidRole,
    SubjectRole,
    PreviewRole,
    FromNameRole,
    FromAddressRole,
    DateRole,
    SeenRole,
    FlaggedRole,
    AnsweredRole,
    HasAttachmentsRole,
    CategoryRole,
    CategoryReasonRole,
    CodeRole,
    ThreadSizeRole,
    ThreadKeyRole,
    FolderRoleRole,
    ItemRole
  };

  using WindowQuery = std::function<QCoro::Task<QList<MessageItem>>(DateWindow)>;

  static constexpr int kMargin = 50;
  static constexpr int kFirstRows = 100;

  explicit MessageListModel(QObject *parent = nullptr);
  // `windowed`: the query honours the window's dates; otherwise it gives the
  // whole value and ignores them (its limit is the list's).
  MessageListModel(CacheRevision *revision, WindowQuery query, bool windowed, int limit, QObject *parent = nullptr);
  ~MessageListModel() override;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;

  // One role's value of a message, and the names of the roles.
  static QVariant roleValue(const MessageItem &item, int role);
  static QHash<int, QByteArray> roles();

  int count() const { return int(m_rows.size()); }
  bool ready() const { return m_ready; }
  bool loading() const;
  QString error() const { return m_error; }
  bool complete() const { return m_complete; }
  int limit() const { return m_limit; }
  void setLimit(int limit);
  const std::vector<MessageItem> &items() const { return m_rows; }
  // How many queries this list started, for tests and benchmarks.
  int queriesStarted() const;

  // The rows the view shows (first and last index); the list keeps them and a
  // margin around them fresh.
  Q_INVOKABLE void setViewport(int first, int last);
  // Computes the value again, as a revision change does.
  Q_INVOKABLE void refresh();

Q_SIGNALS:
  void countChanged();
  void stateChanged();
  void limitChanged();
  // A result was applied (also when it changed nothing).
  void valueApplied();

protected:
  // Sets the source once, for lists made by QML that learn it late.
  void setSource(CacheRevision *revision, WindowQuery query, bool windowed);

private:
  struct Plan {
    int from = 0; // the first row replaced
    int to = 0;   // one past the last row replaced
    bool openTail = true;
    int asked = 0; // the window's limit
    DateWindow window;
  };
  struct Result {
    Plan plan;
    QList<MessageItem> rows;
  };

  Plan plan() const;
  void apply(Result result);
  void fail(std::exception_ptr error);
  void splice(int from, int to, QList<MessageItem> rows);
  void truncate(int size);
  bool needsQuery() const;
  void setState(bool ready, QString error, bool complete);

  CacheRevision *m_revision = nullptr;
  WindowQuery m_query;
  bool m_windowed = false;
  std::unique_ptr<CoalescedQuery<Result>> m_runner;
  std::vector<MessageItem> m_rows;
  int m_limit = 100;
  bool m_ready = false;
  bool m_complete = false;
  // Rows are being changed: a view may fetch more from inside the change
  // signals, and a query started there could answer at once and change the
  // rows in the middle of this change, so requests wait for its end.
  bool m_changing = false;
  QString m_error;
  int m_viewFirst = 0;
  int m_viewLast = 0;
  int m_freshFrom = 0; // rows [m_freshFrom, m_freshTo) were read since the last revision change
  int m_freshTo = 0;
};

} // namespace olvik
