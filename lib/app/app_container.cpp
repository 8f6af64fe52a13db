/*
 * Builds the application's long-lived objects by hand and hands them out by reference. The
 * start-up resources decide how much exists: the two stores give the account list, and the mail
 * database on top of them gives the whole set of mail services; with less, the container still
 * works and an accessor for something absent throws. The services reach each other through
 * references, pointers and small functions, so their order of declaration is part of the design.
 * The mail runtime is made on demand from an adapter that passes its calls on to the same
 * services, and changes of the account list are sent on to the router, the message actions and the
 * runtime host.
 */
#include "app/app_container.h"

#include "account/mail_connection.h"
#include "app/app_version.h"
#include "app/app_wiring.h"
#include "app/mail_runtime_host.h"
#include "core/camera/system_camera.h"
#include "core/settings/theme_mode_controller.h"
#include "core/storage/cache_revision.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/account_manager.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/account_setup.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/credentials_service.h"
#include "features/accounts/data/google_auth.h"
#include "features/accounts/data/relay_oauth_sign_in.h"
#include "features/accounts/data/sign_in.h"
#include "features/accounts/data/system_browser_auth_session.h"
#include "features/accounts/data/web_accounts.h"
#include "features/agent/data/agent_access_service.h"
#include "features/agent/data/mail_tools.h"
#include "features/compose/data/external_compose.h"
#include "features/compose/data/mail_sender.h"
#include "features/compose/data/outbox_controller.h"
#include "features/mail/data/account_gateway.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_actions.h"
#include "features/mail/data/mail_live_updates.h"
#include "features/mail/data/mail_storage.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/message_loader.h"
#include "features/mail/data/relay_mail_gateway.h"
#include "features/mail/data/remote_image_client.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/mail/presentation/actions/message_actions.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "features/notifications/data/desktop_notifications.h"
#include "features/notifications/data/desktop_push_messaging.h"
#include "features/notifications/data/freedesktop_notifier.h"
#include "features/notifications/data/notification_preferences.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"
#include "features/pairing/data/account_pairing_sources.h"
#include "features/pairing/data/relay_pairing_service.h"
#include "relay/relay_config.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoreApplication>

#include <stdexcept>

