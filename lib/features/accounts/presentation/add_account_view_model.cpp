/*
 * Runs one attempt at a time to connect a mailbox and turns its outcome into what the screen
 * shows. submit() and signIn() check the form or the offer, call begin() to mark the screen busy
 * and pass a closure to start(), which runs it detached through run(). There the result or the
 * exception goes to one of the settle() overloads, and finish() ends the busy state. The services
 * must be set before prefillFromAccount() and loadRelayProviders(), which both read through
 * m_signIn. Continuations hold a QPointer and check it, because the screen may be gone when they
 * resume.
 */
#include "features/accounts/presentation/add_account_view_model.h"

#include "account/mail_auth_exception.h"
#include "core/services/service_registry.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/sign_in_errors.h"
#include "shared/domain/mail_error_text.h"
#include "util/detached.h"
#include "util/ecma_regex.h"
#include "util/log_categories.h"

#include <QQmlEngine>

namespace olvik {

namespace {

const QString kFillField = QStringLiteral("Заполните поле");

bool isEmailAddress(const QString &text) {
  static const QRegularExpression pattern = ecmaRegex(u"^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$");
  return pattern.match(text.trimmed()).hasMatch();
}

// The security's usual port.
QString usualPort(bool imap, ConnectionSecurity security) {
  // Whatever is not tls gets the STARTTLS port.
  if (imap) return security == ConnectionSecurity::tls ? QStringLiteral("993") : QStringLiteral("143");
  return security == ConnectionSecurity::tls ? QStringLiteral("465") : QStringLiteral("587");
}

// Text that is not a whole number, such as "" or "99x", gives the fallback; " 993 " is trimmed and
// gives 993.
int portOr(const QString &text, int fallback) {
  bool ok = false;
  const int port = text.trimmed().toInt(&ok);
  return ok ? port : fallback;
}

// Signing in again must not turn the stored account into another mailbox.
QString otherMailboxText(const QString &expected, const QString &address) {
  // Both texts go into one arg() call, which substitutes them in a single pass, so a "%2" inside
  // the first address would not be taken for a placeholder.
  return QStringLiteral("Вход выполнен в другой ящик (%1). Чтобы подключить %2 снова, войдите именно в него.")
      .arg(address, expected);
}

} // namespace

AddAccountViewModel::AddAccountViewModel(QObject *parent) : QObject(parent) {}

AddAccountViewModel::AddAccountViewModel(SignIn &accountSignIn, AccountNavigation &navigation, MailProvider provider,
                                         std::optional<QString> accountId, QObject *parent)
    : QObject(parent), m_signIn(&accountSignIn), m_navigation(&navigation), m_ready(true), m_provider(provider),
      m_accountId(accountId.value_or(QString())) {
  // No signals are needed here, since nothing can be connected to an object still under
  // construction; componentComplete() has to send them.
  prefillFromAccount();
  loadRelayProviders();
}

AddAccountViewModel::~AddAccountViewModel() = default;

void AddAccountViewModel::componentComplete() {
  const ServiceRegistry &services = ServiceRegistry::of(this);
  m_signIn = &services.get<SignIn>();
  m_navigation = &services.get<AccountNavigation>();
  m_ready = true;
  prefillFromAccount();
  loadRelayProviders();
  // The two calls above write members directly, and bindings may already have read the earlier
  // values.
  Q_EMIT offerChanged();
  Q_EMIT formChanged();
}

// This only changes the preset and what depends on it. The relay list is not asked for again, and
// the prefilled fields stay.
void AddAccountViewModel::setProviderId(const QString &id) {
  m_provider = MailProvider::parse(id);
  Q_EMIT providerChanged();
  Q_EMIT offerChanged();
}

// The stored account is not looked up here; prefillFromAccount() reads the id once the services
// are there.
void AddAccountViewModel::setAccountId(const QString &id) {
  m_accountId = id;
  Q_EMIT accountIdChanged();
}

// Watched once per screen: while it loads, or after a failure, nothing is offered.
void AddAccountViewModel::loadRelayProviders() {
  // A preset without a relay sign-in has nothing to ask for.
  if (!m_provider.relayOAuth() || !m_signIn) return;
  QPointer<AddAccountViewModel> self(this);
  // The SignIn pointer is captured by itself, so the request never reaches it through a view-model
  // that may be gone.
  runDetached(logUi(), "relay sign-in providers", [self, signIn = m_signIn]() -> QCoro::Task<> {
    auto loading = signIn->relayProviders();
    const RelayOAuthProviders providers = co_await loading;
    // The screen may have closed during the wait, and its members must not be touched then.
    if (!self) co_return;
    self->m_relayProviders = providers;
    Q_EMIT self->offerChanged();
  });
}

QString AddAccountViewModel::headline() const {
  switch (m_provider) {
  case MailProvider::yandex: return QStringLiteral("Подключите Яндекс Почту");
  case MailProvider::custom: return QStringLiteral("Подключите любой ящик с IMAP и SMTP");
  default: return QStringLiteral("Подключите ") + m_provider.displayName();
  }
}

// The provider's name in the form that fits after "страница", "настройки" or "В почте"; the
// captions, hints and status texts are put together around it.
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

// Empty for the other presets and when Google sign-in is configured. googleConfigured() also
// answers true while there is no SignIn yet, so the sentence does not flash up during loading.
QString AddAccountViewModel::googleMissingText() const {
  if (m_provider != MailProvider::gmail || googleConfigured()) return {};
  return QStringLiteral("В этой сборке Olvik вход через Google недоступен. Подключите Gmail с паролем приложения — "
                        "как его получить, написано ниже.");
}

QString AddAccountViewModel::oauthCaption() const {
  return QStringLiteral("Откроется страница ") + genitive() +
         QStringLiteral(" — войдите там своим обычным паролем. Olvik его не увидит.");
}

// Two conditions must hold: the preset has a relay sign-in, and the loaded list contains it. The
// list starts empty, so until it arrives the password form is shown where Google is not on offer
// either.
std::optional<RelayOAuthProvider> AddAccountViewModel::relayProvider() const {
  const std::optional<RelayOAuthProvider> relay = m_provider.relayOAuth();
  if (relay && m_relayProviders.contains(*relay)) return relay;
  return std::nullopt;
}

// The application password page wins over the mail settings page. hintTitle(), hintText() and
// openHintPage() test in the same order, and the card would mix two hints if one of them differed.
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
  // These steps are worded for Google, the remaining preset with a case of its own in the other
  // texts. A new preset with an application password page needs its own case above.
  default:
    steps = {QStringLiteral("Включите двухэтапную проверку в аккаунте Google"),
             QStringLiteral("Создайте пароль приложения"), QStringLiteral("Скопируйте пароль сюда")};
    break;
  }
  // Numbers are added after the choice, so the lists above stay free of them: index 0 becomes "1.
  // ", index 1 becomes "2. ".
  for (qsizetype i = 0; i < steps.size(); ++i) steps[i] = QString::number(i + 1) + QStringLiteral(". ") + steps[i];
  return steps;
}

