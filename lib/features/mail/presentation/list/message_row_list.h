#pragma once

#include "features/mail/presentation/actions/message_action_runner.h"
#include "features/mail/presentation/list/message_rows.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace olvik {

class MessageListModel;
class MessageSelection;
class MessageActions;

// The rows of a message list, the QML element behind
// MessageSliverList: it follows a message list (`items`), folds each
// conversation into one row, adds the day headers and the rows of unfolded
// conversations, and applies every change as inserts, removes, moves and data
// changes keyed by the rows' keys, never a reset, so scroll position and each
// row's state survive every sync chunk. It holds the list's own state: the
// messages a swipe has just taken away (hidden until the items no longer hold
// them, or back at once when the action fails or does not reach them) and the
// unfolded conversations. Changes of the items, the accounts and the
// selection are gathered into one rebuild per event-loop turn. UI thread;
// lives as long as its list view.
class MessageRowList : public QAbstractListModel, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(olvik::MessageListModel *items READ items WRITE setItems NOTIFY itemsChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  // The role `kind`: a day header, one message, or a folded conversation.
  enum RowKind { Header, Message, Thread };
  Q_ENUM(RowKind)

  enum Role {
    KindRole = Qt::UserRole + 1000,
    RowKeyRole,
    HeaderTextRole,
    TitleRole,
    AvatarNameRole,
    AvatarAddressRole,
    SubjectTextRole,
    DateTextRole,
    OutgoingRole,
    SelectedRole,
    ExpandedRole,
    AccountLabelRole,
    RestoresRole
  };

  explicit MessageRowList(QObject *parent = nullptr);
  ~MessageRowList() override;

  void classBegin() override {}
  void componentComplete() override;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;

  MessageListModel *items() const { return m_items; }
  void setItems(MessageListModel *items);
  int count() const { return int(m_rows.size()); }
  const std::vector<MessageRow> &rows() const { return m_rows; }
  // The messages the list shows (hidden ones left out), for "select all".
  QList<MessageItem> shownItems() const;

  // The services, when not taken from the engine (tests).
  void setServices(MessageActions *actions, MessageSelection *selection);
  // Replaces the rows by `rows` with the smallest keyed edits.
  void setRows(std::vector<MessageRow> rows);
  // Rebuilds now instead of at the next turn of the event loop.
  void rebuildNow();
  void setNow(QDateTime now) { m_now = std::move(now); }

  // The next message row from `row` (exclusive) in the direction of `step`
  // (+1 or -1), skipping day headers and unfolded conversations; `row` itself
  // when there is none, or -1 when the list has no message row at all.
  Q_INVOKABLE int nextMessageRow(int row, int step) const;
  Q_INVOKABLE void toggleThread(int row);
  Q_INVOKABLE void toggleSelection(int row);
  // Swipe right: read or unread for the whole conversation.
  Q_INVOKABLE void toggleSeen(int row);
  // Swipe left: archive the conversation, or bring it back from the archive or trash.
  Q_INVOKABLE void archiveOrRestore(int row);
  // The rows on screen; the message list keeps their messages fresh.
  Q_INVOKABLE void setViewport(int firstRow, int lastRow);
  // The sender line of a message of an unfolded conversation: "Вы" or the sender.
  Q_INVOKABLE QString senderLabel(const QVariant &messageItem) const;
  // The other messages of an unfolded conversation, newest first, for its
  // compact rows: "key", "accountId", "mailbox", "uid", "sender", "unread",
  // "dateText", "preview".
  Q_INVOKABLE QVariantList threadEntries(olvik::MessageListModel *thread, const QString &leaveOut) const;

Q_SIGNALS:
  void itemsChanged();
  void countChanged();

private:
  void scheduleRebuild();
  // A change of messages' data alone: their rows may be patched in place.
  void schedulePatch();
  void applyPending();
  bool patchChangedRows();
  void mirrorAll();
  void mirrorRange(int first, int last);
  void unhide(const QList<MessageRef> &refs);
  MessageRowContext context() const;
  QList<EmailAccount> accounts() const;
  const MessageRow *rowAt(int row) const;
  static QCoro::Task<> archiveGroup(QPointer<MessageRowList> self, MessageActionRunner runner,
                                    QPointer<SnackBarHost> messenger, QList<MessageItem> group, bool restore);
  static QCoro::Task<> markGroup(QPointer<MessageRowList> self, MessageActionRunner runner,
                                 QPointer<SnackBarHost> messenger, QList<MessageItem> group, bool read);

  QPointer<MessageListModel> m_items;
  QList<QMetaObject::Connection> m_itemConnections;
  QPointer<MessageActions> m_actions;
  QPointer<MessageSelection> m_selection;
  std::vector<MessageRow> m_rows;
  QSet<MessageRef> m_hidden;
  // The messages of `items`, shared, kept in step with its change signals.
  std::vector<SharedItem> m_mirror;
  QSet<QString> m_unfolded;
  QDateTime m_now;
  bool m_rebuildPending = false;
  // Whether the next apply must rebuild every row; when not, the messages in
  // m_changedFrom (item index to the message it replaced) only changed data
  // that keeps their rows in place, and those rows are patched.
  bool m_structural = true;
  QHash<int, SharedItem> m_changedFrom;
  QDate m_builtOn;
};

} // namespace olvik
