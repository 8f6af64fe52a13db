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
#include "features/mail/data/sync_status_controller.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "support/coro_test.h"
#include "support/fake_pairing.h"
#include "support/scripted_sender.h"

#include <QTemporaryDir>

#include <stdexcept>

namespace olvik::test {

// What the inbox and compose screens read, for view tests that show the
// application's shell over a container built without its resources: an
// account list kept in memory, an empty mail cache with the list state over
// it, an outbox whose sender keeps what it is given and no camera. Nothing
// reaches a server. provideTo() registers them where the screens look.
struct MailScreenStandIns {
  // Refreshing finds nothing new; no message has a body to load.
  struct Quiet final : MailRefresh, MessageContent {
    QCoro::Task<> refreshAll() override { co_return; }
    QCoro::Task<MessageBody> body(MessageItem) override { throw std::runtime_error("Письмо не найдено"); }
    QCoro::Task<AttachmentFile> downloadAttachment(MessageItem, AttachmentInfo) override {
      throw std::runtime_error("Вложение не найдено");
    }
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
};

} // namespace olvik::test
