#pragma once

#include "features/accounts/domain/account_list.h"
#include "features/accounts/domain/account_secret.h"
#include "features/accounts/domain/email_account.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace olvik {

class AccountRepository;

// The ordered list of accounts that every screen and service watches. Loaded
// once, synchronously, when made (a damaged list throws there); from then on
// the list in memory is the truth: every change sets it and emits `changed`
// first, then writes the whole list. Event-loop thread; lives as long as the
// container that holds it.
class AccountsController : public QObject, public AccountList {
  Q_OBJECT
public:
  explicit AccountsController(AccountRepository &repository, QObject *parent = nullptr);

  const QList<EmailAccount> &accounts() const override { return m_accounts; }
  // The first account with this id.
  std::optional<EmailAccount> byId(const QString &id) const;

  // What add does with a stored account of the same address.
  enum class SameAddress {
    merge,    // the new account takes its place
    keepBoth, // both stay, until the caller removes the old one (a replacement)
  };

  // Stores the account, merged into a stored one with the same address (which
  // keeps its id, creation time, signature, notifications switch and, when the
  // new one has none, sender name) and moved to the end of the list. The secret,
  // when given, is written under the stored id before the list changes; if that
  // fails, nothing changes. Returns the stored account.
  QCoro::Task<EmailAccount> add(EmailAccount account, AccountSecretPtr secret = nullptr,
                                SameAddress sameAddress = SameAddress::merge);
  // Replaces the account with the same id in its place.
  QCoro::Task<> update(EmailAccount account);
  // Removes the account, saves the list, then deletes its secret.
  QCoro::Task<> remove(QString id);

Q_SIGNALS:
  void changed();

private:
  void setAccounts(QList<EmailAccount> accounts);

  AccountRepository &m_repository;
  QList<EmailAccount> m_accounts;
};

} // namespace olvik
