/*
 * Registers the container's services by interface type and builds the small adapters that some
 * interfaces need. The constructor works in stages: services provided unconditionally, then those
 * that need an account list, then those that need mail services, where it may stop early. Adapters
 * and service bags are emplaced in Held first and registered from there, so they last as long as
 * the wiring. They keep plain references or pointers to container objects and own none of them, so
 * the container's services must outlive their use.
 */
#include "app/app_wiring.h"

#include "app/app_container.h"
#include "app/app_version.h"
#include "app/mail_runtime_host.h"
#include "core/settings/bool_setting_controller.h"
#include "core/settings/offline_storage_limit_controller.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"
#include "core/settings/theme_mode_controller.h"
#include "core/storage/mail_cache.h"
#include "features/accounts/data/account_manager.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/sign_in.h"
#include "features/accounts/presentation/account_navigation.h"
#include "features/agent/data/agent_access_service.h"
#include "features/compose/data/outbox_controller.h"
#include "features/mail/data/mail_actions.h"
#include "features/mail/data/mail_storage.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/message_loader.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/mail/presentation/actions/message_action_runner.h"
#include "features/mail/presentation/actions/message_actions.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/folders/folder_mail.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "features/mail/presentation/reader/message_screen_services.h"
#include "features/notifications/data/desktop_notifications.h"
#include "features/notifications/data/notification_preferences.h"
#include "features/notifications/data/relay_registrar.h"
#include "features/pairing/domain/pairing_service.h"
#include "features/settings/data/classification_rule_source.h"
#include "features/settings/data/mail_offline_storage.h"
#include "features/settings/data/rules_provider.h"
#include "features/settings/data/storage_usage_provider.h"
#include "features/settings/domain/settings_hub_services.h"
#include "shared/domain/camera.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QDesktopServices>

#include <optional>

namespace olvik {

namespace {

class DesktopOpener final : public SystemOpener {
public:
  void openUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }
  // fromLocalFile treats the path as plain text, so a "#" or "%" in a file name stays part of the
  // name instead of being read as URL syntax.
  void openFile(const QString &path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
};

// The account screens' way around: the application's router and the desktop's browser.
class RouterAccountNavigation final : public AccountNavigation {
public:
  explicit RouterAccountNavigation(Router &router) : m_router(router) {}
  void go(const QString &location) override { m_router.go(location); }
  void push(const QString &location) override { m_router.push(location); }
  bool canPop() const override { return m_router.canPop(); }
  void pop() override { m_router.pop(); }
  void openUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }

private:
  // Not owned; the router has to outlive this adapter.
  Router &m_router;
};

// The settings hub's look-up of desktop notifications and its word to the relay.
class DesktopNotificationAvailability final : public NotificationAvailability {
public:
  explicit DesktopNotificationAvailability(DesktopNotifications &notifications) : m_notifications(notifications) {}
  // Passes the callee's task straight on. This is no coroutine itself, so once the call returns,
  // the task depends on the notifications object and not on this adapter.
  QCoro::Task<bool> canShow() override { return m_notifications.canShow(); }

private:
  DesktopNotifications &m_notifications;
};

class RelayInstallationSync final : public InstallationSync {
public:
  explicit RelayInstallationSync(RelayRegistrar &registrar) : m_registrar(registrar) {}
  QCoro::Task<> syncInstallation() override { return m_registrar.syncInstallation(); }

private:
  RelayRegistrar &m_registrar;
};

// The switches of the settings hub over the stored preferences, which the
// readers of those preferences (message screen, notifications, relay) follow.
struct SettingsHubControllers {
  // All three controllers read the same store. An exception from one constructor leaves the whole
  // struct unbuilt, which provideSettings relies on when it catches.
  explicit SettingsHubControllers(PreferencesStore &store)
      : remoteImages(store), notifiedCategories(store), previewHidden(store) {}
  RemoteImagesController remoteImages;
  NotifiedCategoriesController notifiedCategories;
  NotificationPreviewHiddenController previewHidden;
};

// The reader's images: offline storage's copies and the user's remote-image choice.
class StoredMessageImages final : public MessageImages {
public:
  StoredMessageImages(MailStorage &storage, PreferencesStore &preferences)
      : m_storage(storage), m_preferences(preferences) {}
  QCoro::Task<QString> withSavedImages(QString html) override { return m_storage.withSavedImages(std::move(html)); }
  void saveImages(QString html) override {
    // Returns to the caller without waiting for the saving to finish. The lambda takes the
    // storage's address and its own copy of the HTML instead of `this`, so work that outlasts the
    // adapter still depends only on the storage.
    runDetached(logUi(), "save message images", [storage = &m_storage, html]() -> QCoro::Task<> {
      QCoro::Task<> saving = storage->saveImages(html);
      co_await saving;
    });
  }
  // The store is asked on each call and nothing is cached here; an unset preference counts as the
  // default.
  bool remoteImagesSetting() const override {
    return m_preferences.getBool(PreferenceKeys::loadRemoteImages).value_or(PreferenceDefaults::loadRemoteImages);
  }
  bool offlineStorageEnabled() const override { return m_storage.enabled(); }

private:
  MailStorage &m_storage;
  PreferencesStore &m_preferences;
};

// Fills a bag of plain pointers: `images` and `opener` come from Held, the rest from the
// container. Both must stay at their addresses for as long as the bag is used.
MessageScreenServices messageScreenServices(AppContainer &app, MessageImages &images, SystemOpener &opener) {
  MessageScreenServices s;
  s.lists = &app.mailLists();
  s.content = &app.messageLoader();
  s.images = &images;
  s.actions = &app.mailActions();
  s.readerActions = &app.messageActions();
  s.navigator = &app.router();
  s.opener = &opener;
  return s;
}

} // namespace

