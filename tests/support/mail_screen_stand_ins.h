#pragma once

#include "core/services/service_registry.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/cache_revision.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/compose/data/outbox_controller.h"
#include "features/mail/data/mail_refresh.h"
#include "features/mail/data/message_content.h"
#include "features/mail/data/server_search.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/mail/presentation/folders/folder_mail.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "lib/features/settings/presentation/settings_hub_fakes.h"
#include "support/coro_test.h"
#include "support/fake_pairing.h"
#include "support/scripted_sender.h"

#include <QTemporaryDir>

#include <stdexcept>

namespace olvik::test {

// What the screens of the shell read, for view tests that show the
// application's shell over a container built without its resources: an
// account list kept in memory, an empty mail cache with the list state over
// it, an outbox whose sender keeps what it is given, no camera, and settings
// kept in a private folder. Nothing reaches a server. provideTo() registers
// them where the screens look.
struct MailScreenStandIns {
  // Refreshing and searching find nothing new; no message has a body to load.
  struct Quiet final : MailRefresh, MessageContent, ServerSearch {
    QCoro::Task<> refreshAll() override { co_return; }
    QCoro::Task<QList<ServerSearchOutcome>> searchServer(QString) override { co_return {}; }
    QCoro::Task<MessageBody> body(MessageItem) override { throw std::runtime_error("Письмо не найдено"); }
    QCoro::Task<AttachmentFile> downloadAttachment(MessageItem, AttachmentInfo) override {
      throw std::runtime_error("Вложение не найдено");
    }
  };

  // The mailboxes and folder screens list the accounts; a folder has no older mail.
  struct QuietFolders final : FolderMail {
    explicit QuietFolders(AccountsController &list) : accountList(list) {
      connect(&list, &AccountsController::changed, this, &FolderMail::accountsChanged);
    }
    QList<EmailAccount> accounts() const override { return accountList.accounts(); }
    QCoro::Task<> refreshAll() override { co_return; }
    QCoro::Task<> syncFolder(EmailAccount, MailFolder) override { co_return; }
    QCoro::Task<bool> loadOlder(EmailAccount, MailFolder) override { co_return false; }
    AccountsController &accountList;
  };

  MailScreenStandIns() { camera.present = false; }

  void provideTo(ServiceRegistry &registry) {
    registry.provide<AccountsController>(accounts);
    registry.provide<MailCache>(cache);
    registry.provide<SyncStatusController>(status);
    registry.provide<MailLists>(lists);
    registry.provide<MailRefresh>(quiet);
    registry.provide<MessageContent>(quiet);
    registry.provide<OutboxController>(outbox);
    registry.provide<CameraPresence>(camera);
    registry.provide<CameraCapture>(camera);
    registry.provide<ServerSearch>(quiet);
    registry.provide<FolderMail>(folders);
    registry.provide<AgentAccess>(agent);
    registry.provide<ThemeModeController>(themeMode);
    registry.provide<NotificationAvailability>(notifications);
    registry.provide<InstallationSync>(installation);
    registry.provide<RulesProvider>(rules);
    registry.provide<StorageUsageProvider>(usage);
    registry.provide<OfflineStorageEnabledController>(offlineEnabled);
    registry.provide<OfflineStorageLimitController>(offlineLimit);
  }

  QTemporaryDir dir;
  InMemorySecureStore secrets;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  AccountRepository repository{preferences, secrets};
  AccountsController accounts{repository};
  CacheRevision revision;
  MailCache cache{await(MailDatabase::openWith(QStringLiteral(":memory:"))), [this] { revision.bump(); }};
  SyncStatusController status;
  MailLists lists{MailLists::Services{&cache, &revision, &status, [this] { return accounts.accounts(); },
                                      [](EmailAccount) -> QCoro::Task<> { co_return; },
                                      [](EmailAccount, MailFolder) -> QCoro::Task<bool> { co_return true; }}};
  Quiet quiet;
  ScriptedSender sender;
  OutboxController outbox{sender};
  FakeCamera camera;
  QuietFolders folders{accounts};
  FakeAgentAccess agent;
  ThemeModeController themeMode{preferences};
  FakeNotificationAvailability notifications;
  RecordingInstallationSync installation{preferences};
  ListedRules ruleSource;
  RulesProvider rules{ruleSource};
  SizedStorage storage;
  StorageUsageProvider usage{storage};
  OfflineStorageEnabledController offlineEnabled{preferences};
  OfflineStorageLimitController offlineLimit{preferences};
};

} // namespace olvik::test