QString AddAccountViewModel::hintButton() const {
  return hintKind().isEmpty() ? QString() : QStringLiteral("Открыть настройки ") + genitive();
}

void AddAccountViewModel::setPasswordHidden(bool hidden) {
  m_passwordHidden = hidden;
  Q_EMIT formChanged();
}

// The port follows the security and replaces what was in the field: choosing starttls puts 143
// there, going back to tls puts 993.
void AddAccountViewModel::setImapSecurity(const QString &security) {
  m_imapSecurity = ConnectionSecurity::parse(security);
  m_imapPort = usualPort(true, m_imapSecurity);
  Q_EMIT formChanged();
}

// The same rule as for IMAP, with 465 for tls and 587 for starttls.
void AddAccountViewModel::setSmtpSecurity(const QString &security) {
  m_smtpSecurity = ConnectionSecurity::parse(security);
  m_smtpPort = usualPort(false, m_smtpSecurity);
  Q_EMIT formChanged();
}

QString AddAccountViewModel::emailError() const {
  return m_validated && !isEmailAddress(m_email) ? QStringLiteral("Введите адрес почты") : QString();
}

QString AddAccountViewModel::passwordError() const {
  return m_validated && m_password.isEmpty() ? QStringLiteral("Введите пароль") : QString();
}

// A hidden manual block reports no errors, because its fields are not used then.
QString AddAccountViewModel::fieldError(const QString &text) const {
  return m_validated && m_manualShown && text.trimmed().isEmpty() ? kFillField : QString();
}

// Applies the same tests as the field messages but without m_validated, so it can decide the very
// first submission. The user name is not required, since manualSettings() falls back to the
// address.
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

