#include "app/app_wiring.h"

#include "app/app_container.h"
#include "app/mail_runtime_host.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"
#include "core/storage/mail_cache.h"
#include "features/accounts/data/account_manager.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/presentation/account_screen_services.h"
#include "features/compose/data/outbox_controller.h"
#include "features/mail/data/mail_actions.h"
#include "features/mail/data/mail_storage.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/message_loader.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/mail/presentation/mail_list_state.h"
#include "features/mail/presentation/message_action_runner.h"
#include "features/mail/presentation/message_actions_host.h"
#include "features/mail/presentation/message_screen_services.h"
#include "features/mail/presentation/message_selection.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QDesktopServices>

#include <optional>

namespace olvik {

namespace {

class DesktopOpener final : public SystemOpener {
public:
  void openUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }
  void openFile(const QString &path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
};

AccountScreenServices accountScreenServices(AppContainer &container) {
  AccountScreenServices services;
  services.accounts = &container.accounts();
  services.syncStatus = &container.syncStatus();
  AccountSetup *setup = &container.accountSetup();
  GoogleAuth *google = &container.googleAuth();
  RelayOAuth *relay = &container.relayOAuth();
  AccountManager *manager = &container.accountManager();
  AppRouter *router = &container.router();
  services.discover = [setup](QString address) { return setup->discover(std::move(address)); };
  services.verify = [setup](ServerSettings settings, MailCredentialsPtr credentials) {
    return setup->verify(std::move(settings), std::move(credentials));
  };
  services.googleSignIn = [google] { return google->signIn(); };
  services.googleConfigured = !google->config().clientId.isEmpty();
  services.relaySignIn = [relay](RelayOAuthProvider provider, std::optional<QString> accountId) {
    return relay->signIn(provider, std::move(accountId));
  };
  services.relayProviders = [relay] { return relay->offeredProviders(); };
  services.add = [manager](EmailAccount account, AccountSecretPtr secret) {
    return manager->add(std::move(account), std::move(secret));
  };
  services.replace = [manager](QString replacedId, EmailAccount account, AccountSecretPtr secret) {
    return manager->replace(std::move(replacedId), std::move(account), std::move(secret));
  };
  services.update = [manager](EmailAccount account) { return manager->update(std::move(account)); };
  services.remove = [manager](QString accountId) { return manager->remove(std::move(accountId)); };
  services.go = [router](QString location) { router->go(location); };
  services.push = [router](QString location) { router->push(location); };
  services.canPop = [router] { return router->canPop(); };
  services.pop = [router] { router->pop(); };
  services.openUrl = [](QUrl url) { QDesktopServices::openUrl(url); };
  return services;
}

MessageScreenServices messageScreenServices(AppContainer &app, SystemOpener &opener) {
  MailStorage *storage = &app.mailStorage();
  PreferencesStore *preferences = &app.preferences();
  SnackBarHost *snacks = &app.snackBars();

  MessageScreenServices s;
  s.lists = &app.mailLists();
  s.content = &app.messageLoader();
  s.withSavedImages = [storage](QString html) { return storage->withSavedImages(std::move(html)); };
  s.saveImages = [storage](QString html) {
    runDetached(logUi(), "save message images", [storage, html]() -> QCoro::Task<> {
      QCoro::Task<> saving = storage->saveImages(html);
      co_await saving;
    });
  };
  s.remoteImagesSetting = [preferences] {
    return preferences->getBool(PreferenceKeys::loadRemoteImages).value_or(PreferenceDefaults::loadRemoteImages);
  };
  s.offlineStorageEnabled = [storage] { return storage->enabled(); };
  s.actions = &app.mailActions();
  MessageActionsHost *actionsHost = &app.messageActions();
  s.moveToCategory = [actionsHost](MessageItem item, MailCategory category) {
    return actionsHost->runner().moveToCategory({std::move(item)}, category);
  };
  s.showActions = [actionsHost](MessageItem item, std::function<void()> onRemoved) {
    actionsHost->showMessageActions({std::move(item)}, {}, std::move(onRemoved));
  };
  s.navigator = &app.router();
  s.showRemoval = [snacks](std::shared_ptr<PendingRemoval> removal) { showRemovalsSnackBar(*snacks, {removal}); };
  s.showError = [snacks](std::exception_ptr error) { showActionError(*snacks, error); };
  s.copyCode = [snacks](QString code) { copyCode(*snacks, code); };
  s.showText = [snacks](QString text) { snacks->show(text); };
  s.opener = &opener;
  return s;
}

} // namespace

struct AppWiring::Held {
  DesktopOpener desktop;
  std::optional<MessageScreenServices> messageScreen;
  std::optional<AccountScreenServices> accountScreens;
};

AppWiring::AppWiring(AppContainer &container) : m_held(std::make_unique<Held>()) {
  ServiceRegistry &r = m_registry;
  r.provide<ThemeController>(container.theme());
  r.provide<SnackBarHost>(container.snackBars());
  r.provide<AppRouter>(container.router());
  r.provide<Navigator>(container.router());
  r.provide<MailRuntimeHost>(container.runtimeHost());
  r.provide<MessageSelection>(container.messageSelection());
  r.provide<MessageActionsHost>(container.messageActions());
  if (container.hasAccountList()) r.provide<AccountsController>(container.accounts());
  if (!container.hasMailServices()) return;
  r.provide<MailCache>(container.mailCache());
  r.provide<MessageContent>(container.messageLoader());
  r.provide<MailSync>(container.mailSync());
  r.provide<SyncStatusController>(container.syncStatus());
  r.provide<MailListState>(container.mailLists());
  r.provide<OutboxController>(container.outbox());
  r.provide<MessageScreenServices>(m_held->messageScreen.emplace(messageScreenServices(container, m_held->desktop)));
  r.provide<AccountScreenServices>(m_held->accountScreens.emplace(accountScreenServices(container)));
}

AppWiring::~AppWiring() = default;

} // namespace olvik
