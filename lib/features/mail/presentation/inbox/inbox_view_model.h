#pragma once

#include "classification/mail_category.h"
#include "features/accounts/domain/email_account.h"
#include "features/mail/presentation/inbox/inbox_values.h"
#include "features/mail/presentation/list/message_list_model.h"
#include "shared/domain/message_item.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace olvik {

class AccountList;
class CategoryCounts;
class MailLists;
class MailRefresh;
class MessageSelection;
class SyncStatusController;

// The inbox screen's state, derived from the list state every mail screen
// shares: the six tabs with their unread pills, the account filter, one
// problem banner per failing account, the freshest one-time code, what the
// content shows (rows, an empty tab with its chips, an error, or a spinner),
// paging near the end of the list and pull-to-refresh. The tab, the filter
// and the paging limit live in MailLists, so they outlast the screen.
// Made by the screen (services from its engine's container) or by tests;
// lives as long as the screen; event-loop thread.
class InboxViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // A category wire name, or "" for the tab "Все".
  Q_PROPERTY(QString selectedCategory READ selectedCategory WRITE selectTab NOTIFY tabsChanged)
  // Each tab, an InboxTab.
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
  Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
  // An account id, or "" for all accounts.
  Q_PROPERTY(QString accountFilter READ accountFilter WRITE setAccountFilter NOTIFY filterChanged)
  Q_PROPERTY(bool filterVisible READ filterVisible NOTIFY accountsChanged)
  // Each account, an InboxAccount, in list order.
  Q_PROPERTY(QVariantList accounts READ accountEntries NOTIFY accountsChanged)
  // The filtered account as in `accounts`, or the empty one.
  Q_PROPERTY(olvik::InboxAccount filterAccount READ filterAccount NOTIFY filterChanged)
  // Each failing account, an InboxProblem.
  Q_PROPERTY(QVariantList problems READ problems NOTIFY problemsChanged)
  // The code card's message under the list roles' names (the rows' own
  // values, so the card shows a message as a row does); empty when none is shown.
  Q_PROPERTY(QVariantMap freshCode READ freshCode NOTIFY freshCodeChanged)
  Q_PROPERTY(olvik::MessageListModel *rows READ rows NOTIFY rowsChanged)
  // Rows show their category mark on the tab "Все" only.
  Q_PROPERTY(bool categoryMarks READ categoryMarks NOTIFY tabsChanged)
  Q_PROPERTY(Content content READ content NOTIFY contentChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
  // The empty view of the tab: its category for the icon and colours ("" for
  // "Все"), whether it is the first-load text, title, text and the chips of
  // the other tabs that hold mail (each an InboxChip).
  Q_PROPERTY(bool emptyLoading READ emptyLoading NOTIFY contentChanged)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY contentChanged)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY contentChanged)
  Q_PROPERTY(int shownCount READ shownCount NOTIFY contentChanged)
  Q_PROPERTY(bool hasMore READ hasMore NOTIFY contentChanged)
  Q_PROPERTY(bool pagingLoading READ pagingLoading NOTIFY contentChanged)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
  // What the content area shows: the rows, the empty tab, an error or a spinner.
  enum Content { List, Empty, Error, Loading };
  Q_ENUM(Content)

  struct Services {
    MailLists *lists = nullptr;
    SyncStatusController *status = nullptr;
    // The accounts in list order; reloadAccounts() reads them again.
    AccountList *accounts = nullptr;
    MailRefresh *refresh = nullptr;
    // The application's message selection, emptied when the tab or filter changes.
    MessageSelection *selection = nullptr;
    Clock *clock = &Clock::system();
  };

  static constexpr qreal kLoadMoreDistance = 800;

  explicit InboxViewModel(QObject *parent = nullptr);
  InboxViewModel(Services services, QObject *parent = nullptr);
  ~InboxViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  // "99+" from 100 on, the count above 0, otherwise "".
  static QString pillText(int count);
  // The empty-state title and text of a tab (none for "Все").
  static QString emptyTitleOf(std::optional<MailCategory> category);
  static QString emptyTextOf(std::optional<MailCategory> category);

  QString selectedCategory() const;
  Q_INVOKABLE void selectTab(const QString &category);
  QVariantList tabs() const;
  bool syncing() const;

  QString accountFilter() const;
  Q_INVOKABLE void setAccountFilter(const QString &accountId);
  bool filterVisible() const { return m_accounts.size() >= 2; }
  QVariantList accountEntries() const;
  InboxAccount filterAccount() const;

  QVariantList problems() const;
  QVariantMap freshCode() const;
  const std::optional<MessageItem> &freshCodeItem() const { return m_freshCode; }

  MessageListModel *rows() const { return m_rows; }
  bool categoryMarks() const { return !category(); }
  Content content() const;
  QString errorText() const;
  bool emptyLoading() const { return syncing(); }
  QString emptyTitle() const;
  QString emptyText() const;
  QVariantList chips() const;
  int shownCount() const;
  QStringList shownAccountIds() const;
  bool hasMore() const;
  bool pagingLoading() const;
  bool refreshing() const { return m_refreshing; }

  // The list scrolled: `remaining` pixels are left below the visible part.
  Q_INVOKABLE void listScrolled(qreal remaining);
  // The end-of-list control's action.
  Q_INVOKABLE void loadMore();
  // Pull-to-refresh: runs a failed query again and synchronises every account.
  Q_INVOKABLE void refresh();
  QCoro::Task<> refreshNow();
  // The account list changed.
  Q_INVOKABLE void reloadAccounts();

Q_SIGNALS:
  void tabsChanged();
  void syncingChanged();
  void filterChanged();
  void accountsChanged();
  void problemsChanged();
  void freshCodeChanged();
  void rowsChanged();
  void contentChanged();
  void refreshingChanged();

private:
  void start();
  void bindScope();
  void updateProblems();
  void updateFreshCode();
  std::optional<MailCategory> category() const;
  std::optional<QString> filter() const;

  Services m_services;
  bool m_started = false;
  QList<EmailAccount> m_accounts;
  MessageListModel *m_rows = nullptr;
  CategoryCounts *m_unread = nullptr;
  CategoryCounts *m_totals = nullptr;
  QList<QMetaObject::Connection> m_scopeConnections;
  QList<InboxProblem> m_problems;
  std::optional<MessageItem> m_freshCode;
  qint64 m_scheduledExpiry = 0;
  bool m_refreshing = false;
  std::shared_ptr<quint64> m_expiryGeneration = std::make_shared<quint64>(0);
};

} // namespace olvik