// Owns what the wiring builds itself. Most members are optional because a container without mail
// services leaves them empty. Whatever is built from another member is declared after it
// (messageScreen after messageImages, storageUsage after offlineStorage, rules after ruleSource),
// so reverse destruction removes the user before the thing used. Keep that order when adding
// members.
struct AppWiring::Held {
  DesktopOpener desktop;
  std::optional<StoredMessageImages> messageImages;
  std::optional<MessageScreenServices> messageScreen;
  std::optional<RouterAccountNavigation> accountNavigation;
  // The settings screens' offline storage and learnt rules.
  std::optional<OfflineStorageEnabledController> offlineStorageEnabled;
  std::optional<OfflineStorageLimitController> offlineStorageLimit;
  std::optional<MailOfflineStorage> offlineStorage;
  std::optional<StorageUsageProvider> storageUsage;
  std::optional<ClassificationRuleSource> ruleSource;
  std::optional<RulesProvider> rules;
  std::optional<AppFolderMail> folderMail;
  // Needs nothing from the container, so it is filled with Held itself and can be provided in each
  // case.
  AppVersionInfo version{appVersionName(), appBuildNumber()};
  std::optional<SettingsHubControllers> settings;
  std::optional<DesktopNotificationAvailability> notificationAvailability;
  std::optional<RelayInstallationSync> installationSync;
};

