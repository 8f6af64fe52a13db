#include "features/accounts/presentation/add_account_view_model.h"

#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/sign_in_errors.h"
#include "account/mail_auth_exception.h"
#include "shared/domain/mail_error_text.h"
#include "util/detached.h"
#include "util/ecma_regex.h"
#include "util/log_categories.h"

#include <QQmlEngine>
#include <QUuid>

namespace olvik {

namespace {

const QString kFillField = QStringLiteral("Заполните поле");

bool isEmailAddress(const QString &text) {
  static const QRegularExpression pattern = ecmaRegex(u"^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$");
  return pattern.match(text.trimmed()).hasMatch();
}

// The security's usual port.
QString usualPort(bool imap, ConnectionSecurity security) {
  if (imap) return security == ConnectionSecurity::tls ? QStringLiteral("993") : QStringLiteral("143");
  return security == ConnectionSecurity::tls ? QStringLiteral("465") : QStringLiteral("587");
}

int portOr(const QString &text, int fallback) {
  bool ok = false;
  const int port = text.trimmed().toInt(&ok);
  return ok ? port : fallback;
}

// The preset's own servers, with the address as login name.
ServerSettings presetSettings(MailProvider provider, const QString &address) {
  return ServerSettings{provider, provider.imap().value_or(ServerEndpoint{}), provider.smtp().value_or(ServerEndpoint{}),
                        address};
}

// Signing in again must not turn the stored account into another mailbox.
std::optional<QString> otherMailboxText(const std::optional<EmailAccount> &resigned, const QString &address) {
  if (!resigned || resigned->email.trimmed().toLower() == address.trimmed().toLower()) return std::nullopt;
  return QStringLiteral("Вход выполнен в другой ящик (%1). Чтобы подключить %2 снова, войдите именно в него.")
      .arg(address.trimmed().toLower(), resigned->email);
}

} // namespace

AddAccountViewModel::AddAccountViewModel(QObject *parent) : QObject(parent) {}

AddAccountViewModel::AddAccountViewModel(AccountScreenServices services, MailProvider provider,
                                         std::optional<QString> accountId, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_ready(true), m_provider(provider),
      m_accountId(accountId.value_or(QString())) {
  prefillFromAccount();
  loadRelayProviders();
}

AddAccountViewModel::~AddAccountViewModel() = default;

void AddAccountViewModel::componentComplete() {
  try {
    m_services = AccountScreenServices::of(qmlEngine(this));
  } catch (const std::exception &error) {
    // Views shown without the services (tests of views) stay inert.
    qCWarning(logUi) << "add-account screen without services:" << error.what();
    return;
  }
  m_ready = true;
  prefillFromAccount();
  loadRelayProviders();
  Q_EMIT changed();
}

void AddAccountViewModel::setProviderId(const QString &id) {
  m_provider = MailProvider::parse(id);
  Q_EMIT changed();
}

void AddAccountViewModel::setAccountId(const QString &id) {
  m_accountId = id;
  Q_EMIT changed();
}

// Watched once per screen: while it loads, or after a failure, nothing is offered.
void AddAccountViewModel::loadRelayProviders() {
  if (!m_provider.relayOAuth() || !m_services.relayProviders) return;
  QPointer<AddAccountViewModel> self(this);
  runDetached(logUi(), "relay sign-in providers", [self, load = m_services.relayProviders]() -> QCoro::Task<> {
    const RelayOAuthProviders providers = co_await load();
    if (!self) co_return;
    self->m_relayProviders = providers;
    Q_EMIT self->changed();
  });
}

QString AddAccountViewModel::headline() const {
  switch (m_provider) {
  case MailProvider::yandex: return QStringLiteral("Подключите Яндекс Почту");
  case MailProvider::custom: return QStringLiteral("Подключите любой ящик с IMAP и SMTP");
  default: return QStringLiteral("Подключите ") + m_provider.displayName();
  }
}

QString AddAccountViewModel::genitive() const {
  switch (m_provider) {
  case MailProvider::gmail: return QStringLiteral("Google");
  case MailProvider::mailru: return m_provider.displayName();
  case MailProvider::yandex: return QStringLiteral("Яндекса");
  case MailProvider::icloud: return QStringLiteral("Apple");
  case MailProvider::rambler: return QStringLiteral("Рамблера");
  case MailProvider::custom: return QStringLiteral("почты");
  }
  return QStringLiteral("почты");
}

QString AddAccountViewModel::oauthButtonLabel() const {
  switch (m_provider) {
  case MailProvider::gmail: return QStringLiteral("Войти через Google");
  case MailProvider::mailru: return QStringLiteral("Войти через Mail.ru");
  case MailProvider::yandex: return QStringLiteral("Войти через Яндекс");
  default: return QStringLiteral("Войти");
  }
}

QString AddAccountViewModel::emailHint() const {
  switch (m_provider) {
  case MailProvider::gmail: return QStringLiteral("ivan.petrov@gmail.com");
  case MailProvider::mailru: return QStringLiteral("ivan.petrov@mail.ru");
  case MailProvider::yandex: return QStringLiteral("ivan.petrov@yandex.ru");
  case MailProvider::icloud: return QStringLiteral("ivan.petrov@icloud.com");
  case MailProvider::rambler: return QStringLiteral("ivan.petrov@rambler.ru");
  case MailProvider::custom: return QStringLiteral("ivan@company.ru");
  }
  return {};
}

QString AddAccountViewModel::passwordLabel() const {
  return m_provider.appPasswordUrl() ? QStringLiteral("Пароль приложения") : QStringLiteral("Пароль");
}

QString AddAccountViewModel::googleMissingText() const {
  if (m_provider != MailProvider::gmail || m_services.googleConfigured) return {};
  return QStringLiteral("В этой сборке Olvik вход через Google недоступен. Подключите Gmail с паролем приложения — "
                        "как его получить, написано ниже.");
}

QString AddAccountViewModel::oauthCaption() const {
  return QStringLiteral("Откроется страница ") + genitive() +
         QStringLiteral(" — войдите там своим обычным паролем. Olvik его не увидит.");
}

std::optional<RelayOAuthProvider> AddAccountViewModel::relayProvider() const {
  const std::optional<RelayOAuthProvider> relay = m_provider.relayOAuth();
  if (relay && m_relayProviders.contains(*relay)) return relay;
  return std::nullopt;
}

QString AddAccountViewModel::hintKind() const {
  if (m_provider.appPasswordUrl()) return QStringLiteral("appPassword");
  if (m_provider.mailSettingsUrl()) return QStringLiteral("mailApps");
  return {};
}

QString AddAccountViewModel::hintTitle() const {
  if (m_provider.appPasswordUrl()) return QStringLiteral("Нужен пароль приложения");
  if (m_provider.mailSettingsUrl()) return QStringLiteral("Включите доступ для почтовых программ");
  return {};
}

QString AddAccountViewModel::hintText() const {
  if (m_provider.appPasswordUrl())
    return m_provider.displayName() +
           QStringLiteral(" не пускает почтовые программы по обычному паролю. Пароль приложения — отдельный, его "
                          "можно отозвать в любой момент.");
  if (m_provider.mailSettingsUrl())
    return QStringLiteral("В почте ") + genitive() +
           QStringLiteral(": Настройки → «Программы» → «Доступ к почтовому ящику с помощью почтовых клиентов» — "
                          "включите. Пароль — обычный, от почты.");
  return {};
}

QStringList AddAccountViewModel::hintSteps() const {
  if (!m_provider.appPasswordUrl()) return {};
  QStringList steps;
  switch (m_provider) {
  case MailProvider::mailru:
    steps = {QStringLiteral("Откройте настройки безопасности Mail.ru"),
             QStringLiteral("Выберите «Пароли для внешних приложений» → «Добавить»"),
             QStringLiteral("Скопируйте пароль сюда")};
    break;
  case MailProvider::yandex:
    steps = {QStringLiteral("Откройте «Пароли приложений» в Яндекс ID"), QStringLiteral("Создайте пароль для почты"),
             QStringLiteral("В Яндекс Почте: Все настройки → Почтовые программы — включите доступ по IMAP и «Способ "
                            "авторизации по IMAP»"),
             QStringLiteral("Скопируйте пароль сюда")};
    break;
  case MailProvider::icloud:
    steps = {QStringLiteral("Откройте учётную запись Apple → «Вход и безопасность»"),
             QStringLiteral("Выберите «Пароли приложений» и создайте новый"), QStringLiteral("Скопируйте пароль сюда")};
    break;
  default:
    steps = {QStringLiteral("Включите двухэтапную проверку в аккаунте Google"),
             QStringLiteral("Создайте пароль приложения"), QStringLiteral("Скопируйте пароль сюда")};
    break;
  }
  for (qsizetype i = 0; i < steps.size(); ++i) steps[i] = QString::number(i + 1) + QStringLiteral(". ") + steps[i];
  return steps;
}

QString AddAccountViewModel::hintButton() const {
  return hintKind().isEmpty() ? QString() : QStringLiteral("Открыть настройки ") + genitive();
}

void AddAccountViewModel::setPasswordHidden(bool hidden) {
  m_passwordHidden = hidden;
  Q_EMIT changed();
}

void AddAccountViewModel::setImapSecurity(const QString &security) {
  m_imapSecurity = ConnectionSecurity::parse(security);
  m_imapPort = usualPort(true, m_imapSecurity);
  Q_EMIT changed();
}

void AddAccountViewModel::setSmtpSecurity(const QString &security) {
  m_smtpSecurity = ConnectionSecurity::parse(security);
  m_smtpPort = usualPort(false, m_smtpSecurity);
  Q_EMIT changed();
}

QString AddAccountViewModel::emailError() const {
  return m_validated && !isEmailAddress(m_email) ? QStringLiteral("Введите адрес почты") : QString();
}

QString AddAccountViewModel::passwordError() const {
  return m_validated && m_password.isEmpty() ? QStringLiteral("Введите пароль") : QString();
}

QString AddAccountViewModel::fieldError(const QString &text) const {
  return m_validated && m_manualShown && text.trimmed().isEmpty() ? kFillField : QString();
}

bool AddAccountViewModel::formValid() const {
  if (!isEmailAddress(m_email) || m_password.isEmpty()) return false;
  if (!m_manualShown) return true;
  for (const QString *field : {&m_imapHost, &m_imapPort, &m_smtpHost, &m_smtpPort})
    if (field->trimmed().isEmpty()) return false;
  return true;
}

void AddAccountViewModel::prefillManual(const QString &address) {
  const qsizetype at = address.lastIndexOf(u'@');
  const QString domain = at < 0 ? QString() : address.mid(at + 1);
  if (!domain.isEmpty() && m_imapHost.isEmpty()) m_imapHost = QStringLiteral("imap.") + domain;
  if (!domain.isEmpty() && m_smtpHost.isEmpty()) m_smtpHost = QStringLiteral("smtp.") + domain;
  if (m_username.isEmpty()) m_username = address;
}

void AddAccountViewModel::prefillFromAccount() {
  const std::optional<EmailAccount> account = resignedAccount();
  if (!account) return;
  m_email = account->email;
  // A mailbox that signed in with a password goes straight to the password form.
  if (account->auth == AuthMethod::password) m_passwordRoute = true;
  if (m_provider != MailProvider::custom) return;
  m_imapHost = account->imap.host;
  m_imapPort = QString::number(account->imap.port);
  m_imapSecurity = account->imap.security;
  m_smtpHost = account->smtp.host;
  m_smtpPort = QString::number(account->smtp.port);
  m_smtpSecurity = account->smtp.security;
  m_username = account->username;
  m_manualShown = true;
}

void AddAccountViewModel::showManual() {
  prefillManual(m_email.trimmed().toLower());
  m_manualShown = true;
  Q_EMIT changed();
}

void AddAccountViewModel::choosePasswordRoute() {
  m_passwordRoute = true;
  Q_EMIT changed();
}

ServerSettings AddAccountViewModel::manualSettings(const QString &address) const {
  const QString username = m_username.trimmed();
  return ServerSettings{MailProvider::custom,
                        ServerEndpoint{m_imapHost.trimmed(), portOr(m_imapPort, 993), m_imapSecurity},
                        ServerEndpoint{m_smtpHost.trimmed(), portOr(m_smtpPort, 465), m_smtpSecurity},
                        username.isEmpty() ? address : username};
}

void AddAccountViewModel::openHintPage() {
  const std::optional<QString> page = m_provider.appPasswordUrl() ? m_provider.appPasswordUrl()
                                                                  : m_provider.mailSettingsUrl();
  if (page && m_services.openUrl) m_services.openUrl(QUrl(*page));
}

void AddAccountViewModel::openErrorPage() {
  if (m_errorPage && m_services.openUrl) m_services.openUrl(QUrl(*m_errorPage));
}

void AddAccountViewModel::begin(const QString &status) {
  m_busy = true;
  m_error.clear();
  m_errorPage.reset();
  m_status = status;
  Q_EMIT changed();
}

void AddAccountViewModel::setStatus(const QString &status) {
  m_status = status;
  Q_EMIT changed();
}

void AddAccountViewModel::finish() {
  m_busy = false;
  Q_EMIT changed();
}

void AddAccountViewModel::refuse(const QString &text) {
  m_error = text;
  m_errorPage.reset();
  finish();
}

void AddAccountViewModel::fail(std::exception_ptr error, AuthMethod auth) {
  m_error = describeMailError(error, MailErrorContext{m_provider, auth});
  m_errorPage.reset();
  if (isRefusedLogin(error)) m_errorPage = m_provider.mailSettingsUrl();
  Q_EMIT changed();
}

std::optional<EmailAccount> AddAccountViewModel::resignedAccount() const {
  if (m_accountId.isEmpty() || !m_services.accounts) return std::nullopt;
  return m_services.accounts->byId(m_accountId);
}

std::optional<QString> AddAccountViewModel::otherMailbox(const QString &address) const {
  return otherMailboxText(resignedAccount(), address);
}

void AddAccountViewModel::start(const char *what, std::function<QCoro::Task<>()> work) {
  runDetached(logUi(), what, std::move(work));
}

void AddAccountViewModel::submit() {
  if (m_busy || !m_ready) return;
  m_validated = true;
  if (!formValid()) {
    Q_EMIT changed();
    return;
  }
  const QString address = m_email.trimmed().toLower();
  // Application passwords are often shown in groups; a password of one's own server is taken as typed.
  QString password = m_password;
  if (m_provider != MailProvider::custom) password.remove(ecmaRegex(u"\\s"));
  if (const std::optional<QString> refusal = otherMailbox(address)) {
    m_error = *refusal;
    m_errorPage.reset();
    Q_EMIT changed();
    return;
  }
  begin(QStringLiteral("Ищем настройки сервера…"));
  std::optional<ServerSettings> manual;
  if (m_manualShown) manual = manualSettings(address);
  start("add account with password",
        [self = QPointer(this), services = m_services, address, password, manual, resigned = resignedAccount()] {
          return runPassword(self, services, address, password, manual, resigned);
        });
}

void AddAccountViewModel::signIn() {
  if (m_busy || !m_ready || !oauthAvailable()) return;
  if (const std::optional<RelayOAuthProvider> relay = relayProvider()) {
    begin(QStringLiteral("Открываем страницу ") + genitive() + QStringLiteral("…"));
    start("add account via relay", [self = QPointer(this), services = m_services, provider = m_provider,
                                     relay = *relay, resigned = resignedAccount()] {
      return runRelay(self, services, provider, relay, resigned);
    });
    return;
  }
  begin(QStringLiteral("Открываем вход Google…"));
  start("add account with Google", [self = QPointer(this), services = m_services, resigned = resignedAccount()] {
    return runGoogle(self, services, resigned);
  });
}

QCoro::Task<> AddAccountViewModel::runPassword(QPointer<AddAccountViewModel> self, AccountScreenServices services,
                                               QString address, QString password,
                                               std::optional<ServerSettings> manual,
                                               std::optional<EmailAccount> resigned) {
  try {
    std::optional<ServerSettings> settings = manual;
    if (!settings) {
      auto discovering = services.discover(address);
      settings = co_await discovering;
    }
    if (!settings) {
      if (self) {
        self->prefillManual(address);
        self->m_manualShown = true;
        self->refuse(QStringLiteral("Не удалось найти настройки автоматически. Проверьте серверы ниже — обычно их "
                                    "пишут в справке почтового сервиса."));
      }
      co_return;
    }
    if (self) self->setStatus(QStringLiteral("Проверяем вход…"));
    auto verifying =
        services.verify(*settings, std::make_shared<PasswordCredentials>(settings->username, password));
    co_await verifying;
    auto saving = save(services, self, AuthMethod::password, address, std::make_shared<PasswordSecret>(password),
                       *settings, std::nullopt, std::nullopt, resigned, std::nullopt);
    co_await saving;
  } catch (...) {
    if (self) self->fail(std::current_exception(), AuthMethod::password);
  }
  if (self) self->finish();
}

QCoro::Task<> AddAccountViewModel::runGoogle(QPointer<AddAccountViewModel> self, AccountScreenServices services,
                                             std::optional<EmailAccount> resigned) {
  try {
    auto signingIn = services.googleSignIn();
    const GoogleSignInResult result = co_await signingIn;
    if (const std::optional<QString> refusal = otherMailboxText(resigned, result.email)) {
      if (self) self->refuse(*refusal);
      co_return;
    }
    if (self) self->setStatus(QStringLiteral("Проверяем доступ к ящику…"));
    const ServerSettings settings = presetSettings(MailProvider::gmail, result.email);
    auto verifying =
        services.verify(settings, std::make_shared<OAuthCredentials>(result.email, result.secret.accessToken));
    co_await verifying;
    auto saving = save(services, self, AuthMethod::oauthGoogle, result.email,
                       std::make_shared<GoogleSecret>(result.secret), settings, std::nullopt, result.name, resigned,
                       std::nullopt);
    co_await saving;
  } catch (const SignInCancelled &) {
  } catch (...) {
    // Worded for Google's sign-in: a refused token is not a wrong password.
    if (self) self->fail(std::current_exception(), AuthMethod::oauthGoogle);
  }
  if (self) self->finish();
}

QCoro::Task<> AddAccountViewModel::runRelay(QPointer<AddAccountViewModel> self, AccountScreenServices services,
                                            MailProvider provider, RelayOAuthProvider relay,
                                            std::optional<EmailAccount> resigned) {
  try {
    auto signingIn =
        services.relaySignIn(relay, resigned ? std::optional<QString>(resigned->id) : std::optional<QString>());
    const RelaySignInResult result = co_await signingIn;
    const QString address = result.access.email.trimmed().toLower();
    if (const std::optional<QString> refusal = otherMailboxText(resigned, address)) {
      if (self) self->refuse(*refusal);
      co_return;
    }
    if (self) self->setStatus(QStringLiteral("Проверяем доступ к ящику…"));
    const ServerSettings settings = presetSettings(provider, result.access.email);
    auto verifying =
        services.verify(settings, std::make_shared<OAuthCredentials>(result.access.email, result.access.accessToken));
    co_await verifying;

    std::optional<EmailAccount> found;
    for (const EmailAccount &account : services.accounts->accounts())
      if (account.email == address) found = account;
    std::optional<QString> replacedId;
    if (found && found->id != result.accountId) replacedId = found->id;
    const std::optional<QString> senderName = found && found->senderName ? found->senderName : result.access.name;
    auto saving = save(services, self, AuthMethod::oauthRelay, address,
                       std::make_shared<RelayOAuthSecret>(result.access.accessToken,
                                                          result.access.expiresAt.toLocalTime()),
                       settings, result.accountId, senderName, resigned, replacedId);
    co_await saving;
  } catch (const SignInCancelled &) {
  } catch (const SignInFailed &failed) {
    if (self) self->refuse(failed.message());
  } catch (...) {
    if (self) self->fail(std::current_exception(), AuthMethod::oauthRelay);
  }
  if (self) self->finish();
}

QCoro::Task<> AddAccountViewModel::save(AccountScreenServices services, QPointer<AddAccountViewModel> self,
                                        AuthMethod auth, QString address, AccountSecretPtr secret,
                                        ServerSettings settings, std::optional<QString> id,
                                        std::optional<QString> senderName, std::optional<EmailAccount> resigned,
                                        std::optional<QString> replacedId) {
  EmailAccount account;
  account.id = id ? *id : resigned ? resigned->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
  account.email = address;
  account.provider = settings.provider;
  account.auth = auth;
  account.username = settings.username;
  account.imap = settings.imap;
  account.smtp = settings.smtp;
  const QDateTime now = services.now();
  account.createdAt = QDateTime::fromMSecsSinceEpoch(now.toMSecsSinceEpoch());
  account.senderName = senderName;
  account.notificationsEnabled = true;
  account.onRelay = false;
  if (replacedId) {
    auto replacing = services.replace(*replacedId, std::move(account), std::move(secret));
    co_await replacing;
  } else {
    auto adding = services.add(std::move(account), std::move(secret));
    co_await adding;
  }
  if (self) services.go(QStringLiteral("/inbox"));
}

} // namespace olvik
