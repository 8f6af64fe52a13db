#include "features/accounts/presentation/account_screen_services.h"

#include "app/app_container.h"
#include "features/accounts/data/account_manager.h"
#include "features/accounts/data/accounts_controller.h"

#include <QDesktopServices>
#include <QQmlEngine>

namespace olvik {

namespace {

constexpr const char *kServicesProperty = "olvikAccountScreenServices";

} // namespace

AccountScreenServices AccountScreenServices::of(AppContainer &container) {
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

AccountScreenServices AccountScreenServices::of(QQmlEngine *engine) {
  if (engine) {
    if (const auto *attached = static_cast<const AccountScreenServices *>(
            engine->property(kServicesProperty).value<void *>()))
      return *attached;
  }
  return of(AppContainer::of(engine));
}

void AccountScreenServices::attachTo(QQmlEngine &engine, const AccountScreenServices *services) {
  engine.setProperty(kServicesProperty, QVariant::fromValue(const_cast<void *>(static_cast<const void *>(services))));
}

} // namespace olvik
