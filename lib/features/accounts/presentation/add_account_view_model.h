#pragma once

#include "features/accounts/presentation/account_screen_services.h"
#include "account/mail_provider.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <optional>

namespace olvik {

// The add-account screen's state and steps: connects one mailbox of the chosen
// preset with a password (servers discovered or typed), Google sign-in or the
// relay's sign-in, or signs a stored account in again. Nothing is stored before
// both servers accepted a test login. An attempt outlives the screen: once the
// screen is gone its later steps change nothing here, but an account whose
// saving began is still added. As a QML element it takes `provider` and
// `accountId` from its route and its services from the engine when complete.
// UI thread; released with its screen.
class AddAccountViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // The preset's wire id; the account to sign in again ("" for a new one).
  Q_PROPERTY(QString provider READ providerId WRITE setProviderId NOTIFY changed)
  Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY changed)

  Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
  Q_PROPERTY(QString headline READ headline NOTIFY changed)
  Q_PROPERTY(QString genitive READ genitive NOTIFY changed)
  Q_PROPERTY(QString oauthButtonLabel READ oauthButtonLabel NOTIFY changed)
  Q_PROPERTY(QString emailHint READ emailHint NOTIFY changed)
  Q_PROPERTY(QString passwordLabel READ passwordLabel NOTIFY changed)

  Q_PROPERTY(bool googleAvailable READ googleAvailable NOTIFY changed)
  // The sentence shown instead of Google's button in a build that cannot sign in with Google; "" otherwise.
  Q_PROPERTY(QString googleMissingText READ googleMissingText NOTIFY changed)
  Q_PROPERTY(bool relayAvailable READ relayAvailable NOTIFY changed)
  Q_PROPERTY(bool oauthAvailable READ oauthAvailable NOTIFY changed)
  Q_PROPERTY(bool oauthCaptionVisible READ oauthCaptionVisible NOTIFY changed)
  Q_PROPERTY(QString oauthCaption READ oauthCaption NOTIFY changed)
  Q_PROPERTY(bool passwordBlockVisible READ passwordBlockVisible NOTIFY changed)
  Q_PROPERTY(bool manualButtonVisible READ manualButtonVisible NOTIFY changed)

  // "appPassword", "mailApps" or "" (no hint card).
  Q_PROPERTY(QString hintKind READ hintKind NOTIFY changed)
  Q_PROPERTY(QString hintTitle READ hintTitle NOTIFY changed)
  Q_PROPERTY(QString hintText READ hintText NOTIFY changed)
  Q_PROPERTY(QStringList hintSteps READ hintSteps NOTIFY changed)
  Q_PROPERTY(QString hintButton READ hintButton NOTIFY changed)

  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY changed)
  Q_PROPERTY(bool manualShown READ manualShown NOTIFY changed)
  Q_PROPERTY(bool passwordRoute READ passwordRoute NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool errorPageAvailable READ errorPageAvailable NOTIFY changed)
  // "tls" or "starttls".
  Q_PROPERTY(QString imapSecurity READ imapSecurity WRITE setImapSecurity NOTIFY changed)
  Q_PROPERTY(QString smtpSecurity READ smtpSecurity WRITE setSmtpSecurity NOTIFY changed)

  Q_PROPERTY(QString email MEMBER m_email NOTIFY changed)
  Q_PROPERTY(QString password MEMBER m_password NOTIFY changed)
  Q_PROPERTY(QString imapHost MEMBER m_imapHost NOTIFY changed)
  Q_PROPERTY(QString imapPort MEMBER m_imapPort NOTIFY changed)
  Q_PROPERTY(QString smtpHost MEMBER m_smtpHost NOTIFY changed)
  Q_PROPERTY(QString smtpPort MEMBER m_smtpPort NOTIFY changed)
  Q_PROPERTY(QString username MEMBER m_username NOTIFY changed)

  // Field messages, shown once a submission was tried; "" when valid.
  Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
  Q_PROPERTY(QString imapHostError READ imapHostError NOTIFY changed)
  Q_PROPERTY(QString imapPortError READ imapPortError NOTIFY changed)
  Q_PROPERTY(QString smtpHostError READ smtpHostError NOTIFY changed)
  Q_PROPERTY(QString smtpPortError READ smtpPortError NOTIFY changed)