AppWiring::AppWiring(AppContainer &container) : m_held(std::make_unique<Held>()) {
  ServiceRegistry &r = m_registry;
  r.provide<Theme>(container.theme());
  r.provide<SnackBarHost>(container.snackBars());
  r.provide<Router>(container.router());
  // The same router object again under its narrower interface, so both look-ups act on one
  // navigation state.
  r.provide<Navigator>(container.router());
  r.provide<MailRuntimeHost>(container.runtimeHost());
  r.provide<MessageSelection>(container.messageSelection());
  r.provide<MessageActions>(container.messageActions());
  // emplace builds the adapter inside Held and returns a reference to it, so the registered object
  // is the held one and not a temporary.
  r.provide<AccountNavigation>(m_held->accountNavigation.emplace(container.router()));
  if (container.hasAccountList()) r.provide<AccountsController>(container.accounts());
  r.provide<AppVersionInfo>(m_held->version);
  // Comes before the early return below, so a container with an account list but no mail services
  // still gets its theme mode and switches.
  if (container.hasAccountList()) provideSettings(container);
  // Stopping here is a normal outcome: the services below stay unregistered and their optionals in
  // Held stay empty.
  if (!container.hasMailServices()) return;
  r.provide<MailCache>(container.mailCache());
  r.provide<MessageContent>(container.messageLoader());
  // One synchronisation object serves this interface and the next two, so searches and refreshes
  // go through the same instance.
  r.provide<MailSync>(container.mailSync());
  r.provide<ServerSearch>(container.mailSync());
  r.provide<MailRefresh>(container.mailSync());
  r.provide<SyncStatusController>(container.syncStatus());
  r.provide<MailLists>(container.mailLists());
  r.provide<SignIn>(container.signIn());
  r.provide<AccountStore>(container.accountManager());
  r.provide<PairingService>(container.pairing());
  r.provide<PairingAccounts>(container.pairingAccounts());
  r.provide<CameraPresence>(container.cameraPresence());
  r.provide<CameraCapture>(container.cameraCapture());
  r.provide<AgentAccess>(container.agentAccess());
  r.provide<OutboxController>(container.outbox());
  // Must be emplaced before the bag below, which stores this object's address.
  MessageImages &images = m_held->messageImages.emplace(container.mailStorage(), container.preferences());
  r.provide<MessageScreenServices>(
      m_held->messageScreen.emplace(messageScreenServices(container, images, m_held->desktop)));
  r.provide<OfflineStorageEnabledController>(m_held->offlineStorageEnabled.emplace(container.preferences()));
  r.provide<OfflineStorageLimitController>(m_held->offlineStorageLimit.emplace(container.preferences()));
  r.provide<OfflineStorage>(m_held->offlineStorage.emplace(container.mailStorage()));
  // Dereferences the optional filled by the line above; swapping the two would read an empty
  // optional.
  r.provide<StorageUsageProvider>(m_held->storageUsage.emplace(*m_held->offlineStorage));
  // The inner emplace runs first, so the rule source exists before the provider built on it.
  r.provide<RulesProvider>(
      m_held->rules.emplace(m_held->ruleSource.emplace(container.classification(), container.cacheRevision())));
  // accounts() is used here without asking hasAccountList() again, so a container that reports
  // mail services must have an account list as well.
  r.provide<FolderMail>(m_held->folderMail.emplace(container.accounts(), container.mailSync()));
  r.provide<NotificationAvailability>(m_held->notificationAvailability.emplace(container.desktopNotifications()));
  r.provide<InstallationSync>(m_held->installationSync.emplace(container.relayRegistrar()));
}

void AppWiring::provideSettings(AppContainer &container) {
  ServiceRegistry &r = m_registry;
  // Provided ahead of the try block, so a preference that breaks the switches does not cost the
  // theme mode.
  r.provide<ThemeModeController>(container.themeMode());
  try {
    // When construction throws, emplace leaves the optional empty, so the switches are available
    // together or not at all.
    m_held->settings.emplace(container.preferences());
  } catch (const std::exception &error) {
    // A damaged preference leaves its switches at rest; the program still starts.
    qCWarning(logUi) << "settings switches unavailable:" << error.what();
    // Without this return the lines below would dereference an empty optional.
    return;
  }
  r.provide<RemoteImagesController>(m_held->settings->remoteImages);
  r.provide<NotifiedCategoriesController>(m_held->settings->notifiedCategories);
  r.provide<NotificationPreviewHiddenController>(m_held->settings->previewHidden);
}

// Defined here because unique_ptr needs the complete type of Held to delete it, and the header
// only declares it.
AppWiring::~AppWiring() = default;

} // namespace olvik
