#pragma once

#include "account/mail_provider.h"
#include "features/accounts/data/sign_in.h"
#include "features/accounts/presentation/account_navigation.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <optional>

namespace olvik {

// The add-account screen's state and texts: connects one mailbox of the chosen
// preset with a password (servers discovered or typed), Google sign-in or the
// relay's sign-in, or signs a stored account in again, through SignIn. An
// attempt outlives the screen: once the screen is gone its later steps change
// nothing here, but an account whose saving began is still added. As a QML
// element it takes `provider` and `accountId` from its route and its services
// from the engine's registry when complete. Each group of properties has its
// own signal, so typing in one field re-evaluates only the form's bindings.
// UI thread; released with its screen.
class AddAccountViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // The preset's wire id; the account to sign in again ("" for a new one).
  Q_PROPERTY(QString provider READ providerId WRITE setProviderId NOTIFY providerChanged)
  Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)

  Q_PROPERTY(QString displayName READ displayName NOTIFY providerChanged)
  Q_PROPERTY(QString headline READ headline NOTIFY providerChanged)
  Q_PROPERTY(QString genitive READ genitive NOTIFY providerChanged)
  Q_PROPERTY(QString oauthButtonLabel READ oauthButtonLabel NOTIFY providerChanged)
  Q_PROPERTY(QString emailHint READ emailHint NOTIFY providerChanged)
  Q_PROPERTY(QString passwordLabel READ passwordLabel NOTIFY providerChanged)

  Q_PROPERTY(bool googleAvailable READ googleAvailable NOTIFY offerChanged)
  // The sentence shown instead of Google's button in a build that cannot sign in with Google; "" otherwise.
  Q_PROPERTY(QString googleMissingText READ googleMissingText NOTIFY offerChanged)
  Q_PROPERTY(bool relayAvailable READ relayAvailable NOTIFY offerChanged)
  Q_PROPERTY(bool oauthAvailable READ oauthAvailable NOTIFY offerChanged)
  Q_PROPERTY(bool oauthCaptionVisible READ oauthCaptionVisible NOTIFY offerChanged)
  Q_PROPERTY(QString oauthCaption READ oauthCaption NOTIFY offerChanged)
  Q_PROPERTY(bool passwordBlockVisible READ passwordBlockVisible NOTIFY offerChanged)
  Q_PROPERTY(bool manualButtonVisible READ manualButtonVisible NOTIFY offerChanged)

  // "appPassword", "mailApps" or "" (no hint card).
  Q_PROPERTY(QString hintKind READ hintKind NOTIFY providerChanged)
  Q_PROPERTY(QString hintTitle READ hintTitle NOTIFY providerChanged)
  Q_PROPERTY(QString hintText READ hintText NOTIFY providerChanged)
  Q_PROPERTY(QStringList hintSteps READ hintSteps NOTIFY providerChanged)
  Q_PROPERTY(QString hintButton READ hintButton NOTIFY providerChanged)

  Q_PROPERTY(bool busy READ busy NOTIFY progressChanged)
  Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY formChanged)
  Q_PROPERTY(bool manualShown READ manualShown NOTIFY offerChanged)
  Q_PROPERTY(bool passwordRoute READ passwordRoute NOTIFY offerChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY progressChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY progressChanged)
  Q_PROPERTY(bool errorPageAvailable READ errorPageAvailable NOTIFY progressChanged)
  // "tls" or "starttls".
  Q_PROPERTY(QString imapSecurity READ imapSecurity WRITE setImapSecurity NOTIFY formChanged)
  Q_PROPERTY(QString smtpSecurity READ smtpSecurity WRITE setSmtpSecurity NOTIFY formChanged)

  Q_PROPERTY(QString email MEMBER m_email NOTIFY formChanged)
  Q_PROPERTY(QString password MEMBER m_password NOTIFY formChanged)
  Q_PROPERTY(QString imapHost MEMBER m_imapHost NOTIFY formChanged)
  Q_PROPERTY(QString imapPort MEMBER m_imapPort NOTIFY formChanged)
  Q_PROPERTY(QString smtpHost MEMBER m_smtpHost NOTIFY formChanged)
  Q_PROPERTY(QString smtpPort MEMBER m_smtpPort NOTIFY formChanged)
  Q_PROPERTY(QString username MEMBER m_username NOTIFY formChanged)

  // Field messages, shown once a submission was tried; "" when valid.
  Q_PROPERTY(QString emailError READ emailError NOTIFY formChanged)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY formChanged)
  Q_PROPERTY(QString imapHostError READ imapHostError NOTIFY formChanged)
  Q_PROPERTY(QString imapPortError READ imapPortError NOTIFY formChanged)
  Q_PROPERTY(QString smtpHostError READ smtpHostError NOTIFY formChanged)
  Q_PROPERTY(QString smtpPortError READ smtpPortError NOTIFY formChanged)

public:
  explicit AddAccountViewModel(QObject *parent = nullptr);
  // `accountSignIn` and `navigation` outlive the attempts the view-model starts.
  AddAccountViewModel(SignIn &accountSignIn, AccountNavigation &navigation, MailProvider provider,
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

  bool googleAvailable() const { return m_provider == MailProvider::gmail && googleConfigured(); }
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
  // The preset: its name, texts and hint card.
  void providerChanged();
  void accountIdChanged();
  // Which ways in are offered: the sign-in button, the password form, the manual block.
  void offerChanged();
  // The attempt: busy, its status, its error.
  void progressChanged();
  // The fields, their security choices and their messages.
  void formChanged();

private:
  QString fieldError(const QString &text) const;
  bool formValid() const;
  bool googleConfigured() const { return !m_signIn || m_signIn->googleConfigured(); }
  void prefillManual(const QString &address);
  // Signing in again: the stored account's address and servers, so only the password is typed.
  void prefillFromAccount();
  void begin(const QString &status);
  void setStatus(const QString &status);
  void fail(std::exception_ptr error, AuthMethod auth);
  void finish();
  // Ends the attempt with an error text of its own (no settings page).
  void refuse(const QString &text);
  std::optional<EmailAccount> accountSignedInAgain() const;
  void start(const char *what, AuthMethod auth, std::function<QCoro::Task<SignIn::Result>()> attempt);
  static QCoro::Task<> run(QPointer<AddAccountViewModel> self, AuthMethod auth,
                           std::function<QCoro::Task<SignIn::Result>()> attempt);
  // What the attempt's end shows.
  void settle(const SignIn::Result &result);
  void settle(std::exception_ptr error, AuthMethod auth);
  void loadRelayProviders();

  SignIn *m_signIn = nullptr;
  AccountNavigation *m_navigation = nullptr;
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
