#pragma once

#include "core/services/service_registry.h"
#include "core/settings/bool_setting_controller.h"
#include "core/settings/offline_storage_limit_controller.h"
#include "core/settings/theme_mode_controller.h"
#include "fakes/account_services.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/notifications/data/notification_preferences.h"
#include "features/settings/data/rules_provider.h"
#include "features/settings/data/storage_usage_provider.h"
#include "features/settings/domain/offline_storage.h"
#include "features/settings/domain/sender_rule_source.h"
#include "features/settings/domain/settings_hub_services.h"
#include "lib/features/agent/presentation/fake_agent_access.h"
#include "lib/features/settings/data/settings_fakes.h"
#include "shared/widgets/snack_bar_host.h"
#include "support/recording_navigator.h"

#include <optional>

namespace olvik::test {

// Answers the notification look-up as the test says: yes, no, a failure, or
// not yet (until answerNow).
class FakeNotificationAvailability final : public NotificationAvailability {
public:
  enum class Answer { yes, no, fails, later };
  Answer answer = Answer::yes;

  QCoro::Task<bool> canShow() override {
    if (answer == Answer::later) {
      m_gate.closed = true;
      co_await m_gate.pass();
    }
    if (answer == Answer::fails) throw std::runtime_error("Служба уведомлений не отвечает");
    co_return answer == Answer::yes;
  }
  // Answers a waiting look-up with `now`.
  void answerNow(Answer now) {
    answer = now;
    m_gate.open();
  }

private:
  Gate m_gate;
};

// Records, for each registration sent, the hidden-text flag stored at that moment.
class RecordingInstallationSync final : public InstallationSync {
public:
  explicit RecordingInstallationSync(const PreferencesStore &store) : m_store(store) {}
  QCoro::Task<> syncInstallation() override {
    sent.append(m_store.getBool(QStringLiteral("notification_preview_hidden")).value_or(false));
    co_return;
  }
  QList<bool> sent;

private:
  const PreferencesStore &m_store;
};

// Rules the test sets; setting them reports a change, as a rule change does.
class ListedRules final : public SenderRuleSource {
public:
  QList<SenderRule> listed;
  QCoro::Task<QList<SenderRule>> rules() override { co_return listed; }
  QCoro::Task<> removeRule(SenderRule) override { co_return; }
  void set(QList<SenderRule> rules) {
    listed = std::move(rules);
    Q_EMIT changed();
  }
};

// Storage that holds what the test says.
class SizedStorage final : public OfflineStorage {
public:
  StorageUsage held;
  QCoro::Task<StorageUsage> usage() override { co_return held; }
  QCoro::Task<> clear() override {
    held = {};
    co_return;
  }
  QCoro::Task<> trim() override { co_return; }
};

// The settings hub's peers for tests: the real account list, status and
// setting controllers over preferences in a private folder, and fakes for the
// agent, navigation, the notification look-up, the relay, the rules and the
// storage.
struct SettingsHubFakes : AccountServices {
  SyncStatusController status;
  FakeAgentAccess agent;
  RecordingNavigator navigator;
  SnackBarHost snackBars{nullptr};
  ThemeModeController theme{preferences};
  RemoteImagesController remoteImages{preferences};
  NotifiedCategoriesController categories{preferences};
  NotificationPreviewHiddenController previewHidden{preferences};
  FakeNotificationAvailability availability;
  RecordingInstallationSync installation{preferences};
  AppVersionInfo version{QStringLiteral("1.4.0"), QStringLiteral("57")};
  ListedRules ruleSource;
  RulesProvider rules{ruleSource};
  SizedStorage storage;
  StorageUsageProvider usage{storage};
  OfflineStorageEnabledController offlineEnabled{preferences};
  OfflineStorageLimitController offlineLimit{preferences};

  void provideTo(ServiceRegistry &registry) {
    registry.provide<AccountsController>(accounts);
    registry.provide<SyncStatusController>(status);
    registry.provide<AgentAccess>(agent);
    registry.provide<Navigator>(navigator);
    registry.provide<SnackBarHost>(snackBars);
    registry.provide<ThemeModeController>(theme);
    registry.provide<RemoteImagesController>(remoteImages);
    registry.provide<NotifiedCategoriesController>(categories);
    registry.provide<NotificationPreviewHiddenController>(previewHidden);
    registry.provide<NotificationAvailability>(availability);
    registry.provide<InstallationSync>(installation);
    registry.provide<AppVersionInfo>(version);
    registry.provide<RulesProvider>(rules);
    registry.provide<StorageUsageProvider>(usage);
    registry.provide<OfflineStorageEnabledController>(offlineEnabled);
    registry.provide<OfflineStorageLimitController>(offlineLimit);
  }
};

} // namespace olvik::test
