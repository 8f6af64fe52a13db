/*
 * Gathers the state of many services into the properties of the settings hub and sends the user's
 * choices back to them. Attaching fetches the services, ties their change signals to the hub's own
 * grouped signals, and then emits each group once. Getters compute their values from the services
 * at each read, so a signal is all that is needed to refresh the page. Setters go through one
 * helper that runs the write detached and reports its failure; they do not emit changes
 * themselves, but rely on the controllers' signals.
 */
#include "features/settings/presentation/settings_view_model.h"

#include "core/services/service_registry.h"
#include "core/settings/bool_setting_controller.h"
#include "core/settings/offline_storage_limit_controller.h"
#include "core/settings/preference_keys.h"
#include "core/settings/theme_mode_controller.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/agent/domain/agent_access.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/notifications/data/notification_preferences.h"
#include "features/settings/data/rules_provider.h"
#include "features/settings/data/storage_usage_provider.h"
#include "features/settings/domain/settings_hub_services.h"
#include "features/settings/domain/storage_texts.h"
#include "shared/domain/app_routes.h"
#include "shared/domain/mail_error_text.h"
#include "shared/domain/navigator.h"
#include "shared/widgets/snack_bar_host.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QPointer>

namespace olvik {

namespace {

// The texts are UTF-16 literals, which live as long as the program; categories() turns them into
// strings at each read.
struct CategoryRow {
  MailCategory category;
  const char16_t *title;
  const char16_t *subtitle;
};

// The order here is the order of the rows on the card. A category without an entry gets no row and
// so no switch.
const CategoryRow kCategoryRows[] = {
    {MailCategory::important, u"Важное", u"Письма от людей и ответы в переписке"},
    {MailCategory::codes, u"Коды", u"Коды подтверждения, сброс пароля, входы в аккаунт"},
    {MailCategory::notifications, u"Сервисы", u"Заказы, доставка, банки, билеты, соцсети"},
    {MailCategory::newsletters, u"Рассылки", u"Акции, дайджесты и новостные рассылки"},
    {MailCategory::spam, u"Спам", u"То, что отметил спам-фильтр или вы сами"},
};

} // namespace

SettingsViewModel::SettingsViewModel(QObject *parent) : QObject(parent) {}

SettingsViewModel::SettingsViewModel(const ServiceRegistry &services, QObject *parent) : QObject(parent) {
  attach(services);
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::componentComplete() {
  if (!m_attached) attach(ServiceRegistry::of(this));
}

// Must run before the setters and page steps can do anything, since they return early on null
// services. The flag is set first so that componentComplete() does not attach a second time after
// the registry constructor.
void SettingsViewModel::attach(const ServiceRegistry &services) {
  m_attached = true;
  m_accounts = &services.get<AccountsController>();
  m_status = &services.get<SyncStatusController>();
  m_agent = &services.get<AgentAccess>();
  m_navigation = &services.get<Navigator>();
  m_snackBars = &services.get<SnackBarHost>();
  m_theme = &services.get<ThemeModeController>();
  // find gives a pointer that may be null, where get gives a reference. These three are therefore
  // tested at each use, and their getters have a value to fall back on.
  m_remoteImages = services.find<RemoteImagesController>();
  m_categories = services.find<NotifiedCategoriesController>();
  m_previewHidden = services.find<NotificationPreviewHiddenController>();
  m_availability = &services.get<NotificationAvailability>();
  m_installation = &services.get<InstallationSync>();
  m_rules = &services.get<RulesProvider>();
  m_usage = &services.get<StorageUsageProvider>();
  m_offlineEnabled = &services.get<OfflineStorageEnabledController>();
  m_offlineLimit = &services.get<OfflineStorageLimitController>();
  const AppVersionInfo &version = services.get<AppVersionInfo>();
  // Version "1.2" with build "34" gives "Olvik 1.2 (34)".
  m_versionText = QStringLiteral("Olvik %1 (%2)").arg(version.version, version.build);

  if (m_accounts) connect(m_accounts, &AccountsController::changed, this, &SettingsViewModel::accountsChanged);
  // Sync state shares the accounts' signal because each mailbox row carries the failure flag and a
  // subtitle that depends on it.
  if (m_status) connect(m_status, &SyncStatusController::changed, this, &SettingsViewModel::accountsChanged);
  if (m_agent) connect(m_agent, &AgentAccess::stateChanged, this, &SettingsViewModel::agentChanged);
  if (m_theme) connect(m_theme, &ThemeModeController::changed, this, &SettingsViewModel::settingsChanged);
  if (m_remoteImages)
    connect(m_remoteImages, &BoolSettingController::changed, this, &SettingsViewModel::settingsChanged);
  if (m_categories)
    connect(m_categories, &NotifiedCategoriesController::changed, this, &SettingsViewModel::notificationsChanged);
  if (m_previewHidden)
    connect(m_previewHidden, &BoolSettingController::changed, this, &SettingsViewModel::notificationsChanged);
  if (m_rules) connect(m_rules, &RulesProvider::changed, this, &SettingsViewModel::rulesChanged);
  if (m_usage) {
    connect(m_usage, &StorageUsageProvider::changed, this, &SettingsViewModel::storageChanged);
    // Starts a measurement if nobody watched before. The provider drops a watcher when it is
    // destroyed, so the destructor has nothing to undo.
    m_usage->watch(this);
  }
  if (m_offlineEnabled)
    connect(m_offlineEnabled, &BoolSettingController::changed, this, &SettingsViewModel::storageChanged);
  if (m_offlineLimit)
    connect(m_offlineLimit, &OfflineStorageLimitController::changed, this, &SettingsViewModel::storageChanged);
  // QML read every property before its services came: it reads them again.
  Q_EMIT accountsChanged();
  Q_EMIT notificationsChanged();
  // This also refreshes the version line, which has no signal of its own.
  Q_EMIT settingsChanged();
  Q_EMIT rulesChanged();
  Q_EMIT agentChanged();
  Q_EMIT storageChanged();
  lookUpNotifications();
}

// Asks in the background whether notifications can be shown. The flag starts as true, so a first
// answer of true emits nothing, while false or a failure flips the flag and refreshes the card.
void SettingsViewModel::lookUpNotifications() {
  if (!m_availability) return;
  // Becomes null if the page is destroyed while the question is pending; both the answer and the
  // failure handler test it before touching the page.
  QPointer<SettingsViewModel> self(this);
  runDetached(
      logUi(), "notification availability",
      [self, availability = m_availability]() -> QCoro::Task<> {
        auto asking = availability->canShow(); // GCC 12 coroutine rule
        const bool shown = co_await asking;
        if (!self || self->m_notificationsShown == shown) co_return;
        self->m_notificationsShown = shown;
        Q_EMIT self->notificationsChanged();
      },
      [self](std::exception_ptr) {
        // A look-up that fails says nothing can be shown: better a warning too many than silence.
        if (!self || !self->m_notificationsShown) return;
        self->m_notificationsShown = false;
        Q_EMIT self->notificationsChanged();
      });
}

QVariantList SettingsViewModel::accounts() const {
  QVariantList rows;
  if (!m_accounts) return rows;
  for (const EmailAccount &account : m_accounts->accounts()) {
    // A sync error on the account replaces the provider's name in the subtitle, and the flag lets
    // QML tell the two cases apart.
    const bool failed = m_status && m_status->state(account.id).error != nullptr;
    rows.append(QVariantMap{
        {QStringLiteral("id"), account.id},
        {QStringLiteral("email"), account.email},
        {QStringLiteral("provider"), account.provider.id()},
        {QStringLiteral("subtitle"), failed ? QStringLiteral("Не удалось обновить") : account.provider.displayName()},
        {QStringLiteral("failed"), failed},
    });
  }
  return rows;
}

QString SettingsViewModel::notificationStatus() const {
  // Notifications come from the desktop's own notification service here: no
  // phone setting allows or forbids them, and no push service carries them.
  return m_notificationsShown
             ? QStringLiteral("Уведомляем, когда приходит письмо из отмеченных категорий. Уведомления "
                              "показывает этот компьютер.")
             : QStringLiteral("Уведомления на этом компьютере недоступны: служба уведомлений не отвечает.");
}

// Builds one row per table entry, even without the controller; each switch then reads as off.
QVariantList SettingsViewModel::categories() const {
  QVariantList rows;
  for (const CategoryRow &row : kCategoryRows) {
    rows.append(QVariantMap{
        {QStringLiteral("name"), wireName(row.category)},
        {QStringLiteral("title"), QString::fromUtf16(row.title)},
        {QStringLiteral("subtitle"), QString::fromUtf16(row.subtitle)},
        {QStringLiteral("on"), m_categories && m_categories->contains(row.category)},
    });
  }
  return rows;
}

bool SettingsViewModel::previewHidden() const { return m_previewHidden && m_previewHidden->value(); }

// The two switches fall back differently when their controller is absent: remote images read as
// on, the hidden preview as off.
bool SettingsViewModel::remoteImages() const { return !m_remoteImages || m_remoteImages->value(); }

QString SettingsViewModel::themeMode() const { return themeModeName(m_theme ? m_theme->mode() : ThemeMode::system); }

// The count is 0 both when no rule exists and while the rules are loading or could not be read, so
// the hint on how to teach a rule appears in all these cases.
QString SettingsViewModel::rulesText() const {
  const qsizetype count = m_rules ? m_rules->count() : 0;
  if (count > 0) return QStringLiteral("Запомнено отправителей: %1").arg(count);
  return QStringLiteral("Перенесите письмо в другую категорию — Olvik запомнит отправителя");
}

// A disabled store wins over any measured size. Otherwise the summary is shown: nothing stored
// under a 250 MB limit reads "0 МБ из 250 МБ", and a usage not yet known reads "Считаем…".
QString SettingsViewModel::storageText() const {
  if (m_offlineEnabled && !m_offlineEnabled->value()) return QStringLiteral("Не хранятся — без интернета не откроются");
  const qint64 limitMb = m_offlineLimit ? m_offlineLimit->limitMb() : PreferenceDefaults::offlineStorageLimitMb;
  return storageSummary(m_usage ? m_usage->usage() : std::nullopt, limitMb);
}

// The permission to change mail matters only while access is enabled; a disabled agent reads as
// off whatever that flag says.
QString SettingsViewModel::agentText() const {
  const AgentAccessState state = m_agent ? m_agent->state() : AgentAccessState{};
  if (!state.enabled) return QStringLiteral("Claude и другие агенты по MCP — выключен");
  return state.allowChanges ? QStringLiteral("Включён: чтение, ответы и действия")
                            : QStringLiteral("Включён: только чтение");
}

void SettingsViewModel::push(const QString &location) {
  if (m_navigation) m_navigation->push(location);
}

void SettingsViewModel::openAccount(const QString &accountId) { push(AppRoutes::accountSettings(accountId)); }

void SettingsViewModel::openPhone() { push(QStringLiteral("/welcome/phone")); }

void SettingsViewModel::openRules() { push(QStringLiteral("/settings/rules")); }

void SettingsViewModel::openAgent() { push(QStringLiteral("/settings/agent")); }

void SettingsViewModel::openStorage() { push(QStringLiteral("/settings/storage")); }

// The failure handler captures the snack bar host rather than this object, so a write that fails
// after the page has closed is still reported. Callers follow the same rule and capture
// controllers and plain values in their work.
void SettingsViewModel::write(const char *what, std::function<QCoro::Task<>()> work) {
  runDetached(logUi(), what, std::move(work), [snackBars = m_snackBars](std::exception_ptr error) {
    if (snackBars) snackBars->show(describeMailError(error));
  });
}

void SettingsViewModel::setCategory(const QString &name, bool on) {
  // A name that is not a known category gives no value, and the call is then ignored.
  const std::optional<MailCategory> category = tryParseMailCategory(name);
  if (!m_categories || !category) return;
  write("notified category switch",
        [categories = m_categories, category = *category, on] { return categories->toggle(category, on); });
}

void SettingsViewModel::setPreviewHidden(bool hidden) {
  if (!m_previewHidden) return;
  // The order matters: the setting is stored before the registration is sent, so the relay gets
  // the new flag. If storing throws, the sync is skipped and write() shows the error.
  write("notification text switch",
        [controller = m_previewHidden, installation = m_installation, hidden]() -> QCoro::Task<> {
          auto setting = controller->set(hidden); // GCC 12 coroutine rule
          co_await setting;
          // The relay learns the flag only with the installation's registration.
          if (!installation) co_return;
          auto syncing = installation->syncInstallation();
          co_await syncing;
        });
}

void SettingsViewModel::setRemoteImages(bool load) {
  if (!m_remoteImages) return;
  write("remote images switch", [controller = m_remoteImages, load] { return controller->set(load); });
}

void SettingsViewModel::setThemeMode(const QString &mode) {
  if (!m_theme) return;
  // The mode is parsed while the lambda is being made, so the work holds the parsed value and not
  // a reference to the caller's string.
  write("theme mode", [controller = m_theme, chosen = parseThemeMode(mode)] { return controller->set(chosen); });
}

} // namespace olvik
