#pragma once

#include "classification/mail_category.h"
#include "features/accounts/domain/email_account.h"
#include "features/mail/presentation/inbox/category_counts.h"
#include "features/mail/presentation/inbox/inbox_pager.h"
#include "features/mail/presentation/list/folder_list_model.h"
#include "features/mail/presentation/list/message_list_model.h"
#include "util/clock.h"

#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace olvik {

class CacheRevision;
class MailCache;
class SyncStatusController;

// The state every mail screen reads, the QML singleton `MailLists`: the
// selected category tab, the account filter, the inbox pager, whether any
// account synchronises, and the providers that stay cached per key for the
// program's life (inbox lists, folder lists, unread counts, category totals,
// fresh codes), each made on first use. The providers released with their
// screen (a folder's list, search results, a message, a thread) are QML
// elements of their own that take their services from here. Lives as long
// as the service container; event-loop thread.
class MailLists : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // A category wire name, or "" for the tab "Все". Starts at "important".
  Q_PROPERTY(
      QString selectedCategory READ selectedCategoryName WRITE setSelectedCategoryName NOTIFY selectedCategoryChanged)
  // An account id, or "" for all accounts.
  Q_PROPERTY(QString accountFilter READ accountFilterId WRITE setAccountFilterId NOTIFY accountFilterChanged)
  Q_PROPERTY(bool syncing READ isSyncing NOTIFY syncingChanged)
  Q_PROPERTY(olvik::InboxPager *pager READ pager CONSTANT)
  Q_PROPERTY(olvik::MessageListModel *recentCodes READ recentCodes CONSTANT)

public:
  struct Services {
    MailCache *cache = nullptr;
    CacheRevision *revision = nullptr;
    SyncStatusController *status = nullptr;
    std::function<QList<EmailAccount>()> accounts;
    std::function<QCoro::Task<>(EmailAccount)> syncAccount;
    std::function<QCoro::Task<bool>(EmailAccount, MailFolder)> loadOlder;
    Clock *clock = &Clock::system();
  };

  explicit MailLists(Services services, QObject *parent = nullptr);
  ~MailLists() override;

  static MailLists *create(QQmlEngine *engine, QJSEngine *);
  // The state of the container attached to `engine`; throws when none is.
  static MailLists &of(QQmlEngine *engine);

  const Services &services() const { return m_services; }

  std::optional<MailCategory> selectedCategory() const { return m_category; }
  void setSelectedCategory(std::optional<MailCategory> category);
  std::optional<QString> accountFilter() const { return m_accountFilter; }
  void setAccountFilter(std::optional<QString> accountId);
  bool isSyncing() const { return m_syncing; }
  InboxPager *pager() { return &m_pager; }

  MessageListModel *inbox(std::optional<MailCategory> category, std::optional<QString> accountId);
  FolderListModel *folders(const QString &accountId);
  CategoryCounts *unreadCounts(std::optional<QString> accountId);
  CategoryCounts *categoryTotals(std::optional<QString> accountId);
  MessageListModel *recentCodes();

  // The QML forms: "" stands for none.
  Q_INVOKABLE olvik::MessageListModel *inboxMessages(const QString &category, const QString &accountId);
  Q_INVOKABLE olvik::FolderListModel *accountFolders(const QString &accountId);
  Q_INVOKABLE olvik::CategoryCounts *unread(const QString &accountId);
  Q_INVOKABLE olvik::CategoryCounts *totals(const QString &accountId);

  QString selectedCategoryName() const;
  void setSelectedCategoryName(const QString &category);
  QString accountFilterId() const { return m_accountFilter.value_or(QString()); }
  void setAccountFilterId(const QString &accountId);

Q_SIGNALS:
  void selectedCategoryChanged();
  void accountFilterChanged();
  void syncingChanged();

private:
  CategoryCounts *counts(QHash<QString, CategoryCounts *> &cache, std::optional<QString> accountId, bool unreadOnly);
  void updateSyncing();
  void scheduleCodeExpiry();

  Services m_services;
  std::optional<MailCategory> m_category = MailCategory::important;
  std::optional<QString> m_accountFilter;
  bool m_syncing = false;
  InboxPager m_pager;
  QHash<QString, MessageListModel *> m_inboxes;
  QHash<QString, FolderListModel *> m_folders;
  QHash<QString, CategoryCounts *> m_unread;
  QHash<QString, CategoryCounts *> m_totals;
  MessageListModel *m_codes = nullptr;
  qint64 m_scheduledExpiry = 0;
  std::shared_ptr<quint64> m_expiryGeneration = std::make_shared<quint64>(0);
};

} // namespace olvik
