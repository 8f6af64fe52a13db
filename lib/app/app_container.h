#pragma once

#include "app/router.h"
#include "core/channels/method_channel.h"
#include "core/services/service_registry.h"
#include "core/theme/theme.h"
#include "shared/widgets/snack_bar_host.h"

#include <QObject>

#include <memory>

class QQmlEngine;

namespace olvik {

class AccountManager;
class CameraCapture;
class CameraPresence;
class PairingAccounts;
class PairingService;
class AppWiring;
class AccountRepository;
class AccountSetup;
class SignIn;
class AccountsController;
class AgentAccessService;
class CacheRevision;
class ClassificationService;
class CredentialsService;
class DesktopNotifications;
class GoogleAuth;
class ImapPool;
class MailActions;
class MailCache;
class MailDatabase;
class MailGateway;
class MailLists;
class MailRuntime;
class MailRuntimeHost;
class MailLiveUpdates;
class MailSender;
class MailStorage;
class MailSync;
class MessageActions;
class MessageLoader;
class MessageSelection;
class OutboxController;
class PlatformPushKeyStore;
class PreferencesStore;
class PushMessaging;
class RelayClient;
class RelayMailGateway;
class RelayOAuth;
class RelayRegistrar;
class RemoteImageClient;
class SecureStore;
class SyncStatusController;
class SystemBrowserAuthSession;
class ThemeModeController;
class WebAccounts;

// The provider container at the root of the application: holds the long-lived
// services and the resources opened at start-up, which are injected here.
// With all three resources it builds, in the order of their dependencies, the
// account list, the mail cache with its revision, classification, the relay
// client and registration, sign-in and credentials, the mail gateways (the IMAP
// pool, the relay's and the router between them), synchronisation with its
// status, message actions, offline storage and message loading; they are destroyed in the
// reverse order. Asking for a service that could not be built (a resource was
// not injected, as in tests of views) fails with a message. The account list
// drives the router's account flag, the theme mode the theme. QML singletons
// and screens find its services in the registry AppWiring fills. Created by
// start-up, lives as long as the program; UI thread.
class AppContainer : public QObject {
  Q_OBJECT

public:
  struct Resources {
    PreferencesStore *preferences = nullptr;
    std::shared_ptr<MailDatabase> database;
    SecureStore *secureStore = nullptr;
    // Where unsent mail is kept when the program ends; empty: it is not kept.
    QString outboxFile = {};
  };

  // Reads the account list and the theme mode from the injected preferences
  // (throws std::runtime_error when the stored account list is damaged).
  // Without preferences and secure store (tests of views), `hasAccounts` stands
  // in for the account list.
  explicit AppContainer(Resources resources, bool hasAccounts = false, QObject *parent = nullptr);
  ~AppContainer() override;

  // Attaches the registry of its services to `engine`, where the screens look them up.
  void attachTo(QQmlEngine &engine);
  // What the screens of an attached engine read (filled by AppWiring).
  ServiceRegistry &registry();

  // Whether the account list, and the services over the mail database, were built.
  bool hasAccountList() const { return m_accounts != nullptr; }
  bool hasMailServices() const { return m_services != nullptr; }

  PreferencesStore &preferences() const;
  MailDatabase &database() const;
  SecureStore &secureStore() const;
  AccountsController &accounts() const;
  ThemeModeController &themeMode() const;

  MailCache &mailCache() const;
  CacheRevision &cacheRevision() const;
  ClassificationService &classification() const;
  RelayClient &relayClient() const;
  PlatformPushKeyStore &pushKeys() const;
  RelayRegistrar &relayRegistrar() const;
  // The browser step of sign-ins; the host hands it the callbacks of the
  // application's URL scheme.
  SystemBrowserAuthSession &webAuth() const;
  GoogleAuth &googleAuth() const;
  RelayOAuth &relayOAuth() const;
  CredentialsService &credentials() const;
  AccountSetup &accountSetup() const;
  // Signing in to a mailbox: the password, Google and relay ways in.
  SignIn &signIn() const;
  ImapPool &imapPool() const;
  RelayMailGateway &relayGateway() const;
  // The gateway every service uses: relay-held accounts to the relay's, the
  // others to the IMAP pool.
  MailGateway &mailGateway() const;
  MailSync &mailSync() const;
  // Message actions; the removals they leave waiting are committed when the
  // application is suspended, hidden or quits.
  MailActions &mailActions() const;
  // The only way accounts enter or leave; the relay-held accounts; the IDLE watchers.
  AccountManager &accountManager() const;
  WebAccounts &webAccounts() const;
  MailLiveUpdates &liveUpdates() const;
  SyncStatusController &syncStatus() const;
  RemoteImageClient &remoteImages() const;
  MailStorage &mailStorage() const;
  MessageLoader &messageLoader() const;
  // The list state every mail screen reads (QML singleton `MailLists`).
  MailLists &mailLists() const;
  // The outbox every outgoing message waits in (QML singleton `OutboxController`), and what sends it.
  OutboxController &outbox() const;
  MailSender &mailSender() const;
  // New mail as desktop notifications; whether they can be shown at all.
  DesktopNotifications &desktopNotifications() const;
  PushMessaging &pushMessaging() const;
  // Pairing with the phone and with browsers; the camera that scans and takes photos.
  PairingService &pairing() const;
  PairingAccounts &pairingAccounts() const;
  CameraPresence &cameraPresence() const;
  CameraCapture &cameraCapture() const;
  // Agent access: the switch and token behind the loopback agent server.
  AgentAccessService &agentAccess() const;

  Theme &theme() { return m_theme; }
  SnackBarHost &snackBars() { return m_snackBars; }
  // The app-wide message selection (QML singleton `MessageSelection`).
  MessageSelection &messageSelection() { return *m_selection; }
  // Actions on messages for the views (QML singleton `MessageActions`).
  MessageActions &messageActions() { return *m_messageActions; }
  Router &router() { return m_router; }
  // The named channels between the host program and the application.
  MethodMessenger &messenger() { return m_messenger; }
  // Keeps the mail runtime alive while accounts exist; the way in for taps.
  MailRuntimeHost &runtimeHost() { return *m_runtimeHost; }

private:
  struct Services;
  struct RuntimeServices;
  Services &services(const char *name) const;
  std::unique_ptr<MailRuntime> makeRuntime();

  Resources m_resources;
  // The services screens look up by interface; attached with the container.
  MethodMessenger m_messenger;
  std::unique_ptr<AccountRepository> m_accountRepository;
  std::unique_ptr<AccountsController> m_accounts;
  std::unique_ptr<ThemeModeController> m_themeMode;
  std::unique_ptr<Services> m_services;
  Theme m_theme;
  SnackBarHost m_snackBars;
  Router m_router;
  std::unique_ptr<MessageSelection> m_selection;
  std::unique_ptr<MessageActions> m_messageActions;
  std::unique_ptr<RuntimeServices> m_runtimeServices;
  std::unique_ptr<MailRuntimeHost> m_runtimeHost;
  std::unique_ptr<AppWiring> m_wiring;
};

} // namespace olvik
