#pragma once

#include <QString>

namespace olvik {

// Every key of the preferences store, in one place. Values are booleans,
// integers, texts or lists of texts; the defaults below apply when a key is absent.
struct PreferenceKeys {
  static inline const QString accounts = QStringLiteral("accounts"); // text: JSON list of accounts
  static inline const QString themeMode = QStringLiteral("theme_mode");
  static inline const QString loadRemoteImages = QStringLiteral("load_remote_images");
  static inline const QString offlineStorageEnabled = QStringLiteral("offline_storage_enabled");
  static inline const QString offlineStorageLimitMb = QStringLiteral("offline_storage_limit_mb");
  static inline const QString notifiedCategories = QStringLiteral("notified_categories");
  static inline const QString notificationPreviewHidden = QStringLiteral("notification_preview_hidden");
  static inline const QString pushPermissionAsked = QStringLiteral("push_permission_asked");
  static inline const QString agentAccessEnabled = QStringLiteral("agent_access_enabled");
  static inline const QString agentAccessChanges = QStringLiteral("agent_access_changes");

  // Per account: the recipients of the account's sent mail were imported once (boolean).
  static QString contactsImported(const QString &accountId) { return QStringLiteral("contacts_imported.") + accountId; }
  // Per account: version of the stored previews (integer).
  static QString previewVersion(const QString &accountId) { return QStringLiteral("preview_version.") + accountId; }
  // Per account: marker of an upload to the relay (any value; only ever removed).
  static inline const QString relaySyncedPrefix = QStringLiteral("relay.synced.");
  static QString relaySynced(const QString &accountId) { return relaySyncedPrefix + accountId; }
};

// What an absent key means. The notified categories default to
// MailCategory's defaultNotified; having no accounts is the absent "accounts".
struct PreferenceDefaults {
  static constexpr bool loadRemoteImages = true;
  static constexpr bool offlineStorageEnabled = true;
  static constexpr qint64 offlineStorageLimitMb = 250;
  static constexpr bool notificationPreviewHidden = false;
  static constexpr bool pushPermissionAsked = false;
  static constexpr bool agentAccessEnabled = false;
  static constexpr bool agentAccessChanges = true;
  static constexpr bool contactsImported = false;
  static constexpr qint64 previewVersion = 1;
};

} // namespace olvik