namespace olvik {

namespace {

// Null unless both stores are there. The constructor tests the result down the chain: no
// repository means no accounts controller, and no accounts controller means no services.
std::unique_ptr<AccountRepository> makeRepository(const AppContainer::Resources &resources) {
  if (!resources.preferences || !resources.secureStore) return nullptr;
  return std::make_unique<AccountRepository>(*resources.preferences, *resources.secureStore);
}

// One mail call of a relay-held account, authenticated by the installation's secret.
QCoro::Task<json::Json> relayMailCall(RelayRegistrar *registrar, RelayClient *client, QString accountId,
                                      QString operation, json::Json arguments, std::chrono::milliseconds timeout) {
  // The arguments are copied into the function and not moved out of it, so each call of it sends
  // the same request. Only the secret differs, and it comes in as a parameter.
  const std::function<QCoro::Task<json::Json>(QString)> call = [=](QString secret) {
    return client->mailCall(std::move(secret), accountId, operation, arguments, timeout);
  };
  // Awaiting here, and not returning the task, keeps the function and its copied arguments alive
  // in this coroutine's frame until the server call is over. The registrar and client are plain
  // pointers and must outlive it too.
  co_return co_await registrar->withSecret<json::Json>(call);
}

// RelayClient.sendMail with the installation's secret.
QCoro::Task<> relaySendMail(RelayRegistrar *registrar, RelayClient *client, QString accountId,
                            RelaySendRequest request) {
  // Built like the function in relayMailCall: the request is copied for each call, and the
  // function stays in the frame until the await below ends.
  const std::function<QCoro::Task<>(QString)> call = [=](QString secret) {
    return client->sendMail(std::move(secret), accountId, request);
  };
  auto sending = registrar->withSecret<void>(call);
  co_await sending;
}

// One new-mail event as desktop notifications, by the account as it is now
// (its notifications switch may have changed since the synchronisation began)
// and the choices stored now.
QCoro::Task<> notifyNewMail(AccountsController *accounts, PreferencesStore *preferences,
                            DesktopNotifications *notifications, NewMail mail) {
  const std::optional<EmailAccount> account = accounts->byId(mail.account.id);
  // An account removed while its synchronisation was running has no current entry, so its event is
  // dropped without a notification.
  if (!account) co_return;
  // Replaces the copy of the account that travelled with the event; without this line the
  // notification would follow the settings of the moment the event was made.
  mail.account = *account;
  QCoro::Task<> showing = notifications->show(std::move(mail), storedNotificationChoices(*preferences));
  co_await showing;
}

} // namespace

// The services, in the order they are built: each one is declared after every
// service it holds a reference to, so the reverse order of destruction never
// leaves one with a dangling reference.
struct AppContainer::Services {
  // Members are initialised in the order of their declarations below, whatever the order of this
  // list, so a new service needs its place there first. Functions that capture this may name
  // members not yet built, as long as nothing calls them before the constructor is done.
  Services(PreferencesStore &preferences, SecureStore &secureStore, std::shared_ptr<MailDatabase> database,
           AccountRepository &repository, AccountsController &accounts, const QString &outboxFile)
      : cache(std::move(database), [this] { revision.bump(); }),
        classification(cache,
                       [&accounts](const QString &accountId) {
                         // The account's own address, trimmed and in lower case, looked up at each
                         // call so that changes to the list count at once. An unknown id gives an
                         // empty set and not an error.
                         const std::optional<EmailAccount> account = accounts.byId(accountId);
                         return account ? QSet<QString>{account->email.trimmed().toLower()} : QSet<QString>();
                       }),
        relayClient(relayBaseUrl()), pushKeys(secureStore),
        registrar(relayClient, secureStore, preferences, pushKeys, {appVersionName(), appBuildNumber()}),
        google(GoogleOAuthConfig::fromBuild(), webAuth), relayOAuth(relayClient, registrar, webAuth),
        credentials(repository, google, relayOAuth),
        imapPool(ImapPool::connectWith([this](EmailAccount account, bool forceRefresh) {
          // Credentials are fetched when the pool asks for them, not when it is built. The pool
          // decides about forceRefresh and it is passed on unchanged; the live updates and the
          // sender ask without it.
          return credentials.credentialsFor(std::move(account), forceRefresh);
        })),
        relayGateway(
            [this](EmailAccount account, QString operation, json::Json arguments, std::chrono::milliseconds timeout) {
              // Only the account's id goes to the relay, no login data from here. The registrar
              // and client are passed by address, so both have to stay alive while a call is under
              // way.
              return relayMailCall(&registrar, &relayClient, account.id, std::move(operation), std::move(arguments),
                                   timeout);
            },
            // Started, not awaited; the refresh never fails.
            [this] {
              // webAccounts is declared after relayGateway, so this function must not run during
              // construction. The small coroutine around refresh drops the number it returns,
              // which leaves a task without a value.
              runDetached(logUi(), "relay accounts refresh",
                          [this]() -> QCoro::Task<> { co_await webAccounts.refresh(); });
            }),
        gateway(imapPool, relayGateway), sync(MailSync::Services{[&accounts] { return accounts.accounts(); }, &cache,
                                                                 &gateway, &classification, &preferences, &syncStatus}),
        actions(MailActions::Services{[&accounts] { return accounts.accounts(); }, &cache, &gateway, &sync,
                                      &classification}),
        manager(accounts, gateway, sync, cache, syncStatus, preferences, registrar),
        signIn(accounts, accountSetup, google, relayOAuth, manager),
        webAccounts(accounts, manager, registrar, relayClient),
        liveUpdates(MailLiveUpdates::connectWith(
                        [this](EmailAccount account) { return credentials.credentialsFor(std::move(account)); }),
                    MailLiveUpdates::syncWith(sync)),
        remoteImages(std::make_shared<RemoteImageClient>()),
        storage(cache, preferences, MailStorageOptions{{}, {}, nullptr, remoteImages}),
        loader(cache, gateway, storage, [&accounts] { return accounts.accounts(); }),
        lists(MailLists::Services{&cache, &revision, &syncStatus, [&accounts] { return accounts.accounts(); },
                                  [this](EmailAccount account) { return sync.syncAccount(std::move(account)); },
                                  [this](EmailAccount account, MailFolder folder) {
                                    // Lists get synchronisation as functions, so they depend on
                                    // these two calls and not on MailSync itself. Both resolve the
                                    // sync member when called.
                                    return sync.loadOlder(std::move(account), std::move(folder));
                                  }}),
        sender(MailSender::Services{
            [this](EmailAccount account) { return credentials.credentialsFor(std::move(account)); },
            [](ServerEndpoint endpoint, MailCredentialsPtr login) { return connectSmtp(endpoint, std::move(login)); },
            [this](QString accountId, RelaySendRequest request) {
              return relaySendMail(&registrar, &relayClient, std::move(accountId), std::move(request));
            },
            [this](QList<MailContact> contacts, QDateTime time) {
              return cache.recordSentTo(std::move(contacts), std::move(time));
            },
            [this](QString accountId) { return cache.mailboxByRole(std::move(accountId), MailboxRole::sent); },
            [this] { classification.resetKnownCorrespondents(); }, &gateway}),
        outbox(sender, Clock::system(), outboxFile), notifications(notifier),
        pairingSources(accounts, credentials, classification, preferences, webAccounts,
                       GoogleOAuthConfig::fromBuild().clientId),
        pairing(relayClient, registrar, pairingSources, relaySiteUrl()),
        mailTools(MailTools::Services{[&accounts] { return accounts.accounts(); }, &cache, &sync, &actions, &outbox,
                                      [this](MessageItem item) { return loader.body(std::move(item)); }}),
        agentAccess(
            preferences, secureStore, [this](bool allowChanges) { return mailTools.tools(allowChanges); },
            AgentAccessService::Options{appVersionName()}) {
    // Removals still in their undo window reach the server when the
    // application is suspended, hidden or quits.
    actions.followApplicationLifecycle();
    // Held mail goes out before the program ends; what cannot is kept for the next start.
    if (QCoreApplication *application = QCoreApplication::instance())
      QObject::connect(application, &QCoreApplication::aboutToQuit, &outbox, [this] { outbox.finishBeforeQuit(); });
    // Left to the constructor's body because the outbox works through the sender, whose functions
    // reach the credentials, cache, classification and gateway; here all of them are built, and
    // the quit handler is already connected.
    outbox.restoreSaved();
  }

