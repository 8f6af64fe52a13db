/*
 * Shows one account and saves edits to its sender name and signature. Both ways of setting it up
 * end in start(), which subscribes refresh() to the account list and fills the screen for the
 * first time. Typed text stays in the view-model's own fields until save() compares it with the
 * stored account and hands a changed copy to the store. Store calls run detached and hold copies
 * or a QPointer instead of a bare pointer to this object, so they can outlast the screen.
 */
#include "features/accounts/presentation/account_settings_view_model.h"

#include "account/mail_auth_exception.h"
#include "core/services/service_registry.h"
#include "features/accounts/data/account_manager.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/domain/signature.h"
#include "features/mail/data/sync_status_controller.h"
#include "shared/domain/app_routes.h"
#include "shared/domain/formatters.h"
#include "shared/domain/mail_error_text.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

namespace olvik {

AccountSettingsViewModel::AccountSettingsViewModel(QObject *parent) : QObject(parent) {}

AccountSettingsViewModel::AccountSettingsViewModel(Services services, QString accountId, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_accountId(std::move(accountId)) {
  start();
}

AccountSettingsViewModel::~AccountSettingsViewModel() {
  // An element destroyed before it was completed has no services to save through, and after a quit
  // the fields have been saved already.
  if (m_started && !m_quit) save();
}

// QML has assigned accountId by now, so the first refresh() in start() already looks up the right
// account.
void AccountSettingsViewModel::componentComplete() {
  const ServiceRegistry &registry = ServiceRegistry::of(this);
  m_services = Services{&registry.get<AccountsController>(), &registry.get<SyncStatusController>(),
                        &registry.get<AccountStore>(), &registry.get<AccountNavigation>()};
  start();
}

void AccountSettingsViewModel::setAccountId(const QString &id) {
  m_accountId = id;
  // Before start() there is no account list to ask, so the id waits for the first refresh().
  if (m_started) refresh();
}

void AccountSettingsViewModel::start() {
  m_started = true;
  connect(m_services.accounts, &AccountsController::changed, this, &AccountSettingsViewModel::refresh);
  if (m_services.syncStatus)
    connect(m_services.syncStatus, &SyncStatusController::changed, this, &AccountSettingsViewModel::statusChanged);
  // What was typed is kept when the application quits with the screen open.
  if (QCoreApplication *app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
      save();
      // The destructor may still run after this and must not start a second save.
      m_quit = true;
    });
  refresh();
}

void AccountSettingsViewModel::refresh() {
  m_account = m_services.accounts->byId(m_accountId);
  // The fields are filled once per account id. With m_filledFrom at "a1", a later change of "a1"
  // renews m_account but leaves half-typed text alone, while switching to "b2" refills everything.
  // If the account disappears, the fields and m_filledFrom stay as they are.
  if (m_account && m_account->id != m_filledFrom) {
    m_filledFrom = m_account->id;
    m_rememberedName = m_account->senderName.value_or(QString());
    m_signature = signatureFor(*m_account);
    m_senderName = m_account->senderName.value_or(QString());
    Q_EMIT fieldsChanged();
  }
  Q_EMIT accountChanged();
  Q_EMIT statusChanged();
}

AccountSyncState AccountSettingsViewModel::syncState() const {
  return m_services.syncStatus ? m_services.syncStatus->state(m_accountId) : AccountSyncState{};
}

// The first match wins: an error hides a running synchronisation, which hides the time of the last
// one. With none of these, the provider's name stands in.
QString AccountSettingsViewModel::statusText() const {
  if (!m_account) return {};
  const AccountSyncState state = syncState();
  if (state.error) return describeMailError(state.error, MailErrorContext{m_account->provider, m_account->auth});
  if (state.syncing) return QStringLiteral("Обновляется…");
  if (!state.lastSynced) return m_account->provider.displayName();
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_services.clock->nowMs());
  return QStringLiteral("Обновлено ") + shortMailDate(*state.lastSynced, now);
}

bool AccountSettingsViewModel::statusIsError() const { return m_account && syncState().error != nullptr; }