// Does nothing for a new account. It emits no signals; the caller does that where bindings can
// exist.
void AddAccountViewModel::prefillFromAccount() {
  const std::optional<EmailAccount> account = accountSignedInAgain();
  if (!account) return;
  m_email = account->email;
  // A mailbox that signed in with a password goes straight to the password form.
  if (account->auth == AuthMethod::password) m_passwordRoute = true;
  // The other presets do not show the manual block here, so the stored servers matter only for a
  // custom mailbox.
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
  // Normalised as in submit(), so the guessed hosts and user name match the address that will be
  // sent.
  prefillManual(m_email.trimmed().toLower());
  m_manualShown = true;
  Q_EMIT offerChanged();
  Q_EMIT formChanged();
}

void AddAccountViewModel::choosePasswordRoute() {
  m_passwordRoute = true;
  Q_EMIT offerChanged();
}

// submit() has already refused blank ports through formValid(), so there the fallbacks 993 and 465
// only catch text that is not a number.
ServerSettings AddAccountViewModel::manualSettings(const QString &address) const {
  const QString username = m_username.trimmed();
  return ServerSettings{MailProvider::custom,
                        ServerEndpoint{m_imapHost.trimmed(), portOr(m_imapPort, 993), m_imapSecurity},
                        ServerEndpoint{m_smtpHost.trimmed(), portOr(m_smtpPort, 465), m_smtpSecurity},
                        username.isEmpty() ? address : username};
}

void AddAccountViewModel::openHintPage() {
  const std::optional<QString> page =
      m_provider.appPasswordUrl() ? m_provider.appPasswordUrl() : m_provider.mailSettingsUrl();
  if (page && m_navigation) m_navigation->openUrl(QUrl(*page));
}

void AddAccountViewModel::openErrorPage() {
  if (m_errorPage && m_navigation) m_navigation->openUrl(QUrl(*m_errorPage));
}

// Clears the previous attempt's error and its page link, so an old message never stands beside the
// new status.
void AddAccountViewModel::begin(const QString &status) {
  m_busy = true;
  m_error.clear();
  m_errorPage.reset();
  m_status = status;
  Q_EMIT progressChanged();
}

void AddAccountViewModel::setStatus(const QString &status) {
  m_status = status;
  Q_EMIT progressChanged();
}

// Only the busy flag drops; the last status text stays until the next begin() or setStatus().
void AddAccountViewModel::finish() {
  m_busy = false;
  Q_EMIT progressChanged();
}

// Ends the busy state itself. run() calls finish() once more afterwards, which merely repeats the
// signal.
void AddAccountViewModel::refuse(const QString &text) {
  m_error = text;
  m_errorPage.reset();
  finish();
}

// Leaves m_busy set, because run() clears it right after settle().
void AddAccountViewModel::fail(std::exception_ptr error, AuthMethod auth) {
  m_error = describeMailError(error, MailErrorContext{m_provider, auth});
  m_errorPage.reset();
  // The settings page is linked only for a refused login, and the link stays absent when the
  // preset has no such page.
  if (isRefusedLogin(error)) m_errorPage = m_provider.mailSettingsUrl();
  Q_EMIT progressChanged();
}

// Gives nothing while there is no SignIn. The account is looked up at each call, so an attempt
// starts from its current stored state.
std::optional<EmailAccount> AddAccountViewModel::accountSignedInAgain() const {
  return m_signIn ? m_signIn->account(m_accountId) : std::nullopt;
}

void AddAccountViewModel::submit() {
  if (m_busy || !m_ready) return;
  // Stays set from the first try on, so the messages then follow the typing.
  m_validated = true;
  if (!formValid()) {
    Q_EMIT formChanged();
    return;
  }
  const QString address = m_email.trimmed().toLower();
  // Application passwords are often shown in groups; a password of one's own server is taken as typed.
  QString password = m_password;
  // Only the copy being sent loses its whitespace, for example "abcd efgh" becomes "abcdefgh"; the
  // field keeps what was typed.
  if (m_provider != MailProvider::custom) password.remove(ecmaRegex(u"\\s"));
  const std::optional<EmailAccount> again = accountSignedInAgain();
  // Refused before anything is asked of a server.
  if (SignIn::isOtherMailbox(again, address)) {
    // begin() has not run yet, so there is no busy state to end; the error is set directly.
    m_error = otherMailboxText(again->email, address);
    m_errorPage.reset();
    Q_EMIT formChanged();
    Q_EMIT progressChanged();
    return;
  }
  Q_EMIT formChanged();
  begin(QStringLiteral("Ищем настройки сервера…"));
  std::optional<ServerSettings> manual;
  // With the block hidden, no settings are passed, and an attempt that finds none ends as
  // settingsNotFound.
  if (m_manualShown) manual = manualSettings(address);
  // The closure holds copies of the address, password and servers, so edits made during the
  // attempt do not affect it.
  start("add account with password", AuthMethod::password,
        [self = QPointer(this), signIn = m_signIn, address, password, manual, again] {
          return signIn->withPassword(address, password, manual, again, [self] {
            if (self) self->setStatus(QStringLiteral("Проверяем вход…"));
          });
        });
}