  // Declared before the cache because the cache's change callback bumps it. In destruction the
  // cache goes first, so a late callback still finds the counter alive.
  CacheRevision revision;
  MailCache cache;
  ClassificationService classification;
  RelayClient relayClient;
  PlatformPushKeyStore pushKeys;
  RelayRegistrar registrar;
  // Missing from the initialiser list because it is default-built, but its place counts: google
  // and relayOAuth, declared next, both take it.
  SystemBrowserAuthSession webAuth;
  GoogleAuth google;
  RelayOAuth relayOAuth;
  CredentialsService credentials;
  AccountSetup accountSetup;
  ImapPool imapPool;
  // The exception to the order of declaration: its refresh function reaches webAccounts further
  // down. It gets there through this at the time of the call and holds no direct reference.
  RelayMailGateway relayGateway;
  // Joins the IMAP pool and the relay gateway behind one interface. Sync, actions, the account
  // manager, the loader and the sender are given this one and not either of the two.
  AccountGateway gateway;
  // Default-built and shared: sync, the account manager and the lists all get this same object, so
  // it has to stand before the three of them.
  SyncStatusController syncStatus;
  MailSync sync;
  MailActions actions;
  AccountManager manager;
  SignIn signIn;
  WebAccounts webAccounts;
  MailLiveUpdates liveUpdates;
  // Shared ownership, unlike its neighbours: the storage receives a copy of this pointer in its
  // options, and the container's accessor dereferences this one.
  std::shared_ptr<RemoteImageClient> remoteImages;
  MailStorage storage;
  MessageLoader loader;
  MailLists lists;
  MailSender sender;
  OutboxController outbox;
  // Must stay above notifications, which takes it in its constructor. Neither the initialiser list
  // nor the compiler's type checks would reveal a wrong order as an error.
  FreedesktopNotifier notifier;
  DesktopNotifications notifications;
  DesktopPushMessaging pushMessaging;
  AccountPairingSources pairingSources;
  RelayPairingService pairing;
  SystemCameraPresence camera;
  SystemCameraCapture cameraCapture;
  // Draws on the accounts, cache, sync, actions, outbox and loader, so it follows them all.
  // agentAccess asks it for tools at each request and therefore comes last.
  MailTools mailTools;
  AgentAccessService agentAccess;
};

// The initialisers build on one another, so they too depend on the order of the members.
// Preferences alone give the theme mode; with the secure store there is an account list; with the
// database as well there are services. The router starts from the real list where there is one,
// and hasAccounts counts only where there is none.
AppContainer::AppContainer(Resources resources, bool hasAccounts, QObject *parent)
    : QObject(parent), m_resources(std::move(resources)), m_accountRepository(makeRepository(m_resources)),
      m_accounts(m_accountRepository ? std::make_unique<AccountsController>(*m_accountRepository) : nullptr),
      m_themeMode(m_resources.preferences ? std::make_unique<ThemeModeController>(*m_resources.preferences) : nullptr),
      m_services(m_accounts && m_resources.database
                     ? std::make_unique<Services>(*m_resources.preferences, *m_resources.secureStore,
                                                  m_resources.database, *m_accountRepository, *m_accounts,
                                                  m_resources.outboxFile)
                     : nullptr),
      m_theme(nullptr), m_snackBars(nullptr), m_router(m_accounts ? !m_accounts->accounts().isEmpty() : hasAccounts) {
  if (m_accounts) {
    // The account flag: each change of the list re-runs the redirect rule.
    connect(m_accounts.get(), &AccountsController::changed, this,
            [this] { m_router.setHasAccounts(!m_accounts->accounts().isEmpty()); });
  }
  m_selection = std::make_unique<MessageSelection>(nullptr);
  // Exists even without services; the null pointer then stands for the missing mail actions. The
  // address of m_snackBars ties it to this container's lifetime.
  m_messageActions = std::make_unique<MessageActions>(m_services ? &m_services->actions : nullptr, &m_snackBars);
  if (m_accounts) {
    // A function and not a copy of the list, so each use sees the accounts as they are at that
    // moment.
    m_messageActions->setAccountSource([this] { return m_accounts->accounts(); });
    connect(m_accounts.get(), &AccountsController::changed, m_messageActions.get(), &MessageActions::accountsChanged);
  }
  // Without services the factory is an empty function, so makeRuntime, which dereferences them
  // unchecked, is not reachable from the host. The second function is asked anew each time whether
  // there are any accounts.
  m_runtimeHost = std::make_unique<MailRuntimeHost>(
      m_services ? MailRuntimeHost::Factory([this] { return makeRuntime(); }) : MailRuntimeHost::Factory(),
      [this] { return m_accounts && !m_accounts->accounts().isEmpty(); });
  // Qt runs directly connected slots in the order they were connected, so one change of the list
  // reaches the router first, then the message actions and then the runtime host.
  if (m_accounts)
    connect(m_accounts.get(), &AccountsController::changed, m_runtimeHost.get(), &MailRuntimeHost::accountsChanged);
  // Held mail goes out before the machine sleeps; the sleep waits for it.
  if (m_services) m_runtimeHost->lifecycle().setPauseWork([this] { return m_services->outbox.settle(); });
  if (m_themeMode) {
    // With the duration at zero the stored theme is set at once at start-up and does not fade in
    // from the default. The 200 ms are restored before the change signal is connected, so later
    // switches are animated.
    m_theme.setAnimationDuration(0);
    m_theme.setMode(themeModeName(m_themeMode->mode()));
    m_theme.setAnimationDuration(200);
    connect(m_themeMode.get(), &ThemeModeController::changed, this,
            [this](ThemeMode mode) { m_theme.setMode(themeModeName(mode)); });
  }
  // Comes last because it receives the whole container and may use its accessors, which need the
  // members set above.
  m_wiring = std::make_unique<AppWiring>(*this);
}

AppContainer::~AppContainer() {
  // The registry goes first, then the runtime before the services it calls.
  m_wiring.reset();
  // The runtime made by makeRuntime holds pointers to the adapter reset in the next line, so the
  // host has to go before it. The explicit resets fix this order whatever the order of the
  // members.
  m_runtimeHost.reset();
  // The adapter refers to the services and the account list, which are still alive here; they go
  // with the remaining members after this body.
  m_runtimeServices.reset();
}

// The mail runtime's services: the container's own, each call passed on.
struct AppContainer::RuntimeServices final : RuntimeMail, RuntimeRelay, RuntimeNotifications, ComposeRequests {
  // One object stands behind all four interfaces the runtime asks for. It owns nothing: each field
  // is a reference, so it must go before the services, accounts, preferences and messenger it was
  // given.
  RuntimeServices(AppContainer::Services &services, AccountsController &accounts, PreferencesStore &preferences,
                  MethodMessenger::Endpoint &application)
      : s(services), accountList(accounts), preferences(preferences), application(application) {}