bool AccountSettingsViewModel::signInAgainOffered() const { return m_account && isRefusedLogin(syncState().error); }

void AccountSettingsViewModel::setSenderName(const QString &name) {
  // The comparison needs the previous name, so it comes before m_rememberedName is replaced. When
  // "Ann" becomes "Anna", a signature equal to the default for "Ann" turns into the default for
  // "Anna"; one the user wrote stays.
  if (m_signature.trimmed() == defaultSignature(m_rememberedName)) m_signature = defaultSignature(name);
  m_rememberedName = name;
  m_senderName = name;
  Q_EMIT fieldsChanged();
}

void AccountSettingsViewModel::setSignature(const QString &signature) {
  m_signature = signature;
  Q_EMIT fieldsChanged();
}

void AccountSettingsViewModel::setNotificationsEnabled(bool enabled) {
  // A control that writes back the value it was just given stops here instead of storing the
  // account again.
  if (!m_account || m_account->notificationsEnabled == enabled) return;
  // The copy starts from m_account, so name and signature text still being edited is not stored
  // along with the switch.
  const EmailAccount changed = m_account->copyWith(EmailAccountChanges{.notificationsEnabled = enabled});
  runDetached(logUi(), "account notifications switch",
              [store = m_services.store, changed] { return store->update(changed); });
}

QString AccountSettingsViewModel::serversText() const {
  if (!m_account) return {};
  return QStringLiteral("IMAP %1:%2\nSMTP %3:%4")
      .arg(m_account->imap.host)
      .arg(m_account->imap.port)
      .arg(m_account->smtp.host)
      .arg(m_account->smtp.port);
}

QString AccountSettingsViewModel::removalQuestion() const {
  return email() + QStringLiteral(" пропадёт из Olvik, уведомления о нём прекратятся. Письма на сервере останутся.");
}

void AccountSettingsViewModel::save() {
  if (!m_started) return;
  // The stored account, not the one last seen: a sign-in may have changed it since.
  const std::optional<EmailAccount> stored = m_services.accounts->byId(m_accountId);
  // Fields filled from another account, or never filled, must not be written to this one.
  if (!stored || stored->id != m_filledFrom) return;
  const QString name = m_senderName.trimmed();
  const QString typed = m_signature.trimmed();
  // Text equal to the default for the trimmed name is stored as no signature. Other text, even an
  // empty one, becomes the account's own.
  const std::optional<QString> signature =
      typed == defaultSignature(name) ? std::nullopt : std::optional<QString>(typed);
  // An absent sender name counts as empty, so leaving the field blank causes no write.
  if (name == stored->senderName.value_or(QString()) && signature == stored->signature) return;
  // The outer optional is always engaged, so an inner nullopt is passed on as a new value and not
  // as "leave the signature alone".
  const EmailAccount changed = stored->copyWith(
      EmailAccountChanges{.senderName = name, .signature = std::optional<std::optional<QString>>(signature)});
  // The list in memory changes before the first suspension, so a save at quit is never lost.
  runDetached(logUi(), "account settings save", [store = m_services.store, changed] { return store->update(changed); });
}

void AccountSettingsViewModel::signInAgain() {
  if (!m_account) return;
  m_services.navigation->push(AppRoutes::addAccount(m_account->provider, m_account->id));
}

void AccountSettingsViewModel::remove() {
  if (!m_account) return;
  // The error context is copied now because m_account may have changed or gone by the time the
  // removal fails.
  runDetached(logUi(), "account removal",
              [self = QPointer(this), services = m_services, id = m_accountId,
               context = MailErrorContext{m_account->provider, m_account->auth}]() -> QCoro::Task<> {
                try {
                  auto removing = services.store->remove(id);
                  co_await removing;
                } catch (...) {
                  if (self) Q_EMIT self->removalFailed(describeMailError(std::current_exception(), context));
                  co_return;
                }
                // If the user has already left, pop() would close whatever screen is showing
                // instead of this one.
                if (self && services.navigation->canPop()) services.navigation->pop();
              });
}

} // namespace olvik
