#pragma once

#include "features/accounts/domain/email_account.h"
#include "shared/domain/mail_folder.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace olvik {

// The paging state of the inbox lists: how many rows they ask the cache for,
// whether older mail is being fetched from the servers, and which accounts
// have no older mail there. A plain value.
struct InboxPagerState {
  static constexpr int kFirstLimit = 100;
  static constexpr int kStep = 50;

  int limit = kFirstLimit;
  bool loading = false;
  QSet<QString> exhausted;

  InboxPagerState copyWith(std::optional<int> limit = std::nullopt, std::optional<bool> loading = std::nullopt,
                           std::optional<QSet<QString>> exhausted = std::nullopt) const;
  bool operator==(const InboxPagerState &) const = default;
};

// Pages the inbox lists: first more rows from the cache, then older mail from
// the servers of the accounts the filter shows. Shared by every tab and
// filter; the limit only grows. Lives as long as the program; event-loop
// thread.
class InboxPager : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The pager comes from MailLists")
  Q_PROPERTY(int limit READ limit NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
  struct Services {
    // The accounts in list order.
    std::function<QList<EmailAccount>()> accounts;
    // The account filter: one account id, or none for all.
    std::function<std::optional<QString>()> accountFilter;
    // The account's folder of role inbox in the cache.
    std::function<QCoro::Task<std::optional<MailFolder>>(QString accountId)> inboxFolder;
    // The next older messages from the server; false when nothing older remains.
    std::function<QCoro::Task<bool>(EmailAccount, MailFolder)> loadOlder;
  };

  explicit InboxPager(Services services, QObject *parent = nullptr);

  const InboxPagerState &state() const { return m_state; }
  int limit() const { return m_state.limit; }
  bool loading() const { return m_state.loading; }

  // Whether a list showing `shown` rows of the accounts `accountIds` can get more.
  Q_INVOKABLE bool hasMore(int shown, const QStringList &accountIds) const;
  // More rows for a list showing `shown` rows; never fails.
  QCoro::Task<> loadMore(int shown);
  // loadMore, started and not awaited (for the views).
  Q_INVOKABLE void requestMore(int shown);

Q_SIGNALS:
  void changed();

private:
  QCoro::Task<std::optional<QString>> exhaustedAfter(EmailAccount account);
  void set(InboxPagerState state);

  Services m_services;
  InboxPagerState m_state;
};

} // namespace olvik