  QList<EmailAccount> accounts() const override { return accountList.accounts(); }
  QCoro::Task<> syncAll() override { return s.sync.syncAll(); }
  QCoro::Task<> syncAccount(EmailAccount account) override { return s.sync.syncAccount(std::move(account)); }
  void watch(QList<EmailAccount> accounts) override { s.liveUpdates.watch(accounts); }
  QCoro::Task<> stopWatchers() override { return s.liveUpdates.stopAll(); }
  QCoro::Task<> closeConnections() override { return s.gateway.closeAll(); }
  QCoro::Task<> sendAllScheduled() override { return s.outbox.sendAllScheduled(); }

  QCoro::Task<> restoreAgentAccess() override { return s.agentAccess.restore(); }
  QCoro::Task<> syncInstallation() override { return s.registrar.syncInstallation(); }
  QCoro::Task<> refreshWebAccounts() override {
    // The runtime's interface has no use for the number refresh returns, so this is a coroutine
    // that awaits and drops it where its neighbours simply return the task.
    QCoro::Task<int> refreshing = s.webAccounts.refresh();
    co_await refreshing;
  }
  QCoro::Task<> updatePushToken(std::optional<QString> token) override {
    return s.registrar.updatePushToken(std::move(token));
  }

  QCoro::Task<> setUp(std::function<void(const MailPush &)> onTap) override {
    return s.notifications.initialize(std::move(onTap));
  }
  void onNewMail(QObject *context, std::function<void(const NewMail &)> handler) override {
    // The context object bounds the connection: Qt drops it when the context is destroyed, so the
    // handler is not called for a runtime that has gone.
    QObject::connect(&s.sync, &MailSync::newMail, context, std::move(handler));
  }
  QCoro::Task<> notify(NewMail mail) override {
    // The pointers handed over lead to objects of the container and not to this adapter's own
    // data. The account is looked up again there, so a removed one ends quietly.
    return notifyNewMail(&accountList, &preferences, &s.notifications, std::move(mail));
  }

