#pragma once

#include "features/accounts/domain/email_account.h"
#include "features/accounts/presentation/account_navigation.h"
#include "features/mail/domain/account_sync_state.h"
#include "util/clock.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace olvik {

class AccountStore;
class AccountsController;
class SyncStatusController;

// The account settings screen's state: one account's status line, its sender
// name and signature fields (a default signature follows the name as it is
// typed), the notifications switch, a new sign-in after a refused login and the
// removal. The fields are filled only when the screen shows another account id,
// so changes of the account list or the status keep what the user typed; they
// are saved when the screen goes and when the application quits. As a QML
// element it takes `accountId` from its route and its services from the engine's
// registry when complete. UI thread; released with its screen.
class AccountSettingsViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountChanged)
  // The account exists; without it the screen is an empty page.
  Q_PROPERTY(bool found READ found NOTIFY accountChanged)
  Q_PROPERTY(QString email READ email NOTIFY accountChanged)
  Q_PROPERTY(QString provider READ providerId NOTIFY accountChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
  Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusChanged)
  // The last synchronisation's login was refused: "Войти снова" is offered.
  Q_PROPERTY(bool signInAgainOffered READ signInAgainOffered NOTIFY statusChanged)
  Q_PROPERTY(QString senderName READ senderName WRITE setSenderName NOTIFY fieldsChanged)
  Q_PROPERTY(QString signature READ signature WRITE setSignature NOTIFY fieldsChanged)
  Q_PROPERTY(bool notificationsSwitchVisible READ notificationsSwitchVisible NOTIFY accountChanged)
  Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY accountChanged)
  Q_PROPERTY(QString serversText READ serversText NOTIFY accountChanged)
  Q_PROPERTY(QString removalQuestion READ removalQuestion NOTIFY accountChanged)

public:
  // What the screen watches and changes; all outlive the screen.
  struct Services {
    AccountsController *accounts = nullptr;
    // None: no status line beyond the provider's name.
    SyncStatusController *syncStatus = nullptr;
    AccountStore *store = nullptr;
    AccountNavigation *navigation = nullptr;
    Clock *clock = &Clock::system();
  };

  explicit AccountSettingsViewModel(QObject *parent = nullptr);
  AccountSettingsViewModel(Services services, QString accountId, QObject *parent = nullptr);
  // Saves the fields (started, not awaited) unless the application quit already did.
  ~AccountSettingsViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  QString accountId() const { return m_accountId; }
  void setAccountId(const QString &id);
  bool found() const { return m_account.has_value(); }
  QString email() const { return m_account ? m_account->email : QString(); }
  QString providerId() const { return m_account ? m_account->provider.id() : QString(); }
  QString statusText() const;
  bool statusIsError() const;
  bool signInAgainOffered() const;
  QString senderName() const { return m_senderName; }
  // A change of the name field: the signature follows while it is the default one.
  void setSenderName(const QString &name);
  QString signature() const { return m_signature; }
  void setSignature(const QString &signature);
  bool notificationsSwitchVisible() const { return m_account && !m_account->onRelay; }
  bool notificationsEnabled() const { return m_account && m_account->notificationsEnabled; }
  // Stored at once.
  void setNotificationsEnabled(bool enabled);
  QString serversText() const;
  QString removalQuestion() const;

  // Stores the name and signature when they differ from the stored ones.
  Q_INVOKABLE void save();
  Q_INVOKABLE void signInAgain();
  // After the user confirmed: removes the account, then goes back when it can;
  // a failure is reported with removalFailed.
  Q_INVOKABLE void remove();

Q_SIGNALS:
  // The account itself: found, address, provider, the switch, servers, removal text.
  void accountChanged();
  // Its synchronisation status line and the sign-in offer.
  void statusChanged();
  // The sender name and signature fields.
  void fieldsChanged();
  // The removal stopped; the text is the user's explanation.
  void removalFailed(const QString &text);

private:
  void start();
  void refresh();
  AccountSyncState syncState() const;

  Services m_services;
  bool m_started = false;
  bool m_quit = false;
  QString m_accountId;
  std::optional<EmailAccount> m_account;
  QString m_filledFrom;
  QString m_rememberedName;
  QString m_senderName;
  QString m_signature;
};

} // namespace olvik