// The busy check keeps a second click from opening a second sign-in, and oauthAvailable()
// guarantees that one of the two branches below applies.
void AddAccountViewModel::signIn() {
  if (m_busy || !m_ready || !oauthAvailable()) return;
  // Called back in the middle of the attempt, when the screen may already be closed, hence the
  // QPointer check.
  const auto checking = [self = QPointer(this)] {
    if (self) self->setStatus(QStringLiteral("Проверяем доступ к ящику…"));
  };
  if (const std::optional<RelayOAuthProvider> relay = relayProvider()) {
    begin(QStringLiteral("Открываем страницу ") + genitive() + QStringLiteral("…"));
    start("add account via relay", AuthMethod::oauthRelay,
          [signIn = m_signIn, provider = m_provider, relay = *relay, again = accountSignedInAgain(), checking] {
            return signIn->withRelay(provider, relay, again, checking);
          });
    return;
  }
  // With no relay on offer, oauthAvailable() can only have been true because of Google.
  begin(QStringLiteral("Открываем вход Google…"));
  start("add account with Google", AuthMethod::oauthGoogle,
        [signIn = m_signIn, again = accountSignedInAgain(), checking] { return signIn->withGoogle(again, checking); });
}

void AddAccountViewModel::start(const char *what, AuthMethod auth,
                                std::function<QCoro::Task<SignIn::Result>()> attempt) {
  runDetached(logUi(), what,
              [self = QPointer(this), auth, attempt = std::move(attempt)] { return run(self, auth, attempt); });
}

// Static, with its arguments taken by value, so the suspended coroutine keeps its own copies and
// does not depend on a living view-model.
QCoro::Task<> AddAccountViewModel::run(QPointer<AddAccountViewModel> self, AuthMethod auth,
                                       std::function<QCoro::Task<SignIn::Result>()> attempt) {
  try {
    // Called inside the try, so an exception thrown before the first suspension is settled like a
    // later one.
    auto attempting = attempt();
    const SignIn::Result result = co_await attempting;
    if (self) self->settle(result);
  } catch (...) {
    if (self) self->settle(std::current_exception(), auth);
  }
  // Reached after success and failure alike, since settle() has several early returns that leave
  // the screen busy.
  if (self) self->finish();
}

void AddAccountViewModel::settle(const SignIn::Result &result) {
  switch (result.outcome) {
  case SignIn::Outcome::stored:
    // The mailbox is stored at this point, so the screen only has to move on to the inbox.
    if (m_navigation) m_navigation->go(QStringLiteral("/inbox"));
    return;
  case SignIn::Outcome::settingsNotFound:
    // Opens the manual block with guessed servers to correct. The next submit() then sends these
    // fields, because m_manualShown is set.
    prefillManual(result.address);
    m_manualShown = true;
    Q_EMIT offerChanged();
    Q_EMIT formChanged();
    refuse(QStringLiteral("Не удалось найти настройки автоматически. Проверьте серверы ниже — обычно их пишут в "
                          "справке почтового сервиса."));
    return;
  case SignIn::Outcome::otherMailbox: refuse(otherMailboxText(result.expected, result.address)); return;
  }
}

// Rethrows the stored exception to sort it by type. A handler that does not return falls through
// to fail() at the end.
void AddAccountViewModel::settle(std::exception_ptr error, AuthMethod auth) {
  // A browser sign-in the user gave up shows nothing; the relay's refusal is worded by the relay.
  try {
    std::rethrow_exception(error);
  } catch (const SignInCancelled &) {
    // With a password there is no browser page to give up, so a cancellation there is reported
    // like other errors.
    if (auth != AuthMethod::password) return;
  } catch (const SignInFailed &failed) {
    // For Google or a password, the same exception type gets the general wording from fail().
    if (auth == AuthMethod::oauthRelay) {
      refuse(failed.message());
      return;
    }
  } catch (...) {
  }
  // Worded for the method used: a refused token is not a wrong password.
  fail(error, auth);
}

} // namespace olvik