  QCoro::Task<std::optional<QVariant>> listen(std::function<void(QVariant)> onRequest) override {
    // The interface speaks of QVariant and so does not need to know ComposeRequest; both ways out
    // of listen, the callback and the returned value, wrap the request in the same manner.
    QCoro::Task<std::optional<ComposeRequest>> listening =
        ExternalCompose::listen(application, [onRequest = std::move(onRequest)](ComposeRequest request) {
          onRequest(QVariant::fromValue(request));
        });
    const std::optional<ComposeRequest> initial = co_await listening;
    // No request from the listen call gives an empty optional. Wrapping it regardless would hand
    // the caller a variant to tell apart from a real request.
    if (!initial) co_return std::nullopt;
    co_return QVariant::fromValue(*initial);
  }

  AppContainer::Services &s;
  AccountsController &accountList;
  PreferencesStore &preferences;
  MethodMessenger::Endpoint &application;
};

// The host's factory. The unchecked dereferences hold because the constructor sets this factory
// only when the services exist, and they exist only with accounts, preferences and secure store.
std::unique_ptr<MailRuntime> AppContainer::makeRuntime() {
  // Made at the first call and kept for later ones, so each runtime from this container works
  // through the same adapter.
  if (!m_runtimeServices)
    m_runtimeServices = std::make_unique<RuntimeServices>(*m_services, *m_accounts, *m_resources.preferences,
                                                          m_messenger.application());
  RuntimeServices &r = *m_runtimeServices;
  MailRuntime::Services services;
  // These four pointers are the same object seen through different interfaces. They are borrowed:
  // the adapter has to outlive the runtime, which the destructor sees to.
  services.mail = &r;
  services.relay = &r;
  services.notifications = &r;
  services.composeRequests = &r;
  services.navigator = &m_router;
  services.pushMessaging = &m_services->pushMessaging;
  services.preferences = m_resources.preferences;
  return std::make_unique<MailRuntime>(services);
}

void AppContainer::attachTo(QQmlEngine &engine) { m_wiring->registry().attachTo(engine); }

ServiceRegistry &AppContainer::registry() { return m_wiring->registry(); }

// Throws std::runtime_error when the store was not given at start-up; the accessors for the
// database, secure store, accounts and theme behave alike, each with its own message.
PreferencesStore &AppContainer::preferences() const {
  if (!m_resources.preferences) throw std::runtime_error("Хранилище настроек не открыто при запуске");
  return *m_resources.preferences;
}

MailDatabase &AppContainer::database() const {
  if (!m_resources.database) throw std::runtime_error("База писем не открыта при запуске");
  return *m_resources.database;
}

SecureStore &AppContainer::secureStore() const {
  if (!m_resources.secureStore) throw std::runtime_error("Защищённое хранилище не подключено при запуске");
  return *m_resources.secureStore;
}

AccountsController &AppContainer::accounts() const {
  if (!m_accounts) throw std::runtime_error("Список ящиков недоступен: хранилища не подключены при запуске");
  return *m_accounts;
}

ThemeModeController &AppContainer::themeMode() const {
  if (!m_themeMode) throw std::runtime_error("Тема недоступна: хранилище настроек не открыто при запуске");
  return *m_themeMode;
}

// The single check behind the service accessors. The name is there for the message alone: "камера"
// yields "Служба «камера» недоступна" and the reason. It selects nothing, so a wrong label
// misleads the reader but returns the right service.
AppContainer::Services &AppContainer::services(const char *name) const {
  if (!m_services)
    throw std::runtime_error(std::string("Служба «") + name +
                             "» недоступна: база писем и хранилища не подключены при запуске");
  return *m_services;
}

// The reference, like those of the accessors that follow, points into the container's services and
// is valid only as long as the container lives.
MailCache &AppContainer::mailCache() const { return services("кэш писем").cache; }

CacheRevision &AppContainer::cacheRevision() const { return services("версия кэша").revision; }

ClassificationService &AppContainer::classification() const { return services("сортировка писем").classification; }

DesktopNotifications &AppContainer::desktopNotifications() const {
  return services("уведомления на рабочем столе").notifications;
}

PushMessaging &AppContainer::pushMessaging() const { return services("пуш-уведомления").pushMessaging; }

RelayClient &AppContainer::relayClient() const { return services("связь с сервером Olvik").relayClient; }

PlatformPushKeyStore &AppContainer::pushKeys() const { return services("ключ уведомлений").pushKeys; }

RelayRegistrar &AppContainer::relayRegistrar() const { return services("регистрация на сервере Olvik").registrar; }

SystemBrowserAuthSession &AppContainer::webAuth() const { return services("вход через браузер").webAuth; }

GoogleAuth &AppContainer::googleAuth() const { return services("вход через Google").google; }

RelayOAuth &AppContainer::relayOAuth() const { return services("вход через сервер Olvik").relayOAuth; }

CredentialsService &AppContainer::credentials() const { return services("данные входа").credentials; }

AccountSetup &AppContainer::accountSetup() const { return services("настройка ящика").accountSetup; }

// Shares its label with pairingAccounts, so the message of the exception does not tell which of
// the two was asked for; the two camera accessors share one as well.
PairingService &AppContainer::pairing() const { return services("вход с телефона").pairing; }

PairingAccounts &AppContainer::pairingAccounts() const { return services("вход с телефона").pairingSources; }

CameraPresence &AppContainer::cameraPresence() const { return services("камера").camera; }

CameraCapture &AppContainer::cameraCapture() const { return services("камера").cameraCapture; }

SignIn &AppContainer::signIn() const { return services("вход в ящик").signIn; }

ImapPool &AppContainer::imapPool() const { return services("подключения IMAP").imapPool; }

RelayMailGateway &AppContainer::relayGateway() const { return services("почта через сервер Olvik").relayGateway; }

// Returned as the general interface, so callers need not know whether an account is reached over
// IMAP or through the relay. imapPool and relayGateway give the two ways separately.
MailGateway &AppContainer::mailGateway() const { return services("доступ к почте").gateway; }

MailSync &AppContainer::mailSync() const { return services("синхронизация").sync; }

MailActions &AppContainer::mailActions() const { return services("действия с письмами").actions; }

AccountManager &AppContainer::accountManager() const { return services("управление ящиками").manager; }

WebAccounts &AppContainer::webAccounts() const { return services("ящики на сервере Olvik").webAccounts; }

MailLiveUpdates &AppContainer::liveUpdates() const { return services("наблюдение за почтой").liveUpdates; }

SyncStatusController &AppContainer::syncStatus() const { return services("состояние синхронизации").syncStatus; }

// Gives a plain reference and no share in the ownership; a caller that has to outlive the
// container cannot rely on it.
RemoteImageClient &AppContainer::remoteImages() const { return *services("картинки писем").remoteImages; }

MailStorage &AppContainer::mailStorage() const { return services("офлайн-хранилище").storage; }

MessageLoader &AppContainer::messageLoader() const { return services("загрузка писем").loader; }

MailLists &AppContainer::mailLists() const { return services("списки писем").lists; }

OutboxController &AppContainer::outbox() const { return services("исходящие").outbox; }

MailSender &AppContainer::mailSender() const { return services("отправка почты").sender; }

AgentAccessService &AppContainer::agentAccess() const { return services("доступ для агентов").agentAccess; }

} // namespace olvik