public:
  explicit AddAccountViewModel(QObject *parent = nullptr);
  AddAccountViewModel(AccountScreenServices services, MailProvider provider,
                      std::optional<QString> accountId = std::nullopt, QObject *parent = nullptr);
  ~AddAccountViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  MailProvider provider() const { return m_provider; }
  QString providerId() const { return m_provider.id(); }
  void setProviderId(const QString &id);
  QString accountId() const { return m_accountId; }
  void setAccountId(const QString &id);

  QString displayName() const { return m_provider.displayName(); }
  QString headline() const;
  QString genitive() const;
  QString oauthButtonLabel() const;
  QString emailHint() const;
  QString passwordLabel() const;

  bool googleAvailable() const { return m_provider == MailProvider::gmail && m_services.googleConfigured; }
  QString googleMissingText() const;
  bool relayAvailable() const { return relayProvider().has_value(); }
  bool oauthAvailable() const { return googleAvailable() || relayAvailable(); }
  bool oauthCaptionVisible() const { return oauthAvailable() && !m_passwordRoute; }
  QString oauthCaption() const;
  bool passwordBlockVisible() const { return !oauthAvailable() || m_passwordRoute; }
  bool manualButtonVisible() const { return m_provider == MailProvider::custom && !m_manualShown; }

  QString hintKind() const;
  QString hintTitle() const;
  QString hintText() const;
  QStringList hintSteps() const;
  QString hintButton() const;

  bool busy() const { return m_busy; }
  bool passwordHidden() const { return m_passwordHidden; }
  void setPasswordHidden(bool hidden);
  bool manualShown() const { return m_manualShown; }
  bool passwordRoute() const { return m_passwordRoute; }
  QString statusText() const { return m_status; }
  QString errorText() const { return m_error; }
  bool errorPageAvailable() const { return m_errorPage.has_value(); }
  std::optional<QString> errorPage() const { return m_errorPage; }
  QString imapSecurity() const { return m_imapSecurity.wireName(); }
  void setImapSecurity(const QString &security);
  QString smtpSecurity() const { return m_smtpSecurity.wireName(); }
  void setSmtpSecurity(const QString &security);

  QString emailError() const;
  QString passwordError() const;
  QString imapHostError() const { return fieldError(m_imapHost); }
  QString imapPortError() const { return fieldError(m_imapPort); }
  QString smtpHostError() const { return fieldError(m_smtpHost); }
  QString smtpPortError() const { return fieldError(m_smtpPort); }

  // The settings the manual block describes for an address.
  ServerSettings manualSettings(const QString &address) const;
  // The relay provider whose sign-in is offered, if any.
  std::optional<RelayOAuthProvider> relayProvider() const;

  // The password form's "Подключить" (also the password field's "done").
  Q_INVOKABLE void submit();
  // The sign-in button: the relay's sign-in when offered, else Google's.
  Q_INVOKABLE void signIn();
  Q_INVOKABLE void choosePasswordRoute();
  Q_INVOKABLE void showManual();
  Q_INVOKABLE void openHintPage();
  Q_INVOKABLE void openErrorPage();

Q_SIGNALS:
  void changed();

private:
  QString fieldError(const QString &text) const;
  bool formValid() const;
  void prefillManual(const QString &address);
  // Signing in again: the stored account's address and servers, so only the password is typed.
  void prefillFromAccount();
  void begin(const QString &status);
  void setStatus(const QString &status);
  void fail(std::exception_ptr error, AuthMethod auth);
  void finish();
  // Ends the attempt with an error text of its own (no settings page).
  void refuse(const QString &text);
  std::optional<EmailAccount> resignedAccount() const;
  // The refusal when the account being signed in again is not `address`; none when it is.
  std::optional<QString> otherMailbox(const QString &address) const;
  void start(const char *what, std::function<QCoro::Task<>()> work);
  void loadRelayProviders();

  static QCoro::Task<> runPassword(QPointer<AddAccountViewModel> self, AccountScreenServices services,
                                   QString address, QString password,
                                   std::optional<ServerSettings> manual, std::optional<EmailAccount> resigned);
  static QCoro::Task<> runGoogle(QPointer<AddAccountViewModel> self, AccountScreenServices services,
                                 std::optional<EmailAccount> resigned);
  static QCoro::Task<> runRelay(QPointer<AddAccountViewModel> self, AccountScreenServices services,
                                MailProvider provider, RelayOAuthProvider relay,
                                std::optional<EmailAccount> resigned);
  static QCoro::Task<> save(AccountScreenServices services, QPointer<AddAccountViewModel> self, AuthMethod auth,
                            QString address, AccountSecretPtr secret, ServerSettings settings,
                            std::optional<QString> id, std::optional<QString> senderName,
                            std::optional<EmailAccount> resigned, std::optional<QString> replacedId);

  AccountScreenServices m_services;
  bool m_ready = false;
  MailProvider m_provider = MailProvider::custom;
  QString m_accountId;
  RelayOAuthProviders m_relayProviders;

  bool m_busy = false;
  bool m_passwordHidden = true;
  bool m_manualShown = false;
  bool m_passwordRoute = false;
  bool m_validated = false;
  QString m_status;
  QString m_error;
  std::optional<QString> m_errorPage;
  ConnectionSecurity m_imapSecurity = ConnectionSecurity::tls;
  ConnectionSecurity m_smtpSecurity = ConnectionSecurity::tls;

  QString m_email;
  QString m_password;
  QString m_imapHost;
  QString m_imapPort = QStringLiteral("993");
  QString m_smtpHost;
  QString m_smtpPort = QStringLiteral("465");
  QString m_username;
};

} // namespace olvik
